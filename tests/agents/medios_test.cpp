// The media commands of the built console tool: generation against fake
// providers on loopback, catalogue sounds against a fake catalogue, link
// downloads through yt-dlp, automatic subtitles through the fake recogniser
// over real speech, the dynamic texts, and frames that wait for a project's
// animated layers.
#include <gtest/gtest.h>

#include <thread>

#include "agents/brenk.h"
#include "app/app.h"
#include "base/base64.h"
#include "base/filepath.h"
#include "base/files.h"
#include "base/gofmt.h"
#include "base/png.h"
#include "base/strings.h"
#include "core/jsonfile.h"
#include "gen/jobs.h"
#include "project/layers.h"
#include "project/projects.h"
#include "requests/requests.h"
#include "support/fake_server.h"
#include "support/media.h"
#include "support/tempapp.h"

using namespace studio;
using studio::testing::brenk;
using studio::testing::FakeResponse;
using studio::testing::FakeServer;
using studio::testing::Salida;
using studio::testing::TempApp;

namespace {

// A work folder whose three providers are fakes on loopback, with a key each.
struct Proveedores {
    TempApp t;
    FakeServer fake;
    Proveedores() {
        // The three providers share one server, so a script tells them apart by path alone and "*"
        // catches a creation for whichever of them is called.
        for (const char* v : {"SAND_API_BASE", "GEMINI_API_BASE", "OPENROUTER_API_BASE"})
            t.sandbox.setEnv(v, fake.url());
        // A request inherited from the environment would put its budget on these calls, so it is
        // cleared; the budget test sets it on purpose.
        t.sandbox.setEnv("BRENK_REQUEST", std::nullopt);
        EXPECT_TRUE(t->Store->SetSandKey("sk-sand"));
        EXPECT_TRUE(t->Store->SetORKey("sk-or"));
        EXPECT_TRUE(t->Store->SetGoogleKey("gk-google"));
        // The console runs as another process and can't see keys held in this one's memory, so
        // they must be saved before the first command.
        EXPECT_TRUE(t->Store->Save());
    }
    // The bodies of the creations the providers received.
    std::vector<Json> creaciones() const {
        std::vector<Json> out;
        for (const auto& r : fake.requests()) {
            // A body that isn't JSON is kept as null instead of being dropped, so the size of the
            // list is still the number of POST requests received.
            if (r.method == "POST") out.push_back(parseJson(r.body).value_or(Json()));
        }
        return out;
    }
};

std::string pngGris(int w, int h) {
    // All four channels get the value 160, alpha included, so the picture is a partly transparent
    // grey.
    std::vector<uint8_t> px(size_t(w) * size_t(h) * 4, 160);
    return *encodePNG(px.data(), w, h, 4, 1);
}

// Google makes the image id in the background; its first read finds it done.
void imagenHecha(FakeServer& fake, const std::string& id, int side) {
    // The creation answers "in_progress" and gives no picture, so the command has to read the job
    // by its id. The picture travels inside that second answer as base64 text.
    fake.script("POST", "/interactions", FakeResponse::json(200, R"({"id":")" + id + R"(","status":"in_progress"})"));
    std::string answer = R"({"id":")" + id +
                         R"(","status":"completed","outputs":[{"type":"image","mime_type":"image/png","data":")" +
                         base64Encode(pngGris(side, side)) + "\"}]}";
    fake.script("GET", "/interactions/" + id, FakeResponse::json(200, answer));
}

}  // namespace

TEST(GenerarConsola, ChecksBeforeAnythingIsAskedOrSpent) {
    Proveedores p;
    // Every creation is refused: a case that reaches the provider fails with its error.
    p.fake.script("POST", "*", FakeResponse::json(400, R"({"error":{"message":"rechazado"}})"));
    // Most cases stop before an estimate is printed. A ceiling of 0 counts as no ceiling at all.
    // In the last two the price shows the count: two images cost 0.067, about 0.0335 each, so
    // three layers and the background make four, about 0.134, which begins with the 0.13 looked
    // for.
    struct Case {
        std::vector<std::string> args;
        std::string error;     // on standard error
        bool estimate = false; // an estimate line was printed
    } cases[] = {
        {{"imagen", "--prompt", "un faro"}, "--max-costo es obligatorio (en US$): generar con IA cuesta dinero"},
        {{"musica", "--max-costo", "0"}, "--max-costo es obligatorio (en US$)"},
        {{"generar", "--max-costo", "1", "--cantidad", "2"},
         "--cantidad solo está disponible en brenk imagen; para varios videos llama varias veces"},
        {{"imagen", "--max-costo", "1", "--zona", "55,10,30"},
         "--zona lleva cuatro números de 0 a 100: x,y,ancho,alto (porcentaje de la imagen)"},
        {{"imagen", "--max-costo", "1", "--zona", "55,10,x,3"}, "--zona lleva cuatro números"},
        {{"generar", "--max-costo", "1", "--semilla", "12.5"}, "--semilla debe ser un entero"},
        {{"generar", "--max-costo", "1", "--modelo", "lyria-3.5"}, "Lyria 3.5 genera música; usa brenk musica"},
        {{"música", "--max-costo", "1", "--modelo", "nano-banana-3"}, "Nano Banana 3 genera imágenes; usa brenk imagen"},
        {{"imagen", "--max-costo", "1", "--modelo", "no-existe"}, "modelo desconocido: no-existe (mira brenk modelos)"},
        {{"imagen", "--max-costo", "1", "--referencia", "no-esta.png"}, "no existe: no-esta.png"},
        // Three layers and the background at the price of one image each.
        {{"imagen", "--max-costo", "1", "--capas", "la persona; el letrero| el carro"}, "costo estimado: US$ 0.13", true},
        {{"imagen", "--max-costo", "1", "--cantidad", "2"}, "costo estimado: US$ 0.067", true},
    };
    for (const auto& c : cases) {
        // The server keeps the requests of earlier cases, so each case compares with the count at
        // its own start and not with zero.
        size_t before = p.creaciones().size();
        Salida r = brenk(c.args);
        std::string what = join(c.args, " ");
        EXPECT_EQ(r.code, 1) << what;
        EXPECT_TRUE(contains(r.err, c.error)) << what << ": " << r.err;
        // This works both ways: an estimate that should be there must appear, and one printed
        // before a refused argument is a failure.
        EXPECT_EQ(contains(r.err, "costo estimado"), c.estimate) << what << ": " << r.err;
        if (!c.estimate) EXPECT_EQ(p.creaciones().size(), before) << what;
    }
}

TEST(GenerarConsola, AsksTheProviderForTheKindsProportionsAndSizes) {
    Proveedores p;
    // Refusing the creation ends the command early with code 1, and the body it sent stays
    // recorded, which is what these cases look at.
    p.fake.script("POST", "*", FakeResponse::json(400, R"({"error":{"message":"rechazado"}})"));
    // The pieces are matched against compact JSON, so they allow no spaces and need neighbouring
    // keys in the order written. Sizes are brought to one spelling, "2k" to "2K" and "1080P" to
    // "1080p", and --resolucion wins when --tamano is given too: 4k against 2k asks for "4K".
    struct Case {
        std::vector<std::string> args;
        std::string want;  // a piece of the creation's body
    } cases[] = {
        {{"imagen", "--max-costo", "1", "--prompt", "un faro"}, R"("aspect_ratio":"1:1","image_size":"1K")"},
        {{"imagen", "--max-costo", "1", "--prompt", "x", "--tamano", "2k"}, R"("image_size":"2K")"},
        {{"imagen", "--max-costo", "1", "--prompt", "x", "--proporcion", "9:16", "--resolucion", "4k", "--tamano", "2k"},
         R"("aspect_ratio":"9:16","image_size":"4K")"},
        {{"generar", "--max-costo", "5", "--prompt", "x", "--resolucion", "1080P"}, R"("resolution":"1080p")"},
        {{"generar", "--max-costo", "5", "--prompt", "x"}, R"("aspect_ratio":"16:9")"},
        {{"musica", "--max-costo", "1", "--proporcion", "16:9", "--prompt", "un vals"}, R"("response_format":{"type":"audio"})"},
    };
    for (const auto& c : cases) {
        // Starting from an empty list lets the check below demand exactly one creation, which also
        // shows that a refusal is not tried again.
        p.fake.clearRequests();
        Salida r = brenk(c.args);
        std::string what = join(c.args, " ");
        EXPECT_EQ(r.code, 1) << what;
        auto bodies = p.creaciones();
        ASSERT_EQ(bodies.size(), 1u) << what << ": " << r.err;
        std::string body = bodies[0].dump();
        EXPECT_TRUE(contains(body, c.want)) << what << ": " << body;
        // Music has no proportions, so the option is accepted but must not travel to the provider.
        if (c.args[0] == "musica") EXPECT_FALSE(contains(body, "16:9")) << body;
    }
}

// A request's budget: the ceiling of one call is what the request still
// allows, failed jobs spending nothing; the request Claude Code works on
// binds too when the option is left out.
TEST(GenerarConsola, ARequestsBudgetBindsWithTheOptionOrTheAgentsRequest) {
    Proveedores p;
    p.fake.script("POST", "*", FakeResponse::json(400, R"({"error":{"message":"rechazado"}})"));
    NewRequestInput nr;
    nr.kind = "edicion";
    nr.comment = "Un faro al final";
    nr.maxCost = 1.00;
    std::string id = p.t->Requests->Create(Context::background(), nr)->id;
    // The second request differs only in its ceiling of 0, which means that no spending is
    // allowed, not that there is no limit.
    NewRequestInput gratis = nr;
    gratis.maxCost = 0;
    std::string sinPlata = p.t->Requests->Create(Context::background(), gratis)->id;
    // Writes a finished or running job straight into the jobs folder, under the name its key
    // gives, so that money is already spent without calling a provider. The jobs all belong to the
    // first request through id.
    auto job = [&](std::string key, std::string status, double est, double actual) {
        Job j;
        j.key = key;
        j.id = key;
        j.provider = "google";
        j.api = "google";
        j.kind = "image";
        j.status = status;
        j.estCost = est;
        j.actualCost = actual;
        j.requestId = id;
        j.createdAt = Time::now().utc();
        j.owner = "gui";
        EXPECT_TRUE(writeJSONAtomic(pathJoin(p.t->WS.Hidden("generaciones"), key + ".json"), j));
    };
    job("google-a", "succeeded", 0.9, 0.5);  // the actual cost counts
    job("google-b", "processing", 0.1, 0);   // the estimate counts
    job("google-c", "failed", 3, 0);         // nothing

    // The sum is 0.50 actual for the first job, 0.10 estimated for the one still running and 0 for
    // the failed one: 0.60 of 1.00, which leaves 0.40.
    std::string refused =
        "el pedido autoriza US$ 1.00 y ya se gastaron US$ 0.60; --max-costo no puede superar US$ 0.40";
    Salida over = brenk({"imagen", "--max-costo", "0.41", "--pedido", id});
    EXPECT_TRUE(contains(over.err, refused)) << over.err;
    // Exactly what is left is still allowed, here written with a decimal comma. The call then gets
    // as far as its estimate and is refused by the provider, so it spends nothing and the same
    // 0.60 is expected again below.
    Salida fits = brenk({"imagen", "--max-costo", "0,40", "--pedido", id});
    EXPECT_FALSE(contains(fits.err, "el pedido autoriza")) << fits.err;
    EXPECT_TRUE(contains(fits.err, "costo estimado")) << fits.err;

    p.t.sandbox.setEnv("BRENK_REQUEST", id);
    Salida agent = brenk({"imagen", "--max-costo", "0.41"});
    EXPECT_TRUE(contains(agent.err, refused)) << agent.err;
    // The ceiling of 0 has a message of its own, even though the 0.1 asked would also exceed what
    // is left.
    p.t.sandbox.setEnv("BRENK_REQUEST", sinPlata);
    Salida none = brenk({"imagen", "--max-costo", "0.1"});
    EXPECT_TRUE(contains(none.err, "este pedido no autoriza gasto en generación IA")) << none.err;
    p.t.sandbox.setEnv("BRENK_REQUEST", "r-no-esta");
    Salida missing = brenk({"imagen", "--max-costo", "0.1"});
    EXPECT_TRUE(contains(missing.err, "pedido no encontrado: r-no-esta")) << missing.err;
    // --pedido names the request even when the agent's is set.
    Salida named = brenk({"imagen", "--max-costo", "0.41", "--pedido", id});
    EXPECT_TRUE(contains(named.err, refused)) << named.err;
}

TEST(GenerarConsola, AnImageLandsInTheImagesFolderWithItsRow) {
    Proveedores p;
    imagenHecha(p.fake, "img-1", 32);
    Salida r = brenk({"imagen", "--max-costo", "0.5", "--prompt", "un faro de noche", "--semilla", "42"});
    ASSERT_EQ(r.code, 0) << r.err;
    // The line break at the end pins the whole figure; without it, a longer number starting with
    // 0.034 would pass as well.
    EXPECT_TRUE(contains(r.err, "costo estimado: US$ 0.034\n")) << r.err;
    EXPECT_TRUE(contains(r.err, "estado: succeeded\n")) << r.err;
    Json rows = r.json();
    ASSERT_TRUE(rows.is_array()) << r.out;
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0]["estado"], "succeeded");
    EXPECT_EQ(rows[0]["tipo"], "imagen");
    std::string archivo = rows[0]["archivo"].get<std::string>();
    EXPECT_TRUE(hasPrefix(archivo, "Imágenes/")) << archivo;
    EXPECT_TRUE(fileExists(pathJoin(p.t->WS.Root, archivo))) << archivo;
    EXPECT_FALSE(rows[0].contains("error"));
    // The job was asked as the console asks it.
    auto bodies = p.creaciones();
    // Reading the job's state uses GET, so one POST means the image was ordered, and charged,
    // once.
    ASSERT_EQ(bodies.size(), 1u);
    EXPECT_TRUE(contains(bodies[0].dump(), "un faro de noche"));
}

