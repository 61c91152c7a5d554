// The work request store on a work folder of its own: checks by kind, the
// folder and its images, titles, statuses, messages and the activity log.
#include "requests/requests.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "base/base64.h"
#include "base/filepath.h"
#include "base/files.h"
#include "base/json.h"
#include "support/media.h"
#include "support/tempapp.h"

using namespace studio;
using studio::testing::TempApp;

namespace {

std::string dataURL(std::string_view mime, std::string_view bytes) {
    return "data:" + std::string(mime) + ";base64," + base64Encode(bytes);
}

// The PNG signature and some text, not a picture that can be decoded; the store accepts it all the
// same. The f must not directly follow \x1a, or it would be read as another hex digit.
const std::string kPNG = dataURL("image/png", "\x89PNG\r\n\x1a\nfake");

// Counts the direct entries of a folder. One that is missing or cannot be opened sets ec and gives
// 0, the same as an empty one, so callers need not know whether the store has made it yet.
size_t entries(const std::string& dir) {
    std::error_code ec;
    size_t n = 0;
    for (std::filesystem::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) n++;
    return n;
}

NewRequestInput edicion(std::string comment = "El cartel del fondo tiene un error. Cámbialo por otro") {
    NewRequestInput in;
    in.kind = "edicion";
    in.comment = std::move(comment);
    return in;
}

}  // namespace

// Runs of spaces and line breaks become one space; a final full stop is dropped but a question
// mark stays. Of the 90 letters 80 remain, and the ellipsis comes on top of them.
TEST(Requests, TitleFromComment) {
    struct Case {
        std::string comment, title;
    } cases[] = {
        {"El cartel del fondo tiene un error. Cámbialo por otro", "El cartel del fondo tiene un error"},
        // The first ". " lies at byte 4, and only first occurrences count.
        {"Hola. Cambia el cartel del fondo por uno azul. Gracias",
         "Hola. Cambia el cartel del fondo por uno azul. Gracias"},
        {"  Sube\n\nla   música  ", "Sube la música"},
        {"¿Puedes quitar el logo? Gracias", "¿Puedes quitar el logo?"},
        {"Termina en punto.", "Termina en punto"},
        {std::string(90, 'a'), std::string(80, 'a') + "…"},
    };
    for (const auto& c : cases) EXPECT_EQ(titleFrom(c.comment), c.title) << c.comment;
}

TEST(Requests, CreateRefusesBadInputBeforeWritingAnything) {
    TempApp t;
    std::string pedidos = t->WS.Hidden("pedidos");
    auto estilo = [](EstiloInput e) {
        NewRequestInput in;
        in.kind = "estilo";
        in.estilo = std::move(e);
        return in;
    };
    auto pelicula = [](std::string topic, int64_t duration) {
        NewRequestInput in;
        in.kind = "pelicula";
        FilmBrief b;
        b.topic = std::move(topic);
        b.duration = duration;
        in.brief = b;
        return in;
    };
    auto withCost = [](double c) {
        auto in = edicion();
        in.maxCost = c;
        return in;
    };
    auto withRange = [](double from, double to) {
        auto in = edicion();
        in.range = TimeRange{from, to};
        return in;
    };
    NewRequestInput otro;
    otro.kind = "otro";
    // Eleven files, one over the limit. The notes are empty in that case, but attached files count
    // as material, so the error must be about their number.
    std::vector<ArchivoMarcaInput> once(11, ArchivoMarcaInput{"logo.png", kPNG});
    struct Case {
        NewRequestInput in;
        std::string err;
    } cases[] = {
        {otro, "tipo de pedido desconocido"},
        {edicion("   "), "escribe qué hay que cambiar"},
        {withCost(50.01), "el gasto máximo en IA debe estar entre 0 y 50 US$"},
        {withCost(-0.01), "el gasto máximo en IA debe estar entre 0 y 50 US$"},
        {withRange(6, 5), "rango de tiempo inválido"},
        {withRange(-1, 5), "rango de tiempo inválido"},
        {pelicula("  ", 60), "describe el tema de la película"},
        {pelicula("El barrio", 9), "la duración debe estar entre 10 y 300 segundos"},
        {pelicula("El barrio", 301), "la duración debe estar entre 10 y 300 segundos"},
        {estilo({" ", "", "notas", {}}), "ponle un nombre al estilo"},
        {estilo({"Mi marca", "", "  ", {}}), "adjunta tu manual o tus archivos de marca, o describe el estilo"},
        {estilo({"Mi marca", "", "", once}), "adjunta como máximo 10 archivos"},
        {estilo({"Mi marca", "no-existe ", "notas", {}}), "no existe el estilo «no-existe »"},
    };
    // Comparing the exact message shows that an input was refused by the check meant for it and
    // not by another. The unknown style is quoted with its trailing space, as typed.
    for (const auto& c : cases) {
        auto r = t->Requests->Create(Context::background(), c.in);
        ASSERT_FALSE(r) << c.err;
        EXPECT_EQ(r.error().text(), c.err);
    }
    // Has to come before the accepted requests below, which do make folders. entries() also sees
    // half-made folders, which List() leaves out.
    EXPECT_EQ(entries(pedidos), 0u);
    EXPECT_TRUE(t->Requests->List().empty());

    // The edges that pass.
    for (auto in : {withCost(50), withRange(5, 5), pelicula("El barrio", 10), pelicula("El barrio", 300)})
        EXPECT_TRUE(t->Requests->Create(Context::background(), in)) << in.kind;
}

