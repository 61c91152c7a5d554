/*
 * Sends requests to the account service with the saved token and hands back an answer whose body
 * is still arriving. For each request a thread runs the transfer and fills a queue of pieces,
 * while the caller drains it; the two meet in one shared state behind a mutex and a condition
 * variable. pedirConSesion returns once the status is known, and the JSON and upload calls build
 * on it, turning a status outside 2xx into an error that keeps its number. The helpers for links,
 * ids, window images and ffmpeg arguments touch neither the session nor the network.
 */
#include "account/comunidad.h"

#include <curl/curl.h>

#include <algorithm>
#include <array>
#include <utility>

#include "account/cuenta.h"
#include "base/base64.h"
#include "base/gofmt.h"
#include "base/log.h"
#include "base/strings.h"
#include "base/timeutil.h"

namespace studio {

// ---- the open answer --------------------------------------------------------

// What the transfer's thread and the reader share.
struct RespuestaAbierta::Estado {
    // Guards every field below. The one condition variable serves both directions, reader waiting
    // for data and transfer waiting for room, which is why the code wakes with notify_all.
    std::mutex mu;
    std::condition_variable cv;
    bool respondida = false;  // status and headers are known
    bool terminada = false;   // the transfer ended (error tells how)
    bool cerrada = false;     // the reader is done, or the caller's context ended: the transfer stops
    int estado = 0;
    HttpHeaders cabeceras;
    std::deque<std::string> piezas;
    // Bytes in the queue with pieces counted whole: a half-read front piece weighs its full size
    // until it is popped.
    size_t enCola = 0;
    size_t leido = 0;  // of piezas.front()
    std::optional<Error> error;
};

namespace {

// What the transfer may hold ahead of the reader.
constexpr size_t kAdelanto = 4 << 20;

struct errorServicio {
    std::string error;
    static constexpr auto jsonFields() { return std::tuple{field("error", &errorServicio::error)}; }
};

}  // namespace

// A body without a usable error text still gives a sentence: status 502 with an empty body reads
// "el servidor de cuentas respondió 502". The status is attached in both cases, since
// estadoDeComunidad looks for it there.
Error rechazoDeComunidad(int estado, std::string_view cuerpo) {
    errorServicio e;
    if (!decodeJsonInto(cuerpo, e)) e.error.clear();
    Error err = e.error.empty() ? Errorf("el servidor de cuentas respondió %d", estado) : Error(e.error);
    err.withDetail(std::make_shared<errEstadoHTTP>(estado, e.error));
    return err;
}

// Takes over a thread that is already running; from here on cerrar is what joins it.
RespuestaAbierta::RespuestaAbierta(std::shared_ptr<Estado> e, std::thread t, CancelFunc cancelar)
    : e_(std::move(e)), hilo_(std::move(t)), cancelar_(std::move(cancelar)) {}

// Destroying a std::thread that is still joinable ends the program, so the join in cerrar must
// come before the members go.
RespuestaAbierta::~RespuestaAbierta() {
    cerrar();
}

int RespuestaAbierta::estado() const {
    std::lock_guard lk(e_->mu);
    return e_->estado;
}

std::string RespuestaAbierta::cabecera(std::string_view nombre) const {
    std::lock_guard lk(e_->mu);
    return headerValue(e_->cabeceras, nombre);
}

// Blocks until a piece is queued or the transfer has ended. n must be above 0, because a result of
// 0 means the end of the body.
Result<size_t> RespuestaAbierta::leer(char* buf, size_t n) {
    std::unique_lock lk(e_->mu);
    e_->cv.wait(lk, [&] { return !e_->piezas.empty() || e_->terminada; });
    // The error is looked at only when the queue is empty, so the bytes that came before a break
    // are still delivered first.
    if (e_->piezas.empty()) {
        if (e_->error) return fail(*e_->error);
        return size_t(0);
    }
    // As much as is queued and fits, in one go.
    size_t k = 0;
    // With pieces of 10 and 20 bytes and n = 16, the first is copied and popped, 6 bytes of the
    // second follow, leido stays at 6 and enCola falls from 30 to 20.
    while (k < n && !e_->piezas.empty()) {
        std::string& p = e_->piezas.front();
        size_t m = std::min(n - k, p.size() - e_->leido);
        std::copy_n(p.data() + e_->leido, m, buf + k);
        k += m;
        e_->leido += m;
        if (e_->leido == p.size()) {
            e_->enCola -= p.size();
            e_->piezas.pop_front();
            e_->leido = 0;
        }
    }
    // Popped pieces make room, and the sink may be waiting for it.
    e_->cv.notify_all();
    return k;
}

// A longer body is cut at max without any sign of it. An error midway is returned in place of what
// had been read.
Result<std::string> RespuestaAbierta::leerHasta(size_t max) {
    std::string out;
    char buf[64 << 10];
    while (out.size() < max) {
        size_t n = TRY(leer(buf, std::min(sizeof buf, max - out.size())));
        if (n == 0) break;
        out.append(buf, n);
    }
    return out;
}

void RespuestaAbierta::cerrar() {
    // After the first call the thread is joined, so later calls, the destructor's among them, do
    // nothing.
    if (!hilo_.joinable()) return;
    {
        // The lock must be released before the join below, because the thread takes the same mutex
        // in its last step. The flag frees a sink that waits for room; the cancel reaches a
        // transfer busy in the network.
        std::lock_guard lk(e_->mu);
        e_->cerrada = true;
    }
    e_->cv.notify_all();
    if (cancelar_) cancelar_();
    hilo_.join();
}

// ---- the calls --------------------------------------------------------------

Result<std::unique_ptr<RespuestaAbierta>> Cuenta::pedirConSesion(const Context& ctx, std::string_view metodo,
                                                                 std::string_view ruta,
                                                                 const std::optional<std::string>& cuerpo,
                                                                 std::string_view tipo, std::string_view rango) {
    TRY(configuradaOError());
    auto s = leerSesion();
    if (!s) return fail(Error(std::string(kTextoPrimeroEntra), kPrimeroEntra));

    HttpRequest req{.method = std::string(metodo), .url = base_ + std::string(ruta)};
    req.headers.push_back({"Authorization", "Bearer " + s->token});
    // The answer is passed on as it comes, with its length and byte ranges:
    // those of the plain representation, never of a compressed one.
    req.headers.push_back({"Accept-Encoding", "identity"});
    if (!tipo.empty()) req.headers.push_back({"Content-Type", std::string(tipo)});
    if (!rango.empty()) req.headers.push_back({"Range", std::string(rango)});
    if (cuerpo) req.body = *cuerpo;
    // A redirect comes back as the answer itself, so the token is sent to base_ and nowhere else.
    req.followRedirects = false;

    // Shared ownership: the callbacks, the thread and the reader each hold it, so it lasts until
    // the last of them lets go.
    auto e = std::make_shared<RespuestaAbierta::Estado>();
    req.onAnswer = [e](const HttpResponse& r) -> Result<void> {
        std::lock_guard lk(e->mu);
        e->estado = r.status;
        e->cabeceras = r.headers;
        e->respondida = true;
        e->cv.notify_all();
        return {};
    };
    req.sink = [e](std::string_view piece) -> Result<void> {
        std::unique_lock lk(e->mu);
        // Holds the transfer back when the reader is slow. The test comes before the piece is
        // added, so the queue can pass 4 MiB by up to one piece.
        e->cv.wait(lk, [&] { return e->cerrada || e->enCola < kAdelanto; });
        if (e->cerrada) return fail("la respuesta se cerró");
        e->piezas.emplace_back(piece);
        e->enCola += piece.size();
        e->cv.notify_all();
        return {};
    };
    // A child context lets cerrar stop this transfer without cancelling the caller's own context.
    auto [hijo, cancelar] = withCancel(ctx);
    // The thread keeps a bare pointer to httpComunidad_, so this Cuenta must outlive the answer it
    // returns.
    std::thread hilo([e, req = std::move(req), hijo, http = &httpComunidad_] {
        // A transfer waiting for its reader stops when the caller's context ends.
        uint64_t aviso = hijo.onDone([e] {
            std::lock_guard lk(e->mu);
            e->cerrada = true;
            e->cv.notify_all();
        });
        auto r = http->send(hijo, req);
        // Taken off before the mutex is locked, as the callback locks that mutex too.
        hijo.removeOnDone(aviso);
        std::lock_guard lk(e->mu);
        // Stored under the same lock as terminada, so a reader that sees the end also sees its
        // cause.
        if (!r) e->error = r.error();
        e->terminada = true;
        e->cv.notify_all();
    });
    // The answer now owns the thread, so each return below joins it, through cerrar or the
    // destructor.
    auto abierta = std::make_unique<RespuestaAbierta>(e, std::move(hilo), cancelar);
    {
        std::unique_lock lk(e->mu);
        // Ending without a status means the service was never heard, which is reported as a
        // connection failure. A break after the headers is left for leer to report.
        e->cv.wait(lk, [&] { return e->respondida || e->terminada; });
        if (!e->respondida) {
            Error causa = e->error ? *e->error : Error("sin respuesta");
            // cerrar locks this mutex and waits for a thread that needs it, so holding it here
            // would deadlock.
            lk.unlock();
            abierta->cerrar();
            logWarning("comunidad: %v", causa);
            return fail(Error::wrap(Errorf("no pude conectar con %s. Revisa tu conexión", host()).text(), causa));
        }
    }
    // The service no longer accepts the token: the saved session is removed and avisar_ is called.
    // Unlike in conSesion, a 403 leaves the session alone and goes back as an ordinary answer.
    if (abierta->estado() == 401) {
        abierta->cerrar();
        (void)guardarSesion(std::nullopt);
        avisar_();
        return fail("tu sesión se cerró. Entra otra vez");
    }
    return abierta;
}

Result<std::string> Cuenta::comunidadJSON(const Context& ctx, std::string_view metodo, std::string_view ruta,
                                          const std::optional<std::string>& cuerpo) {
    auto r = TRY(pedirConSesion(ctx, metodo, std::string(kRaizComunidad) + std::string(ruta), cuerpo,
                                cuerpo ? "application/json" : ""));
    // Read whatever the status is, since a refusal carries its text in this same body.
    auto texto = r->leerHasta(kMaxJSONComunidad);
    int estado = r->estado();
    r->cerrar();
    if (!texto) return fail(texto.error());
    if (estado < 200 || estado > 299) return fail(rechazoDeComunidad(estado, *texto));
    return std::move(*texto);
}

Result<void> Cuenta::comunidadSubir(const Context& ctx, std::string_view ruta, std::string_view tipo,
                                    std::string bytes) {
    auto r = TRY(pedirConSesion(ctx, "PUT", std::string(kRaizComunidad) + std::string(ruta), std::move(bytes), tipo));
    int estado = r->estado();
    // The body of a success is not read; dropping r ends the transfer.
    if (estado >= 200 && estado <= 299) return {};
    auto texto = r->leerHasta(kMaxErrorSubida);
    r->cerrar();
    // If the refusal's body could not be read, the empty text makes the error fall back to the
    // status number.
    return fail(rechazoDeComunidad(estado, texto ? *texto : ""));
}

// ---- errors and links -------------------------------------------------------

int estadoDeComunidad(const Error& err) {
    if (err.is(kPrimeroEntra)) return 403;
    // A refusal with 404 stays 404, while a 503 or an unfollowed 302 becomes 400, as does an error
    // that carries no status.
    if (const auto* d = err.as<errEstadoHTTP>(); d && d->estado >= 400 && d->estado <= 499) return d->estado;
    return 400;
}

namespace {

struct RedSocial {
    std::string_view red, prefijo;
};

// Built on each call: the networks and their profile address prefixes.
std::array<RedSocial, 3> redesSociales() {
    // Two prefixes end in "@", which is why usuarioDeRed takes a typed one off.
    return {RedSocial{"instagram", "https://www.instagram.com/"}, RedSocial{"tiktok", "https://www.tiktok.com/@"},
            RedSocial{"youtube", "https://www.youtube.com/@"}};
}

bool letraODigito(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// Accepts a bare name or a pasted profile address: "tiktok.com/@ana.b/" loses the last slash, is
// cut to "@ana.b" and ends as "ana.b".
Result<std::string> usuarioDeRed(std::string valor) {
    while (valor.ends_with('/')) valor.pop_back();
    if (size_t barra = valor.rfind('/'); barra != std::string::npos) valor = valor.substr(barra + 1);
    if (valor.starts_with('@')) valor.erase(0, 1);
    std::string usuario;
    bool soloSignos = true;
    // Other characters are dropped rather than refused, so "ana lopez" becomes "analopez".
    for (char c : valor) {
        if (letraODigito(c)) soloSignos = false;
        else if (c != '-' && c != '.' && c != '_') continue;
        usuario += c;
    }
    // The length is measured after the dropping. A name of signs alone, such as "-_", is refused.
    if (usuario.empty() || usuario.size() > 60 || contains(usuario, "..") || soloSignos)
        return fail("ese usuario no parece válido");
    return usuario;
}

// A web page's address in libcurl's normal form.
Result<std::string> paginaWeb(std::string valor) {
    if (!contains(valor, "://")) valor = "https://" + valor;
    std::string normal;
    bool valida = false;
    if (CURLU* u = curl_url()) {
        // The flag lets the parser take schemes that libcurl cannot transfer; the test below then
        // admits only http and https.
        if (curl_url_set(u, CURLUPART_URL, valor.c_str(), CURLU_NON_SUPPORT_SCHEME) == CURLUE_OK) {
            char *esquema = nullptr, *host = nullptr, *usuario = nullptr, *clave = nullptr, *todo = nullptr;
            curl_url_get(u, CURLUPART_SCHEME, &esquema, 0);
            curl_url_get(u, CURLUPART_HOST, &host, 0);
            curl_url_get(u, CURLUPART_USER, &usuario, 0);
            curl_url_get(u, CURLUPART_PASSWORD, &clave, 0);
            std::string e = esquema ? toLowerASCII(esquema) : "";
            std::string h = host ? host : "";
            valida = (e == "http" || e == "https") && !h.empty() && !usuario && !clave &&
                     h.find_first_of(" \\") == std::string::npos;
            if (valida && curl_url_get(u, CURLUPART_URL, &todo, 0) == CURLUE_OK && todo) normal = todo;
            // Parts that were not found are still null, which curl_free accepts.
            for (char* p : {esquema, host, usuario, clave, todo}) curl_free(p);
        }
        curl_url_cleanup(u);
    }
    if (!valida || normal.empty()) return fail("ese enlace no parece una página web");
    return normal;
}

}  // namespace

// The network name must match exactly, in lower case; "web" takes a whole address instead of a
// user name.
Result<std::string> enlaceDeRed(std::string_view red, std::string_view valor) {
    std::string v = trimSpace(valor);
    if (red == "web") return paginaWeb(v);
    for (const auto& r : redesSociales()) {
        if (r.red == red) return std::string(r.prefijo) + TRY(usuarioDeRed(v));
    }
    return fail("red desconocida");
}

Result<std::string> enlaceCalendario(std::string_view cuando, std::string_view enlace) {
    auto t = Time::parseRFC3339(cuando);
    if (!t) return fail("esa fecha no se entiende");
    std::string pagina = TRY(enlaceDeRed("web", enlace));
    Time inicio = t->utc();
    // The time is already in UTC, so the "Z" is simply appended. A class at 18:00 with offset
    // -05:00 runs from T230000Z to T020000Z of the next day.
    std::string de = inicio.format("20060102T150405") + "Z";
    std::string a = inicio.add(3 * 3600).utc().format("20060102T150405") + "Z";
    std::string q = encodeQuery({{"action", "TEMPLATE"},
                                 {"dates", de + "/" + a},
                                 {"details", "Ten Tolvane 6 abierto y un video tuyo a la mano. Reunión: " + pagina},
                                 {"location", pagina},
                                 {"text", "Clase en vivo de Tolvane"}});
    return "https://calendar.google.com/calendar/render?" + q;
}

std::string soloLetras(std::string_view s) {
    std::string out;
    for (char c : s) {
        if (letraODigito(c) && out.size() < 16) out += c;
    }
    return out;
}

std::optional<std::string> segmentoDeId(std::string_view id) {
    // An empty id is refused as well, for it would leave the address with an empty segment.
    if (id.empty() || id == "." || id == "..") return std::nullopt;
    return pathEscape(id);
}

// ---- window images and the shared copy ----------------------------------------

Result<std::string> imagenDeLaVentana(std::string_view dataURL, std::string_view tipo) {
    std::string cabeza = "data:image/" + std::string(tipo) + ";base64,";
    auto malo = [] { return fail("la imagen no llegó bien"); };
    if (!dataURL.starts_with(cabeza)) return malo();
    // The Base64 of 6 MiB, and a little for padding.
    if (dataURL.size() - cabeza.size() > (kMaxImagenVentana / 3 + 1) * 4) return malo();
    auto bytes = base64Decode(dataURL.substr(cabeza.size()));
    // The size is checked again because that many characters can hold 6291459 bytes, 3 over the
    // limit.
    if (!bytes || bytes->size() > kMaxImagenVentana) return malo();
    // Any type but png gets the JPEG signature here; the next line refuses those that are neither.
    std::string_view firma = tipo == "png" ? std::string_view("\x89PNG", 4) : std::string_view("\xFF\xD8", 2);
    if (tipo != "png" && tipo != "jpeg") return malo();
    if (!std::string_view(*bytes).starts_with(firma)) return malo();
    return std::move(*bytes);
}

std::pair<int, int> tamanoParaCompartir(int ancho, int alto) {
    // An unknown size gives a 720 square.
    if (ancho <= 0 || alto <= 0) return {720, 720};
    auto par = [](double v) {
        // Rounds to the nearest even number, 405 to 406, and never below 2. The yuv420p format
        // used for the copy halves both sides for colour, so they must be even.
        int n = int(v / 2 + 0.5) * 2;
        return n <= 0 ? 2 : n;
    };
    int corto = std::min(ancho, alto);
    // Only shrinks: 1080x1920 becomes 720x1280, while 640x360 stays as it is.
    if (corto > 720) {
        double k = 720.0 / corto;
        return {par(ancho * k), par(alto * k)};
    }
    return {par(ancho), par(alto)};
}

std::vector<std::string> copiaParaCompartir(const std::string& src, const std::string& marca, const std::string& out,
                                            const MediaInfo& info) {
    auto [w, h] = tamanoParaCompartir(info.width, info.height);
    // For a width of 720 the mark is 244 wide and its margin 21; the minimums keep both usable on
    // tiny videos.
    int anchoMarca = std::max(2, w * 34 / 100);
    int margen = std::max(8, w * 3 / 100);
    // Input 0 is the video and input 1 the mark. The -1 keeps the mark's proportions, and y is
    // counted up from the bottom edge.
    std::string grafo = Sprintf(
        "[0:v]scale=%d:%d,setsar=1[v];[1:v]scale=%d:-1[m];[v][m]overlay=x=%d:y=H-h-%d:format=auto,format=yuv420p[out]",
        w, h, anchoMarca, margen, margen);
    std::vector<std::string> args{"-v", "error", "-y", "-i", src, "-i", marca, "-filter_complex", grafo, "-map", "[out]"};
    // Mapped only when there is sound, since ffmpeg fails on a mapped stream that does not exist.
    if (info.hasAudio) args.insert(args.end(), {"-map", "0:a:0", "-c:a", "aac", "-b:a", "128k", "-ac", "2"});
    // The source's metadata is left out, and faststart puts the index first so that playback can
    // begin before the whole file arrives. The output path must come last.
    args.insert(args.end(), {"-c:v", "libx264", "-preset", "veryfast", "-crf", "25", "-maxrate", "1800k", "-bufsize",
                             "3600k", "-r", "30", "-movflags", "+faststart", "-map_metadata", "-1", out});
    return args;
}

}  // namespace studio
