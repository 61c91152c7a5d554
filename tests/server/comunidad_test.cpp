// The community routes over loopback against the fake account service: the
// pass-through (paths, queries, bodies, ranges, sign-in errors and the
// headers of every answer), the messages and the outside links, sharing an
// export with real ffmpeg, attachments, the photo and references.
#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <regex>

#include "account/comunidad.h"
#include "account/cuenta.h"
#include "base/base64.h"
#include "base/files.h"
#include "base/filepath.h"
#include "base/gofmt.h"
#include "base/strings.h"
#include "core/ffmpeg.h"
#include "project/projects.h"
#include "project/receta.h"
#include "support/fakes.h"
#include "support/http_test.h"
#include "support/media.h"
#include "support/servicio_cuenta.h"
#include "support/tempapp.h"

using namespace studio;

namespace {

// The order of the members matters, because they are built from top to bottom: conectar() needs
// app and svc, and the server must start once the account already points at the fake. They are
// destroyed in reverse, so the server goes before the service and the app it uses.
struct RutasComunidad : ::testing::Test {
    studio::testing::TempApp app{"gui"};
    studio::testing::ServicioCuenta svc;
    // This member exists for its initialiser, which runs conectar() between building svc and
    // starting srv. Moved below srv, the server would start with the app's original account
    // object.
    bool listo = conectar();
    testsupport::LiveServer srv{app.app.get()};