TEST(Requests, CreateKeepsTheRecordAndItsBrief) {
    TempApp t;
    auto in = edicion();
    in.title = "";
    in.target = Target{"media", "", "Videos importados/calle.mp4", "calle.mp4"};
    in.maxCost = 2.5;
    // Frame, mask and frame with the zone marked, in that order. They are stored under fixed
    // names, so the image/png data given here lands in marco.jpg and marcado.jpg too.
    in.mask = MaskInput{1.5, kPNG, kPNG, kPNG, Rect{0.1, 0.2, 0.3, 0.4}};
    auto r = t->Requests->Create(Context::background(), in);
    ASSERT_TRUE(r) << r.error().text();
    EXPECT_EQ(r->title, "El cartel del fondo tiene un error");
    EXPECT_EQ(r->status, "pendiente");
    EXPECT_EQ(r->id.substr(0, 1), "r");
    std::string dir = t->Requests->dir(r->id);
    for (const char* f : {"pedido.json", "PEDIDO.md", "marco.jpg", "mascara.png", "marcado.jpg"})
        EXPECT_TRUE(fileExists(pathJoin(dir, f))) << f;

    // The stored record: its keys in order, the empty ones left out.
    auto doc = parseJson(readFile(pathJoin(dir, "pedido.json")).value_or(""));
    ASSERT_TRUE(doc);
    std::vector<std::string> keys;
    // This needs Json to keep the file's key order: sorted by name, "comment" would come before
    // "createdAt" and "id". The range, frames and result were not set and must be missing, while
    // messages and running are written even so.
    for (auto it = doc->begin(); it != doc->end(); ++it) keys.push_back(it.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"id", "kind", "title", "status", "createdAt", "updatedAt", "target",
                                              "comment", "mask", "maxCost", "messages", "running"}));
    EXPECT_EQ((*doc)["messages"], Json::array());
    EXPECT_EQ((*doc)["mask"].value("overlay", ""), "marcado.jpg");

    // A value read back compares equal to the one saved.
    auto back = t->Requests->Load(r->id);
    ASSERT_TRUE(back);
    // This holds only if Create returns times no finer than the file can store; a fraction of a
    // second lost in writing would make the two differ.
    EXPECT_EQ(back->createdAt, r->createdAt);
    EXPECT_EQ(back->updatedAt, r->updatedAt);

    auto md = readFile(pathJoin(dir, "PEDIDO.md")).value_or("");
    EXPECT_NE(md.find("hasta US$ 2.50 en generaciones"), std::string::npos);
    EXPECT_NE(md.find("`.brenk/pedidos/" + r->id + "/marcado.jpg` (míralo primero)"), std::string::npos);

    auto missing = t->Requests->Load("r-no-esta");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().text(), "pedido no encontrado: r-no-esta");
}

TEST(Requests, BadMarkedZoneImage) {
    TempApp t;
    auto in = edicion();
    // Just the middle image has a type that is not an image, and "máscara" in the error tells
    // which of the three was refused.
    in.mask = MaskInput{0, kPNG, "data:text/plain;base64,aG9sYQ==", kPNG, {}};
    auto r = t->Requests->Create(Context::background(), in);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text(), "máscara: imagen inválida");
    EXPECT_TRUE(t->Requests->List().empty());
}