TEST(GenerarConsola, AZoneWrittenWithSpacesIsStoredAsFractions) {
    Proveedores p;
    imagenHecha(p.fake, "img-2", 64);
    std::string foto = makeTestPNG(p.t->WS.Root, 64, 64, "foto.png");
    // The zone is a single argument with spaces after the commas, and the numbers must be read in
    // spite of them. They are percentages stored as fractions: 55 becomes 0.55 and 25 becomes
    // 0.25.
    Salida r = brenk({"imagen", "--max-costo", "0.5", "--prompt", "un sombrero", "--referencia", foto, "--zona",
                      "55, 10, 30, 25"});
    ASSERT_EQ(r.code, 0) << r.err;
    // The job was written by the console process, so this app has to scan the folder before its
    // snapshot can include it.
    p.t->Gen->scan();
    auto jobs = p.t->Gen->Snapshot();
    ASSERT_EQ(jobs.size(), 1u);
    ASSERT_TRUE(jobs[0].region);
    EXPECT_DOUBLE_EQ(jobs[0].region->x, 0.55);
    EXPECT_DOUBLE_EQ(jobs[0].region->y, 0.10);
    EXPECT_DOUBLE_EQ(jobs[0].region->w, 0.30);
    EXPECT_DOUBLE_EQ(jobs[0].region->h, 0.25);
    EXPECT_EQ(jobs[0].refs.size(), 1u);
}