    bool conectar() {
        App* a = app.app.get();
        // The account is replaced by one that talks to the fake. Its callback bumps the app's
        // revision, which is what SignInErrors watches when a session is closed.
        a->Cuenta = std::make_unique<Cuenta>(app.home, svc.url(), [a] { a->Bump(); });
        return true;
    }
    void entrar() { svc.firmar(*app->Cuenta); }
    // The session must exist, so entrar() has to come first; value() throws without one.
    std::string token() { return app->Cuenta->leerSesion().value().token; }
    // X-Token is the local server's own token and has nothing to do with the account's session: a
    // request can pass this check and still be refused for not being signed in.
    testsupport::HttpAnswer api(const std::string& method, const std::string& target, const std::string& body = "",
                                std::vector<std::pair<std::string, std::string>> extra = {}) {
        extra.push_back({"X-Token", srv.token()});
        return testsupport::call(srv.port(), {method, target, extra, body, ""});
    }
    // A body that is not JSON becomes null, so the comparison that follows fails instead of the
    // parsing stopping the test.
    static Json json(const testsupport::HttpAnswer& a) { return parseJson(a.body).value_or(Json()); }
    // The last request the service got.
    Json ultimo() {
        auto r = svc.registro();
        return r.empty() ? Json() : r.back();
    }
    // The last request the service got for a path.
    Json pedidoA(const std::string& ruta) {
        auto r = svc.registro();
        // The search runs backwards, so of several requests to one path the newest is returned.
        // Tests use it when one action makes several requests and the interesting one is not the
        // last.
        for (auto it = r.rbegin(); it != r.rend(); ++it) {
            if ((*it)["ruta"] == ruta) return *it;
        }
        return Json();
    }
    // This is the folder on disk; the routes name the same files as "Editados/...", relative to
    // the work folder.
    std::string editados() { return app->WS.Folder("editados"); }
    // Temporary work folders of one kind left in .brenk/tmp.
    int restos(const std::string& prefijo) {
        int n = 0;
        // A tmp folder that cannot be read counts as having nothing left over.
        for (const auto& e : readDir(app->WS.Hidden("tmp")).value_or(std::vector<DirEntry>{}))
            n += e.name.starts_with(prefijo) ? 1 : 0;
        return n;
    }
    MediaInfo probe(const std::string& path) { return app->ff().Probe(Context::background(), path).value(); }
};

// ffmpeg picks the format from the extension of name, so despite the function's name a ".jpg"
// gives a JPEG. Some tests rely on this.
std::string pngDeColor(const std::string& dir, const std::string& color, int w, int h, const std::string& name) {
    std::string out = dir + "/" + name;
    EXPECT_TRUE(runTestFFmpeg({"-f", "lavfi", "-i", Sprintf("color=c=%s:s=%dx%d", color, w, h), "-frames:v", "1", out}));
    return out;
}

// tipo is just the label in the address and the file's bytes go in as they are, so the caller must
// make the two agree.
std::string dataURL(const std::string& tipo, const std::string& path) {
    return "data:image/" + tipo + ";base64," + base64Encode(readFile(path).value());
}

// A POST whose body is n zero bytes, sent in pieces (never held whole); the
// answer's status and body.
std::pair<int, std::string> postCeros(int port, const std::string& token, const std::string& target, int64_t n) {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(uint16_t(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) return {0, ""};
    // Content-Length announces all n bytes at once, so the server can judge the size before they
    // arrive. "Connection: close" makes it hang up after answering, which is what ends the reading
    // loop below.
    std::string head = "POST " + target + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                       "\r\nX-Token: " + token + "\r\nContent-Length: " + std::to_string(n) +
                       "\r\nConnection: close\r\n\r\n";
    // The server may refuse and close while bytes are still being sent. Without MSG_NOSIGNAL that
    // would raise SIGPIPE and kill the test program; with it, send fails and the loop stops.
    bool ok = ::send(fd, head.data(), head.size(), MSG_NOSIGNAL) == ssize_t(head.size());
    std::string ceros(1 << 20, '\0');
    for (int64_t sent = 0; ok && sent < n;) {
        // The last piece is cut to what is left. For 629145601 bytes that is 600 full pieces of 1
        // MiB and one single byte, if each send takes its whole piece; k covers the case where it
        // takes less.
        ssize_t k = ::send(fd, ceros.data(), size_t(std::min<int64_t>(int64_t(ceros.size()), n - sent)), MSG_NOSIGNAL);
        ok = k > 0;
        sent += k;
    }
    std::string answer;
    char buf[4096];
    // Reading starts even when the sending was cut short, because an early refusal may already be
    // waiting.
    for (ssize_t k; (k = ::recv(fd, buf, sizeof buf, 0)) > 0;) answer.append(buf, size_t(k));
    ::close(fd);
    size_t end = answer.find("\r\n\r\n");
    // The status line begins "HTTP/1.1 400": nine characters before the code and three for it,
    // hence the minimum of 12 and substr(9, 3). Anything shorter, or without the end of the
    // headers, gives status 0.
    if (answer.size() < 12 || end == std::string::npos) return {0, answer};
    return {std::atoi(answer.substr(9, 3).c_str()), answer.substr(end + 4)};
}

// The RGB of one pixel of a video's frame at t.
std::array<int, 3> pixel(const std::string& video, double t, int x, int y, const std::string& dir) {
    std::string out = dir + "/pixel.rgb";
    // The conversion to rgb24 comes before the crop. In a format with shared chroma such as
    // yuv420p, crop rounds the position to the chroma grid and could not cut out one exact pixel.
    EXPECT_TRUE(runTestFFmpeg({"-ss", Sprintf("%.2f", t), "-i", video, "-frames:v", "1", "-vf",
                               Sprintf("format=rgb24,crop=1:1:%d:%d", x, y), "-f", "rawvideo", "-pix_fmt", "rgb24", out}));
    std::string b = readFile(out).value_or("");
    // With no frame at that time the values are -1, which fails the "greater than 180" checks of
    // the caller.
    if (b.size() < 3) return {-1, -1, -1};
    // The bytes go through uint8_t because char may be signed: 200 would otherwise read as -56.
    return {uint8_t(b[0]), uint8_t(b[1]), uint8_t(b[2])};
}

}  // namespace

TEST_F(RutasComunidad, PassThroughPathsQueriesAndHeaders) {
    entrar();
    // The service is sent the token of the account's session, not the X-Token of the local server.
    std::string bearer = "Bearer " + token();
    // With or without the final slash, the request ends at the same address of the service.
    for (std::string target : {"/api/comunidad", "/api/comunidad/"}) {
        auto a = api("GET", target);
        EXPECT_EQ(a.status, 200) << target << " " << a.body;
        EXPECT_EQ(ultimo()["ruta"], "/api/app/comunidad") << target;
        EXPECT_EQ(ultimo()["autorizacion"], bearer);
        EXPECT_EQ(a.header("Cache-Control"), "no-store");
        EXPECT_EQ(a.header("X-Content-Type-Options"), "nosniff");
        EXPECT_EQ(a.header("Content-Security-Policy"), "sandbox");
        EXPECT_EQ(a.header("Content-Type"), "application/json");
    }
    auto f = api("GET", "/api/comunidad/fotos/1?k=T&v=2");
    EXPECT_EQ(f.status, 404);  // the fake has no photo: its refusal passes through
    EXPECT_EQ(ultimo()["ruta"], "/api/app/comunidad/fotos/1");
    // The k parameter stays behind. VideoWithByteRanges puts the local server's token in it, which
    // the service must not receive.
    EXPECT_EQ(ultimo()["consulta"], "v=2");
    EXPECT_EQ(f.header("Content-Security-Policy"), "sandbox");
    api("GET", "/api/comunidad/resultados?z=1&a=2");
    // The query is written anew with its keys sorted, so "z=1&a=2" arrives as "a=2&z=1".
    EXPECT_EQ(ultimo()["consulta"], "a=2&z=1");
    // A segment holding characters that mean something in an address is sent escaped.
    api("GET", "/api/comunidad/perfiles/a%3Fb%23c%20d");
    // The log shows the path decoded. Sent unescaped, the "?" would have cut the path after "a"
    // and moved the rest to the query, which the next check finds empty.
    EXPECT_EQ(ultimo()["ruta"], "/api/app/comunidad/perfiles/a?b#c d");
    EXPECT_EQ(ultimo()["consulta"], "");
}

TEST_F(RutasComunidad, PassThroughMethodsAndBodies) {
    entrar();
    // The request says text/plain, but the service is told application/json: the window's type is
    // not passed on.
    auto put = api("PUT", "/api/comunidad/filtro", R"({"adultos":true})", {{"Content-Type", "text/plain"}});
    EXPECT_EQ(put.status, 200) << put.body;
    EXPECT_EQ(ultimo()["metodo"], "PUT");
    EXPECT_EQ(ultimo()["tipo"], "application/json");
    EXPECT_EQ(ultimo()["cuerpo"], R"({"adultos":true})");
    // The fake remembers the filter, so reading it back shows that the body was understood and not
    // just logged.
    EXPECT_EQ(json(api("GET", "/api/comunidad"))["filtro"]["adultos"], true);

    // The size of the log before and after shows whether a refusal was decided locally. None of
    // the three requests below may reach the service: one has an unknown path, and two use the
    // reference path, which takes POST, with another method.
    size_t antes = svc.registro().size();
    for (auto [m, target] : std::vector<std::pair<std::string, std::string>>{
             {"PUT", "/api/comunidad/otra"},
             {"GET", "/api/comunidad/resultados/1/referencia"},
             {"DELETE", "/api/comunidad/resultados/1/referencia"},
         }) {
        auto a = api(m, target, "{}");
        EXPECT_EQ(a.status, 404) << m << " " << target;
        EXPECT_EQ(json(a)["error"], "no existe") << m << " " << target;
    }
    EXPECT_EQ(svc.registro().size(), antes);

    // A body that fills the 64 KiB goes whole; one byte more, or 70 KiB, is
    // refused before anything reaches the service (cut, it would be broken JSON).
    std::string lleno(65536, 'x');
    // The fake may refuse this comment for reasons of its own, so the check is just that the size
    // was not the reason. The log then proves that the 65536 bytes arrived uncut.
    EXPECT_NE(api("POST", "/api/comunidad/resultados/9/comentarios", lleno).status, 413);
    EXPECT_EQ(ultimo()["largo"], 65536);
    EXPECT_EQ(ultimo()["cuerpo"], lleno);
    // The count is taken again because the full-sized body above did reach the service.
    antes = svc.registro().size();
    // One byte over the limit and 71680 bytes, tried with both POST and PUT.
    for (size_t n : {size_t(65537), size_t(70 << 10)}) {
        auto grande = api("POST", "/api/comunidad/resultados/9/comentarios", std::string(n, 'x'));
        EXPECT_EQ(grande.status, 413) << n;
        EXPECT_EQ(json(grande)["error"], "el envío a la comunidad supera 64 KiB: acorta el texto y vuelve a enviarlo");
        EXPECT_EQ(api("PUT", "/api/comunidad/filtro", std::string(n, ' ')).status, 413) << n;
    }
    EXPECT_EQ(svc.registro().size(), antes);

    auto c = api("POST", "/api/comunidad/hilos", R"({"tipo":"pregunta","titulo":"¿Cómo?","texto":"x"})");
    EXPECT_EQ(c.status, 200) << c.body;
    std::string id = json(c)["id"];
    auto d = api("DELETE", "/api/comunidad/hilos/" + id);
    EXPECT_EQ(d.status, 200) << d.body;
    EXPECT_EQ(ultimo()["metodo"], "DELETE");
    // A DELETE goes out without a body.
    EXPECT_EQ(ultimo()["largo"], 0);
}

TEST_F(RutasComunidad, VideoWithByteRanges) {
    entrar();
    std::string video = makeTestVideo(app.dir, 2, 320, 240);
    std::string bytes = readFile(video).value();
    std::string id = svc.sembrar("Mi video", video);
    // The two ends of a range are both included, so 100-199 is 100 bytes, the same as substr(100,
    // 100) below. The Range header has to reach the service, while the token in k must not.
    auto a = api("GET", "/api/comunidad/resultados/" + id + "/video?k=" + srv.token(), "", {{"Range", "bytes=100-199"}});
    EXPECT_EQ(a.status, 206) << a.body;
    EXPECT_EQ(a.header("Content-Range"), Sprintf("bytes 100-199/%d", bytes.size()));
    EXPECT_EQ(a.header("Accept-Ranges"), "bytes");
    EXPECT_EQ(a.header("Content-Type"), "video/mp4");
    EXPECT_EQ(a.header("Content-Security-Policy"), "sandbox");
    EXPECT_EQ(a.body, bytes.substr(100, 100));
    EXPECT_EQ(ultimo()["rango"], "bytes=100-199");
    EXPECT_EQ(ultimo()["consulta"], "");
    // Without a Range header the answer is a plain 200 with the whole file.
    auto todo = api("GET", "/api/comunidad/resultados/" + id + "/video");
    EXPECT_EQ(todo.status, 200);
    EXPECT_EQ(todo.body, bytes);

    // A body far larger than what the transfer holds ahead goes through whole:
    // the stream outlives the handler that started it.
    std::string grande = app.dir + "/grande.mp4";
    std::string datos(24 << 20, '\0');
    // i * 7 alone repeats every 256 bytes, so blocks of 4096 would look alike. Adding i >> 12
    // tells neighbours apart: byte 0 is 0 and byte 4096 is 1. Two swapped or repeated blocks then
    // show up in the comparison.
    for (size_t i = 0; i < datos.size(); i++) datos[i] = char(i * 7 + (i >> 12));
    ASSERT_TRUE(writeFile(grande, datos));
    std::string otro = svc.sembrar("Grande", grande);
    auto entero = api("GET", "/api/comunidad/resultados/" + otro + "/video");
    EXPECT_EQ(entero.status, 200);
    EXPECT_EQ(entero.body.size(), datos.size());
    // EXPECT_TRUE with == reports just a failure, where EXPECT_EQ would try to print both 24 MiB
    // strings.
    EXPECT_TRUE(entero.body == datos);
}

TEST_F(RutasComunidad, SignInErrors) {
    auto fuera = api("GET", "/api/comunidad/resultados");
    EXPECT_EQ(fuera.status, 403);
    EXPECT_EQ(json(fuera)["error"], "primero entra con tu cuenta");
    EXPECT_EQ(api("GET", "/api/mensajes").status, 403);
    // Without a session the refusal is made locally, so the service has seen nothing.
    EXPECT_TRUE(svc.registro().empty());

    entrar();
    // A 403 from the service is an ordinary refusal: status and text pass through and the session
    // stays.
    svc.rechazar("/api/app/comunidad/resultados", 403, R"({"error":"no puedes ver eso"})");
    auto prohibido = api("GET", "/api/comunidad/resultados");
    EXPECT_EQ(prohibido.status, 403);
    EXPECT_EQ(json(prohibido)["error"], "no puedes ver eso");
    EXPECT_TRUE(app->Cuenta->leerSesion());

    svc.rechazar("/api/app/comunidad/resultados", 401, R"({"error":"vencida"})");
    // The revision is read before the request, because closing the session must raise it through
    // the callback set in conectar().
    int64_t rev = app->Rev();
    auto cerrada = api("GET", "/api/comunidad/resultados");
    // A 401 is not passed through like the 403. The session is dropped and the window gets 502
    // with a message of the app's own instead of "vencida".
    EXPECT_EQ(cerrada.status, 502);
    EXPECT_EQ(json(cerrada)["error"], "tu sesión se cerró. Entra otra vez");
    EXPECT_FALSE(app->Cuenta->leerSesion());
    EXPECT_GT(app->Rev(), rev);

    svc.rechazar("/api/app/comunidad/resultados", 0);
    // The 401 removed the session, so a new one is needed here. Without it the next request would
    // stop at the 403 for not being signed in and never try to connect.
    entrar();
    svc.parar();
    auto nadie = api("GET", "/api/comunidad/resultados");
    EXPECT_EQ(nadie.status, 502);
    EXPECT_EQ(json(nadie)["error"], "no pude conectar con 127.0.0.1. Revisa tu conexión");
    EXPECT_EQ(api("GET", "/api/mensajes").status, 502);
}

TEST_F(RutasComunidad, MessagesAndTheirLinks) {
    entrar();
    auto m = api("GET", "/api/mensajes");
    EXPECT_EQ(m.status, 200);
    EXPECT_EQ(m.header("Content-Type"), "application/json; charset=utf-8");
    EXPECT_EQ(m.header("Cache-Control"), "no-store");
    EXPECT_EQ(json(m)["sinLeer"], 2);
    EXPECT_EQ(api("POST", "/api/mensajes", "{\"x\":1}").status, 200);
    EXPECT_EQ(ultimo()["ruta"], "/api/app/mensajes/leidos");
    // Marking as read goes to a path of its own with no body; whatever the window sent is left
    // out.
    EXPECT_EQ(ultimo()["cuerpo"], "");
    EXPECT_EQ(json(api("GET", "/api/mensajes"))["sinLeer"], 0);

    // A fake xdg-open takes the place of the real one, so no browser opens. It notes each address
    // in the file named by the variable below, and the test reads them back one per line.
    studio::testing::fakesOnPath(app.sandbox, {"xdg-open"});
    std::string abiertos = app.dir + "/abiertos.txt";
    app.sandbox.setEnv("TOLVANE_FAKE_ABRIR", abiertos);
    auto cal = api("POST", "/api/mensajes/abrir",
                   R"({"que":"calendario","enlace":"meet.ejemplo.org/c","cuando":"2026-03-04T18:00:00-05:00"})");
    EXPECT_EQ(cal.status, 200) << cal.body;
    EXPECT_EQ(json(cal)["ok"], true);
    auto red = api("POST", "/api/comunidad/red", R"({"red":"instagram","valor":"https://x/foo/"})");
    EXPECT_EQ(red.status, 200) << red.body;
    auto lineas = split(trimSpace(readFile(abiertos).value_or("")), "\n");
    ASSERT_EQ(lineas.size(), 2u);
    // 18:00 at -05:00 is 23:00 in UTC, and the event ends three hours later, at 02:00 of the next
    // day. The slash between the two dates travels escaped as %2F.
    EXPECT_NE(lineas[0].find("dates=20260304T230000Z%2F20260305T020000Z"), std::string::npos) << lineas[0];
    // Of the address typed by the user just the last segment, "foo", is kept as the user name, and
    // the link is built on the network's own site. The host "x" is gone.
    EXPECT_EQ(lineas[1], "https://www.instagram.com/foo");

    struct Caso {
        std::string ruta, cuerpo, error;
    };
    // The cases cover broken JSON, valid JSON that is not an object, a bad user name, an unknown
    // network, a link with a user before the host, and a date in words.
    for (const auto& c : {Caso{"/api/mensajes/abrir", "{", "pedido mal formado"},
                          Caso{"/api/comunidad/red", "[1]", "pedido mal formado"},
                          Caso{"/api/comunidad/red", R"({"red":"instagram","valor":"a..b"})", "ese usuario no parece válido"},
                          Caso{"/api/comunidad/red", R"({"red":"myspace","valor":"a"})", "red desconocida"},
                          Caso{"/api/mensajes/abrir", R"({"que":"reunion","enlace":"https://u@h/"})",
                               "ese enlace no parece una página web"},
                          Caso{"/api/mensajes/abrir", R"({"que":"calendario","enlace":"h.org","cuando":"mañana"})",
                               "esa fecha no se entiende"}}) {
        auto a = api("POST", c.ruta, c.cuerpo);
        EXPECT_EQ(a.status, 400) << c.ruta << " " << c.cuerpo;
        EXPECT_EQ(json(a)["error"], c.error) << c.ruta << " " << c.cuerpo;
    }
    // Still the two lines from before: a refused request opens nothing.
    EXPECT_EQ(split(trimSpace(readFile(abiertos).value_or("")), "\n").size(), 2u);
}

TEST_F(RutasComunidad, SharingAnExport) {
    entrar();
    std::string src = editados() + "/final.mp4";
    // A plain blue picture, so that the mark's red stands out.
    ASSERT_TRUE(runTestFFmpeg({"-f", "lavfi", "-i", "color=c=blue:s=1920x1080:r=25:d=2", "-f", "lavfi", "-i",
                               "sine=f=440:d=2", "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p",
                               "-c:a", "aac", "-metadata", "title=secreto", "-shortest", src}));
    // The mark is three times as wide as it is tall, so at 435 pixels wide it covers 145 in
    // height.
    std::string marca = dataURL("png", pngDeColor(app.dir, "red", 300, 100, "marca.png"));
    Json pedido{{"path", "Editados/final.mp4"}, {"titulo", "Mi primer video"}, {"descripcion", "con <b>"},
                {"adultos", false}, {"acepta", true}, {"marca", marca}};
    auto a = api("POST", "/api/comunidad/compartir", pedido.dump());
    ASSERT_EQ(a.status, 200) << a.body;
    std::string id = json(a)["id"];
    ASSERT_FALSE(id.empty());

    // Sharing also uploads a cover and a video, so the registration is looked up by its path and
    // not as the last request.
    Json reg = pedidoA("/api/app/comunidad/resultados");
    std::string cuerpo = reg["cuerpo"];
    // The text is compared as sent: sorted keys, "<" and ">" escaped, and the size of the
    // converted copy, 1280 by 720, instead of the 1920 by 1080 of the export. The comparison stops
    // at the duration, whose exact value is not fixed here.
    EXPECT_TRUE(cuerpo.starts_with(R"({"acepta":true,"adultos":false,"alto":720,"ancho":1280,"descripcion":"con \u003cb\u003e","detras":false,"dinamicos":false,"duracion":)"))
        << cuerpo;
    // This file was made directly by ffmpeg and not from a project, so it goes without style or
    // recipe.
    EXPECT_NE(cuerpo.find(R"("estilo":"","receta":null,"titulo":"Mi primer video"})"), std::string::npos) << cuerpo;
    EXPECT_EQ(pedidoA("/api/app/comunidad/resultados/" + id + "/portada")["tipo"], "image/jpeg");
    EXPECT_EQ(pedidoA("/api/app/comunidad/resultados/" + id + "/video")["tipo"], "video/mp4");

    std::string copia = app.dir + "/copia.mp4";
    ASSERT_TRUE(writeFile(copia, svc.subido("/api/app/comunidad/resultados/" + id + "/video")));
    MediaInfo info = probe(copia);
    EXPECT_EQ(info.width, 1280);
    EXPECT_EQ(info.height, 720);
    EXPECT_EQ(info.codec, "h264");
    EXPECT_TRUE(info.hasAudio);
    // The source runs at 25 frames per second; the shared copy is brought to 30.
    EXPECT_NEAR(info.fps, 30, 0.01);
    // The export was written with the title "secreto" in its tags, and the copy that leaves the
    // computer must not carry it.
    auto formato = app->ff().run(Context::background(), app->ff().ffprobe,
                                 {"-v", "error", "-show_entries", "format_tags", "-of", "json", copia});
    ASSERT_TRUE(formato);
    EXPECT_EQ(formato->find("secreto"), std::string::npos) << *formato;
    // The mark: 435 pixels wide at a margin of 38 from the left and bottom edges.
    auto rojo = pixel(copia, 1, 38 + 20, 720 - 38 - 20, app.dir);
    // The limits are wide because encoding with reduced chroma shifts the colours a little.
    EXPECT_GT(rojo[0], 180);
    EXPECT_LT(rojo[1], 80);
    // Three points just outside the mark have to be blue: above it, to its right and in the left
    // margin. The mark spans 537 to 682 in height and 38 to 473 across, so y = 482, x = 493 and x
    // = 20 all miss it.
    for (auto [x, y] : {std::pair{38 + 20, 720 - 38 - 200}, std::pair{38 + 435 + 20, 720 - 38 - 20},
                        std::pair{20, 720 - 38 - 20}}) {
        auto fondo = pixel(copia, 1, x, y, app.dir);
        EXPECT_LT(fondo[0], 80) << x << "," << y;
        EXPECT_GT(fondo[2], 180) << x << "," << y;
    }
    EXPECT_EQ(restos("compartir-"), 0);
}

TEST_F(RutasComunidad, SharingRefusalsAndCleanUp) {
    entrar();
    std::string marca = dataURL("png", pngDeColor(app.dir, "white", 64, 32, "marca.png"));
    // A real picture of the right size, but not a PNG; it is the mark of the case that must be
    // refused.
    std::string jpeg = dataURL("jpeg", pngDeColor(app.dir, "white", 64, 32, "marca.jpg"));
    // An odd size needs 4:4:4 to be encoded at all.
    std::string mudo = editados() + "/mudo.mp4";
    ASSERT_TRUE(runTestFFmpeg({"-f", "lavfi", "-i", "testsrc2=s=640x480:r=25:d=1", "-vf", "scale=641:481", "-c:v",
                               "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv444p", mudo}));
    std::string largo = editados() + "/largo.mp4";
    // At two frames per second, half a second over the limit is a single extra frame, and three
    // minutes of video encode quickly.
    ASSERT_TRUE(runTestFFmpeg({"-f", "lavfi", "-i", "testsrc2=s=64x64:r=2:d=180.5", "-c:v", "libx264", "-preset",
                               "ultrafast", "-pix_fmt", "yuv420p", largo}));
    std::string justo = editados() + "/justo.mp4";
    // Exactly 180 seconds, which is still allowed; it is shared further down.
    ASSERT_TRUE(runTestFFmpeg({"-f", "lavfi", "-i", "testsrc2=s=64x64:r=2:d=180", "-c:v", "libx264", "-preset",
                               "ultrafast", "-pix_fmt", "yuv420p", justo}));
    // The description and the adults flag are left out, and sharing works without them.
    auto compartir = [&](const std::string& path, bool acepta, const std::string& m) {
        Json p{{"path", path}, {"titulo", "t"}, {"acepta", acepta}, {"marca", m}};
        return api("POST", "/api/comunidad/compartir", p.dump());
    };
    struct Caso {
        std::string path;
        bool acepta;
        std::string marca, error;
    };
    size_t antes = svc.registro().size();
    // Each case has one thing wrong, so its message tells which check refused it.
    for (const auto& c : {Caso{"Editados/mudo.mp4", false, marca, "para compartir hay que aceptar las condiciones"},
                          Caso{"Editados/mudo.mp4", true, jpeg, "no pude preparar la marca del video"},
                          Caso{"Editados/largo.mp4", true, marca,
                               "el video dura más de 3 minutos: comparte un tramo más corto"},
                          Caso{"Editados/nada.mp4", true, marca, "elige un video de tu Biblioteca"},
                          Caso{"../fuera.mp4", true, marca, "la ruta está fuera de la carpeta de trabajo"}}) {
        auto a = compartir(c.path, c.acepta, c.marca);
        EXPECT_EQ(a.status, 400) << c.path;
        EXPECT_EQ(json(a)["error"], c.error) << c.path;
    }
    // The refusals came before anything was sent.
    EXPECT_EQ(svc.registro().size(), antes);

    auto m = compartir("Editados/mudo.mp4", true, marca);
    ASSERT_EQ(m.status, 200) << m.body;
    std::string copia = app.dir + "/mudo-copia.mp4";
    ASSERT_TRUE(writeFile(copia, svc.subido("/api/app/comunidad/resultados/" + std::string(json(m)["id"]) + "/video")));
    MediaInfo info = probe(copia);
    // 641 by 481 is rounded up to even numbers, 642 by 482.
    EXPECT_EQ(info.width, 642);
    EXPECT_EQ(info.height, 482);
    EXPECT_FALSE(info.hasAudio);
    // This share also uses up a result id, which the computation below depends on.
    EXPECT_EQ(compartir("Editados/justo.mp4", true, marca).status, 200);

    // A video that does not arrive takes its result away again.
    std::string siguiente = std::to_string(std::stoi(std::string(json(m)["id"])) + 2);
    // The fake numbers its results in sequence. If the first share got 1, the one of 180 seconds
    // got 2 and the next will be 3, hence the + 2. Another successful share in between would need
    // a larger step.
    svc.rechazar("/api/app/comunidad/resultados/" + siguiente + "/video", 507, R"({"error":"sin espacio"})");
    auto f = compartir("Editados/mudo.mp4", true, marca);
    // Unlike the plain pass-through, sharing answers 400 and not the service's 507, though the
    // text is kept.
    EXPECT_EQ(f.status, 400);
    EXPECT_EQ(json(f)["error"], "sin espacio");
    // The result was registered before its video was uploaded, so the failure has to delete it;
    // otherwise an entry without video would stay in the community.
    EXPECT_EQ(ultimo()["metodo"], "DELETE");
    EXPECT_EQ(ultimo()["ruta"], "/api/app/comunidad/resultados/" + siguiente);

    (void)app->Cuenta->guardarSesion(std::nullopt);
    auto fuera = compartir("Editados/mudo.mp4", true, marca);
    EXPECT_EQ(fuera.status, 403);
    EXPECT_EQ(json(fuera)["error"], "primero entra con tu cuenta");
    // No folder is left behind by the successes, the refusals or the failed upload.
    EXPECT_EQ(restos("compartir-"), 0);
}

// The recipe is computed straight from a Project in memory, so there is no sign-in and no request.
TEST_F(RutasComunidad, RecipeOfAProject) {
    Project p;
    p.width = 1080;
    p.height = 1920;
    Layer capa;
    capa.id = "l1";
    capa.dir = "Capas/simple";
    capa.plano = "detras";
    p.layers.push_back(capa);
    Receta r = app->Projects->recetaDeProyecto(p);
    EXPECT_EQ(r.lineas, (std::vector<RecetaPar>{{"Formato", "Vertical, 1080 × 1920"},
                                                {"Capa animada", "detrás de la persona"}}));
    // The layer's plano "detras" sets this flag as well as the text of the line.
    EXPECT_TRUE(r.detras);
    EXPECT_FALSE(r.dinamicos);
    p.estilo = "neon";
    // Without layers the "Capa animada" line has to disappear from the second recipe.
    p.layers.clear();
    Clip plano, rampa, igual;
    rampa.rampa = Rampa{1, 2};
    // A ramp from 1 to 1 changes nothing and is not counted: of the two clips with a ramp, the
    // recipe reports one.
    igual.rampa = Rampa{1, 1};
    plano.escena = Escena();
    plano.escena->tipo = "dividir";
    p.clips = {plano, rampa, igual};
    r = app->Projects->recetaDeProyecto(p);
    // The order of the lines is part of what is compared.
    EXPECT_EQ(r.lineas, (std::vector<RecetaPar>{{"Formato", "Vertical, 1080 × 1920"},
                                                {"Estilo", "neon"},
                                                {"Velocidad", "rampa en 1 clip"},
                                                {"Escenas", "1"}}));
}

TEST_F(RutasComunidad, AttachmentsAndPhoto) {
    entrar();
    std::string foto = makeTestPNG(app.dir, 3000, 2000, "foto.png");
    std::string bytes = readFile(foto).value();
    std::string hilo = json(api("POST", "/api/comunidad/hilos", R"({"titulo":"t","texto":"x"})"))["id"];
    // The extension is accepted in capitals too. The service gets a JPEG whatever was uploaded.
    auto a = api("POST", "/api/comunidad/adjuntar?tipo=hilo&id=" + hilo + "&nombre=foto.PNG", bytes);
    ASSERT_EQ(a.status, 200) << a.body;
    EXPECT_FALSE(json(a)["id"].get<std::string>().empty());
    std::string jpg = app.dir + "/adjunto.jpg";
    std::string ruta = "/api/app/comunidad/hilos/" + hilo + "/adjuntos";
    ASSERT_TRUE(writeFile(jpg, svc.subido(ruta)));
    // 3000 by 2000 is reduced to a width of 1920, and the height follows in proportion: 2000 ×
    // 0.64 = 1280.
    EXPECT_EQ(probe(jpg).width, 1920);
    EXPECT_EQ(probe(jpg).height, 1280);
    EXPECT_EQ(pedidoA(ruta)["tipo"], "image/jpeg");

    struct Caso {
        std::string query, error;
    };
    // A name without extension is refused, and so is "a.png/b", whose last part has none. The
    // other three fail on where the file goes: an id of underscores, an id of dots, and a kind
    // that is neither thread nor answer.
    for (const auto& c : {Caso{"tipo=hilo&id=h1&nombre=foto",
                               "sube una imagen (PNG, JPG o WebP) o un video (MP4, MOV, WebM o MKV)"},
                          Caso{"tipo=hilo&id=h1&nombre=a.png/b", "sube una imagen (PNG, JPG o WebP) o un video (MP4, MOV, WebM o MKV)"},
                          Caso{"tipo=hilo&id=___&nombre=foto.png", "no sé a qué va ese archivo"},
                          Caso{"tipo=hilo&id=..&nombre=foto.png", "no sé a qué va ese archivo"},
                          Caso{"tipo=tema&id=h1&nombre=foto.png", "no sé a qué va ese archivo"}}) {
        auto r = api("POST", "/api/comunidad/adjuntar?" + c.query, "x");
        EXPECT_EQ(r.status, 400) << c.query;
        EXPECT_EQ(json(r)["error"], c.error) << c.query;
    }

    std::string video = app.dir + "/largo.mp4";
    ASSERT_TRUE(runTestFFmpeg({"-f", "lavfi", "-i", "testsrc2=s=1920x1080:r=5:d=90", "-c:v", "libx264", "-preset",
                               "ultrafast", "-pix_fmt", "yuv420p", video}));
    // The file is an MP4 under a .MOV name. The id "r 7" arrives escaped and has to be escaped
    // again on its way to the service, whose log shows it decoded.
    auto v = api("POST", "/api/comunidad/adjuntar?tipo=respuesta&id=r%207&nombre=toma.MOV", readFile(video).value());
    ASSERT_EQ(v.status, 404) << v.body;  // the fake has no answer "r 7": its refusal keeps its status
    Json put = pedidoA("/api/app/comunidad/respuestas/r 7/adjuntos");
    EXPECT_EQ(put["tipo"], "video/mp4");
    std::string resp = json(api("POST", "/api/comunidad/hilos/" + hilo + "/respuestas", R"({"texto":"y"})"))["id"];
    // The same video again, now for an answer that exists, so the converted file can be examined.
    v = api("POST", "/api/comunidad/adjuntar?tipo=respuesta&id=" + resp + "&nombre=toma.mp4", readFile(video).value());
    ASSERT_EQ(v.status, 200) << v.body;
    std::string mp4 = app.dir + "/adjunto.mp4";
    ASSERT_TRUE(writeFile(mp4, svc.subido("/api/app/comunidad/respuestas/" + resp + "/adjuntos")));
    MediaInfo info = probe(mp4);
    EXPECT_EQ(info.width, 1280);
    EXPECT_EQ(info.height, 720);
    // The 90 seconds are cut down to 30.
    EXPECT_NEAR(info.duration, 30, 0.1);

    std::string retrato = makeTestPNG(app.dir, 1600, 900, "retrato.png");
    auto f = api("POST", "/api/comunidad/foto?nombre=retrato.png", readFile(retrato).value());
    ASSERT_EQ(f.status, 200) << f.body;
    EXPECT_EQ(json(f)["ok"], true);
    // The window sends a POST, which becomes a PUT at the service.
    EXPECT_EQ(pedidoA("/api/app/comunidad/foto")["metodo"], "PUT");
    std::string cuadro = app.dir + "/foto.jpg";
    ASSERT_TRUE(writeFile(cuadro, svc.subido("/api/app/comunidad/foto")));
    // The wide 1600 by 900 picture ends as a square.
    EXPECT_EQ(probe(cuadro).width, 256);
    EXPECT_EQ(probe(cuadro).height, 256);
    auto mala = api("POST", "/api/comunidad/foto?nombre=foto.gif", "x");
    EXPECT_EQ(json(mala)["error"], "elige una imagen PNG, JPG o WebP");
    // Neither count can be negative, so a sum of 0 means that both are 0.
    EXPECT_EQ(restos("adjunto-") + restos("foto-"), 0);
}

TEST_F(RutasComunidad, SizeCapsOfAttachmentsAndPhoto) {
    entrar();
    std::string png = readFile(makeTestPNG(app.dir, 64, 64, "chica.png")).value();
    // A small valid PNG is padded with zeros to exactly 40 MiB, the largest size allowed.
    std::string cuarenta = png + std::string(41943040 - png.size(), '\0');
    auto justo = api("POST", "/api/comunidad/foto?nombre=f.png", cuarenta);
    // At the limit the test just requires that the size is not the complaint; what becomes of the
    // padded picture is not checked.
    EXPECT_NE(json(justo)["error"], "esa imagen pesa demasiado") << justo.body;
    auto pasado = api("POST", "/api/comunidad/foto?nombre=f.png", cuarenta + "x");
    EXPECT_EQ(pasado.status, 400);
    EXPECT_EQ(json(pasado)["error"], "esa imagen pesa demasiado");
    cuarenta.clear();
    // One byte over 600 MiB, sent through postCeros() so that the test never holds the whole body
    // in memory.
    auto [estado, cuerpo] = postCeros(srv.port(), srv.token(), "/api/comunidad/adjuntar?tipo=hilo&id=h1&nombre=a.mp4",
                                      629145601);
    EXPECT_EQ(estado, 400);
    EXPECT_EQ(parseJson(cuerpo).value_or(Json())["error"], "ese archivo pesa demasiado para subirlo") << cuerpo;
    EXPECT_EQ(restos("adjunto-") + restos("foto-"), 0);
}

TEST_F(RutasComunidad, References) {
    entrar();
    // The id is chosen with an underscore, a dash and an exclamation mark to see what becomes of
    // them in the file's name.
    svc.sembrar("De otra persona", "", "", "ab_1-c!");
    std::string still = readFile(pngDeColor(app.dir, "blue", 64, 36, "still.jpg")).value();
    std::string jpeg = "data:image/jpeg;base64," + base64Encode(still);
    std::string png = dataURL("png", pngDeColor(app.dir, "blue", 64, 36, "still.png"));
    std::string ruta = "/api/comunidad/resultados/ab_1-c!/referencia";

    size_t antes = svc.registro().size();
    // The picture must be a JPEG. A PNG is refused before the service hears of it, so no reference
    // is counted.
    auto malo = api("POST", ruta, Json{{"momento", 1.5}, {"imagen", png}}.dump());
    EXPECT_EQ(malo.status, 400);
    EXPECT_EQ(json(malo)["error"], "la imagen no llegó bien");
    EXPECT_EQ(svc.registro().size(), antes);
    EXPECT_EQ(json(api("POST", ruta, "nada"))["error"], "pedido mal formado");

    std::vector<std::string> paths;
    // Two references of the same moment, taken one right after the other, must get different
    // files.
    for (int i = 0; i < 2; i++) {
        auto a = api("POST", ruta, Json{{"momento", 1.5}, {"imagen", jpeg}}.dump());
        ASSERT_EQ(a.status, 200) << a.body;
        paths.push_back(json(a)["path"]);
        // The picture is stored byte for byte as it came, without encoding it again.
        EXPECT_EQ(readFile(app.ws + "/" + paths.back()).value(), still);
    }
    // The name has the date, the time and the id reduced to letters and digits: "ab_1-c!" becomes
    // "ab1c". The number in brackets is optional in the pattern.
    EXPECT_TRUE(std::regex_match(paths[0], std::regex(R"(Referencias/referencia-\d{8}-\d{6}-ab1c( \(2\))?\.jpg)")))
        << paths[0];
    EXPECT_NE(paths[0], paths[1]);
    // The service learns the moment alone; the picture stays on this computer.
    EXPECT_EQ(pedidoA("/api/app/comunidad/resultados/ab_1-c!/referencia")["cuerpo"], R"({"momento":1.5})");

    for (std::string id : {".", ".."}) {
        // The ids "." and ".." would change the address if they were used as path segments. They
        // are tried on the app's method directly, and its error maps to 404.
        auto r = app->TomarReferencia(Context::background(), id, jpeg, 1);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().text(), "no existe");
        EXPECT_EQ(estadoDeComunidad(r.error()), 404);
    }

    // A references folder where nothing can be written: the service has counted it.
    std::string refs = app->WS.Folder("referencias");
    removeTree(refs);
    // No file can be created in /proc/self, not even by root, so saving fails where a folder
    // without write permission might not stop it.
    ASSERT_EQ(::symlink("/proc/self", refs.c_str()), 0);
    auto a = api("POST", ruta, Json{{"momento", 2}, {"imagen", jpeg}}.dump());
    EXPECT_EQ(a.status, 400);
    // The message has to say that the reference was counted, since the service was told before the
    // save failed. What follows the colon is the cause and is not compared.
    EXPECT_TRUE(std::string(json(a)["error"]).starts_with("la referencia quedó contada, pero no pude guardar la imagen: "))
        << a.body;
}