TEST(Requests, StyleRequestStoresBrandFilesUnderFreeNames) {
    TempApp t;
    NewRequestInput in;
    in.kind = "estilo";
    in.target = Target{"project", "p1", "", ""};
    in.range = TimeRange{1, 2};
    in.maxCost = 5;
    // The first two names end up the same: the Windows folders are cut off and the rest becomes
    // logo-final.png, so the second gets -2. Nothing usable is left of "---" before the extension,
    // and "archivo" takes its place.
    in.estilo = EstiloInput{" Mi marca ",
                            "",
                            "  azul y sobrio ",
                            {{"Logo Final.PNG", kPNG},
                             {"C:\\marca\\Logo Final.PNG", kPNG},
                             {"---.pdf", dataURL("application/pdf", "%PDF")}}};
    auto r = t->Requests->Create(Context::background(), in);
    ASSERT_TRUE(r) << r.error().text();
    ASSERT_TRUE(r->estilo);
    EXPECT_EQ(r->estilo->archivos,
              (std::vector<std::string>{"marca/logo-final.png", "marca/logo-final-2.png", "marca/archivo.pdf"}));
    EXPECT_EQ(r->estilo->nombre, "Mi marca");
    EXPECT_EQ(r->estilo->notas, "azul y sobrio");
    EXPECT_EQ(r->title, "Estilo: Mi marca");
    // A style request keeps no target, range or spending.
    EXPECT_EQ(r->target.type, "");
    EXPECT_FALSE(r->range);
    EXPECT_EQ(r->maxCost, 0);

    // A refused brand file takes the whole folder with it.
    struct Case {
        std::string name, url, err;
    } bad[] = {
        {"logo.bmp", kPNG, "logo.bmp: sube PDF, imágenes (PNG, JPG, WebP, SVG), texto o fuentes (TTF, OTF, WOFF2)"},
        {"vacio.txt", "data:text/plain;base64,", "vacio.txt: cada archivo debe pesar menos de 25 MB"},
        {"roto.txt", "data:text/plain;base64,%%%", "roto.txt: archivo inválido"},
        {"sin.txt", "hola", "sin.txt: archivo inválido"},
    };
    for (const auto& c : bad) {
        // A good file goes first, so bien.txt must not stay behind when the second one is refused.
        // Among the bad ones, an empty file gets the size message.
        in.estilo->archivos = {{"bien.txt", dataURL("text/plain", "hola")}, {c.name, c.url}};
        auto refused = t->Requests->Create(Context::background(), in);
        ASSERT_FALSE(refused) << c.name;
        EXPECT_EQ(refused.error().text(), c.err);
    }
    EXPECT_EQ(entries(t->WS.Hidden("pedidos")), 1u);

    // Seventy letters are cut to 60 plus the ellipsis; the "Estilo: " in front is not part of that
    // count.
    std::string seventy(70, 'm');
    in.estilo = EstiloInput{seventy, "", "notas", {}};
    EXPECT_EQ(t->Requests->Create(Context::background(), in)->title, "Estilo: " + std::string(60, 'm') + "…");
}

TEST(Requests, DataURLSizeLimit) {
    TempApp t;
    std::string dir = t->WS.Hidden("tmp");
    // 25 × 1024 × 1024 bytes, the largest size accepted once decoded. The byte added below does
    // not lengthen the base64 text: both sizes take 8738134 groups of four characters and differ
    // in the padding alone, so a check on the text's length could not tell them apart.
    std::string exact(26214400, 'x');
    EXPECT_TRUE(saveDataURL(pathJoin(dir, "a.png"), dataURL("image/png", exact)));
    EXPECT_TRUE(guardarArchivoMarca(dir, "a.txt", dataURL("text/plain", exact)));
    exact.push_back('x');
    EXPECT_EQ(saveDataURL(pathJoin(dir, "b.png"), dataURL("image/png", exact)).error().text(),
              "imagen demasiado grande");
    EXPECT_EQ(guardarArchivoMarca(dir, "b.txt", dataURL("text/plain", exact)).error().text(),
              "cada archivo debe pesar menos de 25 MB");
    // One URL ends before its comma, the other has a comma but no ";base64". The letters of the
    // second would decode as base64, so it is the header that gets it refused.
    EXPECT_EQ(saveDataURL(pathJoin(dir, "c.png"), "data:image/").error().text(), "imagen inválida");
    EXPECT_EQ(saveDataURL(pathJoin(dir, "c.png"), "data:image/png,abcdefgh").error().text(), "imagen inválida");
}