TEST(GenerarConsola, TheEstimateIsThePriceOfTheJob) {
    // Magi 2 has one resolution, 1080p: the estimate prices that one, as the job does.
    Proveedores p;
    p.t.sandbox.setEnv("BRENK_FAST", "1");
    // The creation gives the id as a number, while the later read gives it as text; the command
    // must turn it into the path ending in /1 either way.
    p.fake.script("POST", "/v2/generations", FakeResponse::json(200, R"({"id":1})"));
    p.fake.script("GET", "/v2/generations/1",
                  FakeResponse::json(200, R"({"id":"1","status":"failed","error":{"message":"sin saldo"}})"));
    Salida r = brenk({"generar", "--max-costo", "1", "--modelo", "magi-2", "--prompt", "un río", "--duracion", "4"});
    // The provider took the job and it failed afterwards, so the command ends with 0 and reports
    // the job in its row, unlike a creation refused at once, which gives 1.
    ASSERT_EQ(r.code, 0) << r.err;
    Json rows = r.json();
    ASSERT_TRUE(rows.is_array() && rows.size() == 1) << r.out;
    double price = rows[0]["costoEstimado"].get<double>();
    // For the duration of 4 this comes to 0.08 per unit. The row and the line printed beforehand
    // must agree on it, though no resolution was given.
    EXPECT_DOUBLE_EQ(price, 0.32);
    EXPECT_TRUE(contains(r.err, Sprintf("costo estimado: US$ %.2f\n", price))) << r.err;
    EXPECT_EQ(p.creaciones().size(), 1u);
}

TEST(GenerarConsola, ModelsListsTheCatalogue) {
    Proveedores p;
    Salida r = brenk({"modelos"});
    ASSERT_EQ(r.code, 0) << r.err;
    Json list = r.json();
    ASSERT_TRUE(list.is_array());
    // Only three ids are looked for, one for each kind of generation, so models can be added to
    // the catalogue without touching this test.
    std::set<std::string> ids;
    for (const auto& m : list) ids.insert(m["id"].get<std::string>());
    for (const char* want : {"wan-3.0", "nano-banana-3", "lyria-3.5"}) EXPECT_TRUE(ids.count(want)) << want;
}