TEST(Requests, FilmNameTakesTheFirstFreeFolder) {
    TempApp t;
    std::string agents = t->WS.Folder("claude");
    // The plain name and the one with -2 are both taken, which leaves -3 as the first free one.
    ASSERT_TRUE(mkdirAll(pathJoin(agents, "como-funciona-el-barrio")));
    ASSERT_TRUE(mkdirAll(pathJoin(agents, "como-funciona-el-barrio-2")));
    NewRequestInput in;
    in.kind = "pelicula";
    FilmBrief b;
    // The name comes from the brief's own when given, else from the topic.
    b.topic = "Un paseo\npor las calles";
    b.name = "Cómo funciona el barrio";
    b.duration = 60;
    in.brief = b;
    auto r = t->Requests->Create(Context::background(), in);
    ASSERT_TRUE(r) << r.error().text();
    EXPECT_EQ(r->brief->name, "como-funciona-el-barrio-3");
    // The title comes from the topic, not from the name, and stops at the topic's line break.
    EXPECT_EQ(r->title, "Película: Un paseo");
}

TEST(Requests, FramesOfTheRange) {
    TempApp t;
    if (t->ff().ffmpeg.empty()) GTEST_SKIP() << "sin ffmpeg";
    std::string video = makeTestVideo(t->WS.Folder("importados"), 21, 160, 120);
    // The eight frames of the 20 s range include both ends, so they lie 20 / 7 = 2.857 s apart,
    // named by the time rounded to hundredths: 2.86, 5.71, 8.57. A range of 0.1 s gives one frame,
    // at its start. The film target has the same video path, so it is the type that leaves its
    // list empty.
    struct Case {
        double from, to;
        std::string type;
        std::vector<std::string> frames;
    } cases[] = {
        {10, 10.1, "media", {"fotogramas/t_010.00.jpg"}},
        {0,
         20,
         "media",
         {"fotogramas/t_000.00.jpg", "fotogramas/t_002.86.jpg", "fotogramas/t_005.71.jpg", "fotogramas/t_008.57.jpg",
          "fotogramas/t_011.43.jpg", "fotogramas/t_014.29.jpg", "fotogramas/t_017.14.jpg", "fotogramas/t_020.00.jpg"}},
        {0, 3, "film", {}},
    };
    for (const auto& c : cases) {
        auto in = edicion();
        in.target = Target{c.type, "f1", video, ""};
        in.range = TimeRange{c.from, c.to};
        auto r = t->Requests->Create(Context::background(), in);
        ASSERT_TRUE(r) << r.error().text();
        EXPECT_EQ(r->frames, c.frames) << c.from << "-" << c.to;
        for (const auto& f : r->frames) EXPECT_TRUE(fileExists(pathJoin(t->Requests->dir(r->id), f))) << f;
    }
}

TEST(Requests, StatusAndMessages) {
    TempApp t;
    auto& rq = *t->Requests;
    const std::string invalid =
        "estado inválido; usa: pendiente, en_curso, necesita_respuesta, hecho, cancelado, error";
    // Both the id and the status are wrong here; the status error shows that it is checked before
    // the request is looked up.
    EXPECT_EQ(rq.SetStatus("r-no-esta", "terminado", "", "tú").error().text(), invalid);
    std::string id = rq.Create(Context::background(), edicion())->id;
    EXPECT_EQ(rq.SetStatus(id, "terminado", "", "tú").error().text(), invalid);
    EXPECT_EQ(rq.SetStatus("r-no-esta", "hecho", "", "tú").error().text(), "pedido no encontrado: r-no-esta");

    // The note is trimmed and kept twice, as a message and as the result. The blank one below adds
    // no message and leaves the earlier result in place.
    auto done = rq.SetStatus(id, "hecho", "  Listo  ", "Claude");
    ASSERT_TRUE(done);
    ASSERT_EQ(done->messages.size(), 1u);
    EXPECT_EQ(done->messages[0].text, "Listo");
    EXPECT_EQ(done->result, "Listo");
    auto again = rq.SetStatus(id, "hecho", "   ", "tú");
    EXPECT_EQ(again->messages.size(), 1u);
    EXPECT_EQ(again->result, "Listo");
    // The brief follows every save.
    auto md = readFile(pathJoin(rq.dir(id), "PEDIDO.md")).value_or("");
    EXPECT_NE(md.find("- **Estado:** hecho\n"), std::string::npos);
    EXPECT_NE(md.find("> Listo\n\n\n## Al terminar"), std::string::npos);

    struct Case {
        std::string from, author, to;
    } cases[] = {
        {"hecho", "tú", "pendiente"},   {"necesita_respuesta", "tú", "pendiente"}, {"error", "tú", "pendiente"},
        {"hecho", "Claude", "hecho"},   {"cancelado", "tú", "cancelado"},          {"cancelado", "Claude", "cancelado"},
        {"en_curso", "tú", "en_curso"},
    };
    // One request goes through the cases in turn, so its status is set anew each time. A message
    // from "tú" puts a finished, failed or waiting request back to pendiente; a cancelled or
    // running one keeps its status, and so does a finished one when Claude writes.
    for (const auto& c : cases) {
        ASSERT_TRUE(rq.SetStatus(id, c.from, "", "tú"));
        auto m = rq.AddMessage(id, c.author, " sí, hazlo ");
        ASSERT_TRUE(m);
        EXPECT_EQ(m->status, c.to) << c.from << " " << c.author;
        EXPECT_EQ(m->messages.back().text, "sí, hazlo");
    }
    size_t before = rq.Load(id)->messages.size();
    EXPECT_EQ(rq.AddMessage(id, "tú", "   ").error().text(), "mensaje vacío");
    EXPECT_EQ(rq.Load(id)->messages.size(), before);
}

TEST(Requests, ActivityLog) {
    TempApp t;
    auto& rq = *t->Requests;
    std::string id = rq.Create(Context::background(), edicion())->id;
    EXPECT_EQ(rq.ActivitySince(id, 0).total, 0);
    int64_t rev = t->Rev();
    rq.logAct(id, "Claude Code", Time::now().utc(), "system", "uno");
    EXPECT_GT(t->Rev(), rev);
    ASSERT_TRUE(appendFile(rq.activityPath(id), "esto no es JSON\n"));
    rq.logAct(id, "", Time::now().utc(), "text", "tres");
    // A negative start reads from the beginning. total counts the lines of the log and entries
    // holds those that could be read: the broken line in the middle makes it 3 against 2.
    auto all = rq.ActivitySince(id, -1);
    EXPECT_EQ(all.total, 3);
    ASSERT_EQ(all.entries.size(), 2u);
    EXPECT_EQ(all.entries[1].text, "tres");
    EXPECT_EQ(all.entries[1].agent, "");
    auto line = readFile(rq.activityPath(id)).value_or("");
    EXPECT_EQ(line.find("{\"agent\":\"Claude Code\",\"at\":"), 0u);
    // The argument skips lines, not entries: after the first line come the broken one and "tres",
    // so one entry is returned. Passing the last total, as below, asks for what was added since,
    // here nothing.
    EXPECT_EQ(rq.ActivitySince(id, 1).entries.size(), 1u);
    auto none = rq.ActivitySince(id, 3);
    EXPECT_TRUE(none.entries.empty());
    EXPECT_EQ(none.total, 3);
}

TEST(Requests, ListNewestFirstAndOnlyWholeRequests) {
    TempApp t;
    auto& rq = *t->Requests;
    std::string a = rq.Create(Context::background(), edicion("primero de todos"))->id;
    std::string b = rq.Create(Context::background(), edicion("segundo de todos"))->id;
    // A half-made folder, and one whose record has no id, are never listed.
    ASSERT_TRUE(mkdirAll(rq.dir("r-medio")));
    ASSERT_TRUE(mkdirAll(rq.dir("r-sin-id")));
    ASSERT_TRUE(writeFile(pathJoin(rq.dir("r-sin-id"), "pedido.json"), "{\"kind\":\"edicion\"}"));
    auto list = rq.List();
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].id, b);
    EXPECT_EQ(list[1].id, a);
    // Unknown keys are dropped at the next save; a style's slug survives.
    std::string path = pathJoin(rq.dir(a), "pedido.json");
    auto doc = *parseJson(readFile(path).value_or(""));
    // AddMessage loads the record from disk and saves it again, so this edit goes through a full
    // read and write. The style is kept even though the request is of kind edicion.
    doc["extra"] = 1;
    doc["estilo"] = Json{{"nombre", "M"}, {"slug", "m"}};
    ASSERT_TRUE(writeFile(path, doc.dump()));
    ASSERT_TRUE(rq.AddMessage(a, "tú", "hola"));
    auto after = *parseJson(readFile(path).value_or(""));
    EXPECT_FALSE(after.contains("extra"));
    EXPECT_EQ(after["estilo"].value("slug", ""), "m");
}
