// The AI Film job over real HTTP on loopback: the window's route, the chat
// assistant's film tool, the plan review, film requests held against the job,
// the sample stills drawn by the fixture engine in Debian's Chromium, and
// production through the real narrator, ffmpeg and the fixture renderer.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <future>
#include <latch>
#include <regex>

#include "acciones/planes.h"
#include "agents/claude.h"
#include "base/files.h"
#include "base/strings.h"
#include "base/utf8.h"
#include "chatlink/registro.h"
#include "core/canal_chat.h"
#include "film/cine.h"
#include "film/cine_produccion.h"
#include "film/ensayo_cine.h"
#include "film/films.h"
#include "requests/requests.h"
#include "server/chat.h"
#include "server/cine_chat.h"
#include "server/cine_pedido.h"
#include "server/server.h"
#include "support/conector.h"
#include "support/fakes.h"
#include "support/http_test.h"
#include "support/motor_explainer.h"
#include "support/procs.h"
#include "support/tempapp.h"

using namespace studio;
using namespace studio::testing;
using acciones::Capa;
using acciones::Plan;

namespace {

// A std::string copy, so that it compares directly with the error texts that the helpers return.
const std::string kRevisaCopiaTxt(kRevisaCopia);


// A drawn scene with no narration text, so a film made of such scenes needs no voice. Tests that
// want speech set Texto themselves.
acciones::Escena original(double segundos = 2, std::vector<Capa> capas = {planes::rect()}) {
    acciones::Escena e = planes::escenaOriginal(std::move(capas));
    e.Estilo = "brenk-dimensional";
    e.Texto = "";
    e.Segundos = segundos;
    return e;
}

// Two drawn scenes of 2 s each.
Plan dosEscenas(std::string formato = "16:9") {
    // The plan starts from the shared sample and then has its scenes replaced, so indexes 0 and 1
    // are the valid ones and scene numbers run from 1 to 2.
    Plan p = planes::plan(0);
    p.Formato = std::move(formato);
    p.Escenas = {original(), original()};
    return p;
}

// One running studio for each test: the app, the fixture engine, the connector and the server over
// them. The server uses the app and the engine, so it is declared last and goes first.
struct Cine {
    TempApp t{"gui"};
    MotorDePrueba motor{*t, t.dir + "/motor"};
    ConectorDePrueba conector{t.dir};
    std::unique_ptr<testsupport::LiveServer> srv;

    // The hook changes the services before the server is built from them, which is how tests put
    // their own rehearsal, production or runner in place.
    explicit Cine(const std::function<void(Servicios&)>& ajuste = {}) {
        (void)mkdirAll(t.dir + "/tmp");
        // A temporary folder of its own lets the rehearsal tests count what is left behind. The
        // other variables replace the speech program with a fake, point the voice service at a
        // loopback port and clear any renderer mode inherited from the shell, so the results do
        // not depend on the machine.
        t.sandbox.setEnv("TMPDIR", t.dir + "/tmp");
        t.sandbox.setEnv("BRENK_EDGE_TTS", fakesDir() + "/edge-tts");
        t.sandbox.setEnv("BRENK_VOICEBOX_URL", "http://127.0.0.1:1");
        t.sandbox.setEnv("MOTOR_PLAYWRIGHT", TOLVANE_SOURCE_DIR "/tests/e2e/node_modules/playwright-core");
        t.sandbox.setEnv("MOTOR_MODO", std::nullopt);
        Servicios svc = serviciosDe(*t.app);
        svc.chat.datos = t.home;
        svc.chat.puertoPedido = 1;
        // Runs after the defaults are set, so a test's change wins over them.
        if (ajuste) ajuste(svc);
        srv = std::make_unique<testsupport::LiveServer>(svc);
        // The flag is written under the link's lock because the server is already running. With it
        // false, a new job is refused, as the first route test shows.
        std::lock_guard lk(link().mu);
        link().puerto = true;
    }
    ~Cine() {
        // Ends the server, and with it any production under way, while the app and the engine
        // still exist.
        srv.reset();
    }
    Server& server() { return srv->server(); }
    ChatLink& link() { return *server().chat(); }

    // Writes the chat permission to the test's home and then loads the channel from the link's own
    // file, as a linked assistant would leave it. Until this has run, a new job gets a 409 that
    // asks to connect.
    void conectar() {
        ASSERT_TRUE(GuardarPermisoChat(t.home));
        std::lock_guard lk(link().mu);
        link().canal = leerCanal(link().archivo);
        ASSERT_TRUE(link().canal);
    }
    // Sends the body exactly as given, so a test can post text that the JSON helper below would
    // not make.
    testsupport::HttpAnswer enviar(const std::string& cuerpo) {
        return testsupport::call(srv->port(), {"POST", "/api/ai-film",
                                               {{"X-Token", srv->token()}, {"Content-Type", "application/json"}},
                                               cuerpo});
    }
    testsupport::HttpAnswer post(const Json& cuerpo) { return enviar(encodeJson(cuerpo).value()); }
    // The film tool's answer under the link's lock.
    Response externo(std::string_view op, const Json& plan = nullptr) {
        // Plays the assistant without its connector: the tool's code is called directly and writes
        // to a local response. The lock is taken here, so a caller must not hold it already.
        Response w;
        std::lock_guard lk(link().mu);
        cineExterno(server(), op, plan, w);
        return w;
    }
    // Hands out the shared job itself, which lets a test compare identity or keep it past the
    // server. Its fields can change under a running task, so reads during one go through copia.
    std::shared_ptr<cineChat> job() {
        std::lock_guard lk(link().mu);
        return link().cine;
    }
    // A snapshot taken under the lock. It needs a job to exist, because the pointer is followed
    // without a check.
    cineChat copia() {
        std::lock_guard lk(link().mu);
        return *link().cine;
    }
    // A window job with a proposed plan, in "revisión".
    std::string propuesto(const Plan& p) {
        // The order matters: a proposal is refused until the assistant has consulted, and
        // consulting here needs the job opened before. The id is read at the end because an
        // accepted proposal gives the job a new one.
        conectar();
        auto n = post({{"accion", "nuevo"}});
        EXPECT_EQ(n.status, 200) << n.body;
        EXPECT_EQ(externo("consultar").status(), 200);
        Response w = externo("proponer", toJson(p));
        EXPECT_EQ(w.status(), 200) << w.body();
        return copia().id;
    }
    // The job once its production task has ended.
    cineChat terminado(double segundos = 600) {
        // Waits for one of the two final states. If the time runs out it still returns the job as
        // it stands, so callers also check the state.
        EXPECT_TRUE(waitUntil(
            [&] {
                auto c = copia();
                return c.estado == kCineListo || c.estado == kCineError;
            },
            segundos));
        return copia();
    }
    // Fills only the fields that the brief leaves empty or zero, and returns an empty id if the
    // request cannot be created.
    std::string pedidoPelicula(FilmBrief brief = {}) {
        NewRequestInput in;
        in.kind = "pelicula";
        if (brief.topic.empty()) brief.topic = "La plaza";
        if (brief.aspect.empty()) brief.aspect = "16:9";
        if (brief.name.empty()) brief.name = "Plaza";
        if (brief.duration == 0) brief.duration = 30;
        in.brief = brief;
        auto r = t->Requests->Create(Context::background(), in);
        EXPECT_TRUE(r) << r.error().text();
        return r ? r->id : "";
    }
};

// A body that is not JSON is returned whole, so a failed comparison shows what the server really
// sent.
std::string error(const testsupport::HttpAnswer& a) {
    auto j = parseJson(a.body);
    return j ? j->value("error", "") : a.body;
}
std::string error(const Response& w) {
    auto j = parseJson(w.body());
    return j ? j->value("error", "") : w.body();
}

}  // namespace

TEST(CineVentana, RefusalsOfTheRoute) {
    Cine c;
    auto desconocida = c.post({{"accion", "nuevo"}, {"otra", 1}});
    EXPECT_EQ(desconocida.status, 400);
    EXPECT_EQ(error(desconocida), kRevisaCopiaTxt);
    // The text alone is 800 * 1024 = 819200 bytes and the JSON around it takes the body past that.
    // It gets the same message as the unknown field above.
    auto grande = c.enviar(R"({"accion":"nuevo","pedido":")" + std::string(819200, 'a') + "\"}");
    EXPECT_EQ(grande.status, 400);
    EXPECT_EQ(error(grande), kRevisaCopiaTxt);

    // Nothing is wrong with this body: the missing link is what refuses it. The next cases take
    // the obstacles away one at a time, so each refusal has a single cause.
    auto sinEnlace = c.post({{"accion", "nuevo"}});
    EXPECT_EQ(sinEnlace.status, 409);
    EXPECT_EQ(error(sinEnlace), std::string(kAbreConectar));
    c.conectar();
    {
        std::lock_guard lk(c.link().mu);
        c.link().puerto = false;
    }
    auto otroPuerto = c.post({{"accion", "nuevo"}});
    EXPECT_EQ(otroPuerto.status, 409);
    EXPECT_EQ(error(otroPuerto), std::string(kRevisaPendiente));
    {
        std::lock_guard lk(c.link().mu);
        c.link().puerto = true;
    }
    auto formato = c.post({{"accion", "nuevo"}, {"formato", "4:3"}});
    EXPECT_EQ(formato.status, 400);
    EXPECT_EQ(error(formato), "Elige el formato de la película.");

    // Kept to show that opening a job raises the app's revision. The request text is sent with
    // spaces around it and must come back trimmed.
    int64_t rev = c.t->Rev();
    auto primero = c.post({{"accion", "nuevo"}, {"pedido", "  Una plaza al amanecer  "}, {"formato", "9:16"}});
    ASSERT_EQ(primero.status, 200) << primero.body;
    EXPECT_EQ(parseJson(primero.body)->value("directo", false), true);
    EXPECT_GT(c.t->Rev(), rev);
    cineChat j = c.copia();
    EXPECT_EQ(j.estado, "esperando");
    EXPECT_EQ(j.pedido, "Una plaza al amanecer");
    EXPECT_EQ(j.id.size(), 20u);
    EXPECT_TRUE(c.link().directo);
    // The poll's record, keys in order.
    Json poll = c.link().estadoChat()["cine"];
    // The encoded text is compared, so the order of the keys counts, and so does the absence of
    // others: a job that is still waiting shows no plan, detail or project.
    EXPECT_EQ(encodeJson(poll).value(),
              R"({"formato":"9:16","id":")" + j.id + R"(","estado":"esperando","pedido":"Una plaza al amanecer"})");

    auto segundo = c.post({{"accion", "nuevo"}});
    EXPECT_EQ(segundo.status, 409);
    EXPECT_EQ(error(segundo), "Hay un pedido de AI Film en curso. Termínalo o cancélalo antes de preparar otro.");
    // This id has the right length of 20 but belongs to no job. The refusal leaves the current job
    // alone, and the next line can still discard it by its real id.
    auto viejo = c.post({{"accion", "descartar"}, {"id", "00000000000000000000"}});
    EXPECT_EQ(viejo.status, 409);
    EXPECT_EQ(error(viejo), std::string(kRevisaEstadoCine));
    ASSERT_EQ(c.post({{"accion", "descartar"}, {"id", j.id}}).status, 200);
    EXPECT_EQ(c.job(), nullptr);
    EXPECT_EQ(c.post({{"accion", "nuevo"}}).status, 200);
}

TEST(CineVentana, ProposalsAndProduceChecks) {
    Cine c;
    c.conectar();
    ASSERT_EQ(c.post({{"accion", "nuevo"}, {"formato", "9:16"}}).status, 200);
    // The plan is good and has the right format, so the refusal comes only from not having
    // consulted first.
    Response antes = c.externo("proponer", toJson(dosEscenas("9:16")));
    EXPECT_EQ(antes.status(), 409);
    EXPECT_EQ(error(antes), "Consulta antes y espera la revisión de cualquier propuesta pendiente.");

    Response consulta = c.externo("consultar");
    ASSERT_EQ(consulta.status(), 200);
    Json r = parseJson(consulta.body()).value();
    EXPECT_TRUE(r["base"].is_null());
    EXPECT_EQ(r["preparadas"], Json::array());
    EXPECT_EQ(r["formatoSolicitado"], "9:16");
    // Counts characters and not bytes, since accented letters take two bytes in UTF-8. The bounds
    // keep the instructions from being lost or from growing without notice.
    size_t letras = runeCount(r["instrucciones"].get<std::string>());
    EXPECT_GT(letras, 3000u);
    EXPECT_LT(letras, 4200u);
    EXPECT_TRUE(r.contains("referenciasTecnicas") || r.contains("avisoMotor"));

    // A refused proposal does not use up the consultation: this one and the heavy one below both
    // fail, and the good plan after them is accepted without consulting again.
    Response formato = c.externo("proponer", toJson(dosEscenas("16:9")));
    EXPECT_EQ(formato.status(), 400);
    EXPECT_EQ(error(formato), "El pedido de AI Film requiere el formato 9:16.");

    // A valid plan of about 800 KiB: long keyed layers.
    Plan grande = dosEscenas("9:16");
    // 28 layers of 512 keys make 14336 keys, each with long decimals. The times i / 511 run from 0
    // to 1 with both ends included.
    for (int n = 0; n < 28; n++) {
        Capa capa = planes::rect();
        for (int i = 0; i < 512; i++)
            capa.Claves.push_back({i / 511.0, 10.123456789012345 + i * 0.000123456789, -20.987654321098765});
        grande.Escenas[0].Capas.push_back(capa);
    }
    // Shows that the plan is valid in itself, so only its size can refuse it. The limit is 768 *
    // 1024 = 786432 bytes.
    ASSERT_EQ(planes::validar(grande), "");
    ASSERT_GT(encodeValue(grande)->size(), 786432u);
    Response pesado = c.externo("proponer", toJson(grande));
    EXPECT_EQ(pesado.status(), 400);
    EXPECT_EQ(error(pesado), "El plan y sus piezas superan 768 KiB.");

    // The id from before the proposal. An accepted plan changes it, so a window that still shows
    // the earlier state cannot produce a plan it has not seen.
    std::string id = c.copia().id;
    int64_t rev = c.t->Rev();
    Plan bueno = dosEscenas("9:16");
    bueno.Musica = "nos-galan-1862";
    Response propuesta = c.externo("proponer", toJson(bueno));
    ASSERT_EQ(propuesta.status(), 200) << propuesta.body();
    EXPECT_EQ(parseJson(propuesta.body())->value("estado", ""),
              "Pendiente de aprobación en AI Film. Elige voz y pulsa Crear y renderizar en Tolvane.");
    cineChat j = c.copia();
    EXPECT_NE(j.id, id);
    EXPECT_EQ(j.estado, "revisión");
    EXPECT_EQ(j.plan->Musica, "") << "a job without a base loses the score";
    EXPECT_GT(c.t->Rev(), rev);

    auto viejo = c.post({{"accion", "producir"}, {"id", id}, {"voz", "sin"}, {"plan", toJson(bueno)}});
    EXPECT_EQ(viejo.status, 409);
    EXPECT_EQ(error(viejo), std::string(kRevisaEstadoCine));
    // With the current id this action is still refused, and with another text than the old id
    // gets, so the two checks can be told apart.
    auto otro = c.post({{"accion", "rodar"}, {"id", j.id}});
    EXPECT_EQ(otro.status, 409);
    EXPECT_EQ(error(otro), std::string(kFrasesCambiaron));
    auto voz = c.post({{"accion", "producir"}, {"id", j.id}, {"voz", "voicebox"}, {"plan", toJson(bueno)}});
    EXPECT_EQ(voz.status, 400);
    EXPECT_EQ(error(voz), "Elige una voz y confirma si quieres enviar el texto por internet.");
    EXPECT_EQ(c.externo("estado").status(), 200);
    // The default is true, so a missing mp4 key fails here just as a wrong value would.
    EXPECT_EQ(parseJson(c.externo("estado").body())->value("mp4", true), false);
    EXPECT_EQ(error(c.externo("borrar")), "Operación no disponible.");
}

TEST(CineVentana, Voices) {
    // Online voices need the consent flag as well as a well-formed name: a language of two or
    // three small letters, a region in capitals, and a name made only of letters before "Neural".
    // Local voices hold without the flag. The bare word "voicebox" is refused, but "voicebox:"
    // with nothing after it is accepted.
    struct Caso {
        std::string voz;
        bool enLinea;
        bool vale;
    } casos[] = {
        {"sin", false, true},
        {"local-es", false, true},
        {"voicebox", false, false},
        {"voicebox:", false, true},
        {"chatterbox:Ana", false, true},
        {"es-VE-SebastianNeural", false, false},
        {"es-VE-SebastianNeural", true, true},
        {"spa-MX-DaliaNeural", true, true},
        {"es-ve-SebastianNeural", true, false},
        {"es-VE-Neural", true, false},
        {"es-VE-Sebastian1Neural", true, false},
        {"", true, false},
    };
    for (const auto& k : casos) EXPECT_EQ(vozCineValida(k.voz, k.enLinea), k.vale) << k.voz << " " << k.enLinea;
}

TEST(CineRevision, BaseReviewAndPieces) {
    // These checks work on a job object alone, with no server or lock. Without a base there is
    // nothing to vary, so even empty arguments are refused.
    cineChat sinBase;
    auto v = sinBase.revisarArte("variar", Json::object());
    ASSERT_FALSE(v);
    EXPECT_EQ(v.error().text(), "Consulta una película base antes de revisarla.");

    cineChat j;
    Plan base = dosEscenas();
    base.Piezas.push_back({"mano", {planes::rect()}});
    j.base = base;
    const std::string kNumero = "Indica el número de la escena que quieres revisar.";
    // A number in text, a fraction, zero, one past the two scenes and null all get the same
    // message, so no value is rounded or converted into a scene.
    for (Json n : {Json("2"), Json(2.5), Json(0), Json(3), Json(nullptr)}) {
        auto r = j.revisarArte("detalle", Json{{"numero", n}});
        ASSERT_FALSE(r) << n;
        EXPECT_EQ(r.error().text(), kNumero) << n;
    }
    auto pieza = j.revisarArte("detalle", Json{{"dibujo", "mano"}});
    ASSERT_TRUE(pieza) << pieza.error().text();
    EXPECT_NE(pieza->contenido.at(0)["text"].get<std::string>().find("\"mano\""), std::string::npos);
    EXPECT_EQ(j.revisarArte("detalle", Json{{"dibujo", "pie"}}).error().text(), "Esa pieza no existe en la película.");

    // One unknown field is enough to refuse the drawing, so a misspelled field is reported and not
    // silently dropped.
    Json toma = toJson(original(3));
    toma["extra"] = 1;
    auto extra = j.revisarArte("variar", Json{{"numero", 2}, {"toma", toma}});
    ASSERT_FALSE(extra);
    EXPECT_TRUE(hasPrefix(extra.error().text(), "Revisa los campos del dibujo. ")) << extra.error().text();
    // Scenes count from 1, so number 2 changes index 1. The changed plan comes back in the answer.
    auto variada = j.revisarArte("variar", Json{{"numero", 2}, {"toma", toJson(original(3))}});
    ASSERT_TRUE(variada) << variada.error().text();
    EXPECT_EQ(variada->plan->Escenas[1].Segundos, 3);

    // Preparing: a known id is replaced in place, a new one appended.
    auto prep = j.preparar(toJson(acciones::Pieza{"mano", {planes::rect(10, 10)}}));
    // The base already has a piece called "mano", and preparing it again leaves one piece and not
    // two. Once "pie" joins there are two, and the varied plan below also has two. The width of 10
    // shows that the newer drawing is the one kept.
    ASSERT_TRUE(prep) << prep.error().text();
    EXPECT_EQ(parseJson(prep->at(0)["text"].get<std::string>()).value(), (Json{{"preparada", "mano"}, {"total", 1}}));
    ASSERT_TRUE(j.preparar(toJson(acciones::Pieza{"pie", {planes::rect()}})));
    ASSERT_EQ(j.piezas->size(), 2u);
    EXPECT_EQ(j.piezas->at(0).Capas[0].Ancho, 10);
    auto conPiezas = j.revisarArte("variar", Json::object());
    ASSERT_TRUE(conPiezas);
    EXPECT_EQ(conPiezas->plan->Piezas.size(), 2u);

    // 161 pieces: the count's message, and nothing stored.
    for (int i = 0; i < 158; i++) ASSERT_TRUE(j.preparar(toJson(acciones::Pieza{"p" + std::to_string(i), {planes::rect()}})));
    // The two pieces from before and 158 more reach the limit exactly, so the next new id is the
    // first one refused.
    ASSERT_EQ(j.piezas->size(), 160u);
    auto demasiadas = j.preparar(toJson(acciones::Pieza{"ultima", {planes::rect()}}));
    ASSERT_FALSE(demasiadas);
    EXPECT_EQ(demasiadas.error().text(), "Máximo 160 piezas.");
    EXPECT_EQ(j.piezas->size(), 160u);
}

TEST(CineRevision, PlanBaseOfAnEarlierFilm) {
    TempApp t{"gui"};
    std::string agentes = t->WS.Folder("claude");
    std::string id = "AI-Film-0123456789abcdef";
    std::string dir = agentes + "/" + id;
    ASSERT_TRUE(mkdirAll(dir));
    Plan p = dosEscenas();
    // Each label is added last, which is why the checks below read it with back(). The labels file
    // is later matched to these two in scene order.
    p.Escenas[0].Capas.push_back(planes::rotulo("Hola"));
    p.Escenas[1].Capas.push_back(planes::rotulo("Adiós"));
    ASSERT_TRUE(writeFile(dir + "/plan.json", encodeValue(p).value()));

    // The id has to be the prefix and 16 small hexadecimal digits. The cases are a short one, one
    // in capitals, one that climbs out of the folder, and a well-formed one with no folder. They
    // share one message, so the answer does not tell a bad name from a missing film.
    for (const std::string& malo : std::vector<std::string>{"AI-Film-xyz", "AI-Film-0123456789ABCDEF", "../" + id, "AI-Film-ffffffffffffffff"}) {
        auto r = planBase(agentes, malo);
        ASSERT_FALSE(r) << malo;
        EXPECT_EQ(r.error().text(), kRevisaCopiaTxt) << malo;
    }
    // One text for two labels is refused instead of being applied in part. With two texts, "Buenos
    // días" replaces "Hola" in the first scene and "Hasta luego" replaces "Adiós" in the second.
    ASSERT_TRUE(writeFile(dir + "/rotulos.json", R"(["Hola"])"));
    EXPECT_EQ(planBase(agentes, id).error().text(), "Revisa los rótulos de la película.");
    ASSERT_TRUE(writeFile(dir + "/rotulos.json", R"(["Buenos días","Hasta luego"])"));
    auto bueno = planBase(agentes, id);
    ASSERT_TRUE(bueno) << bueno.error().text();
    EXPECT_EQ(bueno->Escenas[0].Capas.back().Texto, "Buenos días");
    EXPECT_EQ(bueno->Escenas[1].Capas.back().Texto, "Hasta luego");

    // A plan.json reached through a link is refused.
    std::string enlazada = "AI-Film-00000000000000aa";
    // The link leads to a plan that has just been read without trouble, so the link itself is the
    // only reason to refuse.
    ASSERT_TRUE(mkdirAll(agentes + "/" + enlazada));
    ASSERT_EQ(::symlink((dir + "/plan.json").c_str(), (agentes + "/" + enlazada + "/plan.json").c_str()), 0);
    EXPECT_EQ(planBase(agentes, enlazada).error().text(), kRevisaCopiaTxt);
    // This is valid JSON but not a plan, and it has a message of its own, apart from the one for a
    // bad or missing film.
    ASSERT_TRUE(writeFile(dir + "/plan.json", "{}"));
    EXPECT_EQ(planBase(agentes, id).error().text(), "No se pudo leer el guion original.");
}

TEST(CineEnsayo, MomentsAndRefusals) {
    // The stills fall at 12, 50 and 88 percent of the scene: for 5 s that is 0.6, 2.5 and 4.4. The
    // times are text with the full precision of a double, so 7.5 s gives 0.8999999999999999, and a
    // whole number such as 5 has no decimals.
    EXPECT_EQ(momentosEnsayo(5), (std::vector<std::string>{"0.6", "2.5", "4.4"}));
    EXPECT_EQ(momentosEnsayo(7.5), (std::vector<std::string>{"0.8999999999999999", "3.75", "6.6"}));
    EXPECT_EQ(momentosEnsayo(10), (std::vector<std::string>{"1.2", "5", "8.8"}));

    TempApp t{"gui"};
    MotorDePrueba motor{*t, t.dir + "/motor"};
    Plan p = dosEscenas();
    // The plan has two scenes, so 3 is past the end and 0 is before the start. Both get the same
    // message.
    EXPECT_EQ(ensayarPlano(*t, *t->Explainer, Context::background(), p, 3).error().text(),
              "Elige el número de escena desde 1.");
    EXPECT_EQ(ensayarPlano(*t, *t->Explainer, Context::background(), p, 0).error().text(),
              "Elige el número de escena desde 1.");
    // A catalogue scene has no drawing of its own to rehearse, so a valid number is not enough.
    p.Escenas[1] = planes::escenaCatalogo(3);
    EXPECT_EQ(ensayarPlano(*t, *t->Explainer, Context::background(), p, 2).error().text(),
              "Ensaya una escena de imagen original.");
}

namespace {

// The rehearsal folders left in the test's temporary folder.
std::vector<std::string> ensayosQuedan(const std::string& tmp) {
    std::vector<std::string> out;
    std::error_code ec;
    // The error code keeps a missing folder from throwing: the loop then runs zero times and the
    // list is empty.
    for (const auto& e : std::filesystem::directory_iterator(tmp, ec))
        if (hasPrefix(e.path().filename().string(), "brenk-ensayo-")) out.push_back(e.path());
    return out;
}

}  // namespace

TEST(CineEnsayo, ThreeStillsAndAHangingRenderer) {
    Cine c;
    Plan p = dosEscenas();
    p.Formato = "1:1";
    // With 5 s the three moments are the round values checked below.
    p.Escenas[0].Segundos = 5;
    auto r = ensayarPlano(*c.t, *c.t->Explainer, Context::background(), p, 1);
    ASSERT_TRUE(r) << r.error().text();
    // One text item with the summary comes first, then one image for each moment.
    ASSERT_EQ(r->size(), 4u);
    Json resumen = parseJson(r->at(0)["text"].get<std::string>()).value();
    EXPECT_EQ(resumen["escena"], 1);
    EXPECT_EQ(resumen["segundos"], (Json{"0.6", "2.5", "4.4"}));
    EXPECT_FALSE(resumen["tecnica"].get<std::string>().empty());
    for (size_t i = 1; i < 4; i++) {
        EXPECT_EQ(r->at(i)["type"], "image");
        EXPECT_EQ(r->at(i)["mimeType"], "image/jpeg");
        // The bytes ff d8 ff, which open a JPEG, are "/9j/" in base64.
        EXPECT_TRUE(hasPrefix(r->at(i)["data"].get<std::string>(), "/9j/")) << "a JPEG's first bytes";
    }
    EXPECT_TRUE(ensayosQuedan(c.t.dir + "/tmp").empty());

    // Changed while the server runs, which works because the mode is read from the environment of
    // the renderer started next. The last argument of the call shortens the limit, so the hang
    // ends soon. The folder has to be removed on this road as well.
    c.t.sandbox.setEnv("MOTOR_MODO", "cuelga");
    auto colgado = ensayarPlano(*c.t, *c.t->Explainer, Context::background(), p, 1, 2);
    ASSERT_FALSE(colgado);
    EXPECT_EQ(colgado.error().text(), "No se pudo ensayar. Revisa Node, Edge o Chrome, WebGL y el dibujo de la escena.");
    EXPECT_TRUE(ensayosQuedan(c.t.dir + "/tmp").empty());
}

TEST(CineMuestras, OneAtATimeAndTheStoryboardScene) {
    // The first latch tells the test that a rehearsal has begun, and the second keeps that
    // rehearsal waiting until the test lets it go. Together they fix the overlap of the two
    // requests without any sleep.
    std::latch dentro{1}, seguir{1};
    std::atomic<int> llamadas{0};
    Cine c([&](Servicios& svc) {
        auto real = svc.cine.ensayar;
        svc.cine.ensayar = [&, real](const Context& ctx, const Plan& plan, int n) {
            // Only the first rehearsal waits. The same request goes on to a second scene, and that
            // call passes straight through.
            if (llamadas++ == 0) {
                dentro.count_down();
                seguir.wait();
            }
            return real(ctx, plan, n);
        };
    });
    Plan p = dosEscenas();
    // The third scene has two stick figures, the second has one and the first has none, so the
    // extra scene to sample is clearly the third.
    p.Escenas.push_back(original(2, {planes::figura(), planes::figura()}));
    p.Escenas[1].Capas.push_back(planes::figura());
    std::string id = c.propuesto(p);
    {
        std::lock_guard lk(c.link().mu);
        // Set by hand, since the proposal made here does not mark the job as a storyboard.
        c.link().cine->storyboard = true;
    }
    auto sinMuestras = c.post({{"accion", "producir"}, {"id", id}, {"voz", "sin"}, {"plan", toJson(p)}});
    EXPECT_EQ(sinMuestras.status, 409) << "a storyboard is shown before production";
    EXPECT_EQ(error(sinMuestras), std::string(kFrasesCambiaron));

    auto primera = std::async(std::launch::async, [&] { return c.post({{"accion", "muestras"}, {"id", id}}); });
    // Without this wait the second request could arrive first and become the one that is held. Its
    // answer has to come back while the first is still inside, so the route may not make it queue
    // behind the rehearsal.
    dentro.wait();
    auto segunda = c.post({{"accion", "muestras"}, {"id", id}});
    EXPECT_EQ(segunda.status, 409);
    EXPECT_EQ(error(segunda), std::string(kTerminaPrimero));
    // Has to come before get(), which would otherwise wait for a rehearsal that nobody releases.
    seguir.count_down();
    auto r = primera.get();
    ASSERT_EQ(r.status, 200) << r.body;
    Json items = parseJson(r.body).value();
    // Two scenes of one summary and three images each make 8 items, so the summaries stand at 0
    // and 4.
    ASSERT_EQ(items.size(), 8u) << "scene 1 and scene 3, which has the most stick figures";
    EXPECT_EQ(parseJson(items[0]["text"].get<std::string>())->value("escena", 0), 1);
    EXPECT_EQ(parseJson(items[4]["text"].get<std::string>())->value("escena", 0), 3);
    EXPECT_TRUE(c.copia().vistas);
    EXPECT_FALSE(c.copia().ensayando);
}

TEST(CinePedidos, RequestTextStyleAndStates) {
    // The style is the word in parentheses or, without them, the trimmed text itself. Anything
    // with a space inside gives an empty style and not a guess.
    EXPECT_EQ(estiloPedido("Mi estilo (vox-halftone)"), "vox-halftone");
    EXPECT_EQ(estiloPedido("  brenk-dimensional "), "brenk-dimensional");
    EXPECT_EQ(estiloPedido("Mi estilo (vox halftone)"), "");
    EXPECT_EQ(estiloPedido("Mi estilo"), "");

    WorkRequest req;
    req.id = "p1";
    req.kind = "pelicula";
    req.maxCost = 2.5;
    req.brief = FilmBrief{};
    req.brief->aspect = "9:16";
    req.brief->style = "Mi estilo (vox-halftone)";
    req.status = "pendiente";
    // With no messages the list is an empty array and not null.
    EXPECT_EQ(parseJson(textoPedido(req))->at("indicaciones"), Json::array());
    // Only the messages from "tú" become instructions, in their order. The one from the assistant
    // in the middle is left out.
    req.messages = {{Time::now(), "tú", "Más lento"}, {Time::now(), "Claude Code", "Hecho"}, {Time::now(), "tú", "Sin música"}};
    std::string texto = textoPedido(req);
    EXPECT_TRUE(hasPrefix(texto, R"({"indicaciones":["Más lento","Sin música"],"maxCost":2.5,"pedidoId":"p1","pelicula":{)"))
        << texto;
    auto job = cineDePedido(req);
    ASSERT_TRUE(job);
    EXPECT_EQ(job->estilo, "vox-halftone");
    EXPECT_EQ(job->formato, "9:16");
    EXPECT_EQ(job->estado, "esperando");
    for (std::string st : {"en_curso", "hecho", "cancelado"}) {
        req.status = st;
        EXPECT_EQ(cineDePedido(req).error().text(), "El pedido está en curso o cerrado.") << st;
    }
    req.status = "error";
    req.running = true;
    EXPECT_EQ(cineDePedido(req).error().text(), "El pedido está en curso o cerrado.");
    // The request is still marked as running, yet the message is about its kind, so the kind is
    // checked first.
    req.kind = "edicion";
    EXPECT_EQ(cineDePedido(req).error().text(), "Elige un pedido de película.");
}

TEST(CinePedidos, AJobHoldsItsRequest) {
    Cine c;
    std::string id = c.pedidoPelicula();
    auto mensaje = [&](const std::string& pid) {
        return testsupport::call(c.srv->port(), {"POST", "/api/requests/" + pid + "/message",
                                                 {{"X-Token", c.srv->token()}, {"Content-Type", "application/json"}},
                                                 R"({"text":"Más rápido"})"});
    };
    // The assistant is not linked yet and the message is still about the id, so the id is checked
    // before the link. The refusals here leave no job behind.
    auto invalido = c.post({{"accion", "pedido"}, {"id", "a/b"}});
    EXPECT_EQ(invalido.status, 409);
    EXPECT_EQ(error(invalido), "Pedido inválido.");
    auto sinEnlace = c.post({{"accion", "pedido"}, {"id", id}});
    EXPECT_EQ(error(sinEnlace), std::string(kAbreConectar));
    auto codex = c.post({{"accion", "codex"}, {"id", id}});
    EXPECT_EQ(codex.status, 409);
    EXPECT_EQ(error(codex), std::string(kSinCodex));
    EXPECT_EQ(c.job(), nullptr);

    c.conectar();
    ASSERT_EQ(c.post({{"accion", "pedido"}, {"id", id}}).status, 200);
    auto primero = c.job();
    ASSERT_TRUE(primero);
    EXPECT_EQ(primero->pedidoId, id);
    ASSERT_EQ(c.post({{"accion", "pedido"}, {"id", id}}).status, 200);
    // Compares pointers, not contents: a rebuilt job with equal fields would have lost the
    // assistant's progress.
    EXPECT_EQ(c.job(), primero) << "opening it again keeps the first job";

    auto retenido = mensaje(id);
    EXPECT_EQ(retenido.status, 409);
    EXPECT_EQ(error(retenido), std::string(kPedidoAbierto));
    auto parar = testsupport::call(c.srv->port(), {"POST", "/api/requests/" + id + "/stop",
                                                   {{"X-Token", c.srv->token()}, {"Content-Type", "application/json"}},
                                                   "{}"});
    // Nothing is running, so the stop may fail for a reason of its own. What must not appear is
    // the message of a held request.
    EXPECT_NE(error(parar), std::string(kPedidoAbierto)) << "stopping is never held";
    std::string otro = c.pedidoPelicula();
    EXPECT_EQ(mensaje(otro).status, 200) << "another request is not held";

    {
        // Sets the final state by hand to spare a whole production. The hold depends on the job's
        // state, not on the job being gone.
        std::lock_guard lk(c.link().mu);
        c.link().cine->estado = std::string(kCineListo);
    }
    EXPECT_EQ(mensaje(id).status, 200) << "a finished job holds nothing";
}

TEST(CinePedidos, AClaudeRunMakesTheJobStale) {
    // The runner is created inside the hook because the server takes its services when it is
    // built. The fake program is put on the path afterwards, before anything runs it.
    Cine c([](Servicios& svc) {
        App* app = static_cast<App*>(svc.core);
        instalarClaude(*app);
        svc.runner = app->Claude.get();
    });
    fakesOnPath(c.t.sandbox, {"claude"});
    c.t.sandbox.setEnv("FAKE_CLAUDE_MODE", "done");
    c.t.sandbox.setEnv("FAKE_CLAUDE_LOG", c.t.sandbox.sub("claude-log.jsonl"));
    std::string id = c.pedidoPelicula();
    c.conectar();
    ASSERT_EQ(c.post({{"accion", "pedido"}, {"id", id}}).status, 200);
    ASSERT_EQ(c.externo("consultar").status(), 200);
    Plan p = dosEscenas();
    ASSERT_EQ(c.externo("proponer", toJson(p)).status(), 200);
    std::string jobId = c.copia().id;
    // Claude Code runs on the request (started by the agent's own road, not a held route).
    ASSERT_TRUE(c.t->Claude->Run(id));
    // Waits for the run to end, so that the refusal below comes from the request having changed
    // and not from a run still in progress. The id and the plan sent are the ones proposed.
    ASSERT_TRUE(waitUntil([&] { return !c.t->Claude->IsRunning(id); }, 120));
    auto producir = c.post({{"accion", "producir"}, {"id", jobId}, {"voz", "sin"}, {"plan", toJson(p)}});
    EXPECT_EQ(producir.status, 409);
    EXPECT_EQ(error(producir), std::string(kFrasesCambiaron));
}

namespace {

// The activity entries of a request, as kind and text.
std::vector<std::pair<std::string, std::string>> actividad(Cine& c, const std::string& id) {
    std::vector<std::pair<std::string, std::string>> out;
    // Starting from 0 returns the request's activity from its beginning, so a test can compare the
    // full list in order.
    for (const auto& a : c.t->Requests->ActivitySince(id, 0).entries) out.emplace_back(a.kind, a.text);
    return out;
}

// A film request's job, proposed by the assistant and seen, then produced.
std::string producirPedido(Cine& c, const std::string& pid, const Plan& p, const std::string& voz, bool codex) {
    c.conectar();
    EXPECT_EQ(c.post({{"accion", "pedido"}, {"id", pid}}).status, 200);
    EXPECT_EQ(c.externo("consultar").status(), 200);
    Response w = c.externo("proponer", toJson(p));
    EXPECT_EQ(w.status(), 200) << w.body();
    std::string id;
    {
        std::lock_guard lk(c.link().mu);
        // Set directly on the job, because the route refuses the codex action in this setup. The
        // id is read under the same lock, after the proposal has changed it.
        c.link().cine->codex = codex;
        id = c.link().cine->id;
    }
    auto r = c.post({{"accion", "producir"}, {"id", id}, {"voz", voz}, {"plan", toJson(p)}});
    EXPECT_EQ(r.status, 200) << r.body;
    return id;
}

}  // namespace

TEST(CineProduccion, AVerifiedFilmClosesItsRequest) {
    Cine c;
    std::string pid = c.pedidoPelicula();
    producirPedido(c, pid, dosEscenas(), "sin", true);
    cineChat fin = c.terminado();
    ASSERT_EQ(fin.estado, "listo") << fin.detalle;
    // The length is matched by pattern, as the encoder may not land exactly on the 4 s of the two
    // scenes.
    EXPECT_TRUE(std::regex_match(fin.detalle, std::regex(R"(MP4 verificado en Generados IA · \d+\.\d s)"))) << fin.detalle;
    EXPECT_TRUE(hasPrefix(fin.proyecto, "AI-Film-"));
    // The whole list is compared, so an extra, missing or misplaced step fails. The last entry
    // carries the same text as the job's detail.
    auto pasos = actividad(c, pid);
    std::vector<std::pair<std::string, std::string>> esperados = {{"tool", "Preparando escena 1 de 2"},
                                                                  {"tool", "Preparando escena 2 de 2"},
                                                                  {"tool", "Creando el MP4…"},
                                                                  {"result", fin.detalle}};
    EXPECT_EQ(pasos, esperados);
    WorkRequest req = *c.t->Requests->Load(pid);
    EXPECT_EQ(req.status, "hecho");
    // The request closes with the film's folder name and a result that joins the detail and that
    // name. The closing message is signed "Codex" because the job was marked so.
    EXPECT_EQ(req.filmId, fin.proyecto);
    EXPECT_EQ(req.result, fin.detalle + " · " + fin.proyecto);
    ASSERT_FALSE(req.messages.empty());
    EXPECT_EQ(req.messages.back().from, "Codex");
    EXPECT_EQ(req.messages.back().text, req.result);
}

TEST(CineProduccion, ARequestEditedMeanwhileStaysOpen) {
    // The request changes once production has started.
    std::string pid;
    // The name is captured by reference because the request can only be created once the app
    // exists. It is filled in before any production starts, and it is declared first so that it
    // outlives the server.
    Cine c([&pid](Servicios& svc) {
        auto real = svc.cine.producir;
        Requests* rq = svc.requests;
        // The message is added after the route has accepted the production and before the real
        // work begins, so the change falls between the two.
        svc.cine.producir = [&pid, real, rq](Server& s, std::shared_ptr<cineChat> job, std::string voz) {
            (void)rq->AddMessage(pid, "Claude Code", "Un cambio mientras tanto");
            real(s, std::move(job), std::move(voz));
        };
    });
    pid = c.pedidoPelicula();
    Plan p = dosEscenas();
    // These scenes have narration, which the local voice needs: with silent scenes production
    // would stop at the voice.
    p.Escenas[0].Texto = "Una caja entra.";
    p.Escenas[1].Texto = "La caja sale.";
    producirPedido(c, pid, p, "local-es", false);
    cineChat fin = c.terminado();
    ASSERT_EQ(fin.estado, "listo") << fin.detalle;
    EXPECT_TRUE(hasSuffix(fin.detalle, " · El pedido cambió. Se conservó la nueva película sin cerrar el pedido."))
        << fin.detalle;
    WorkRequest req = *c.t->Requests->Load(pid);
    // The film is finished and kept, but the request does not take its name, so the new message
    // still waits for an answer.
    EXPECT_NE(req.status, "hecho");
    EXPECT_EQ(req.filmId, "");
}

TEST(CineProduccion, RenderFailures) {
    // The hanging renderer meets a shortened limit; a voice for scenes that
    // say nothing stops before any film is made, with production's own text.
    struct Caso {
        // An empty mode leaves the renderer as the constructor set it. Only the hanging case has a
        // limit of its own, 15; the others keep the normal one, since they end by themselves.
        const char* modo;
        double limite;
        std::string voz;
        std::string detalle;
    } casos[] = {
        {"sinmp4", kLimiteProduccion, "sin", "El render se detuvo. Revisa el registro en AI Film."},
        {"cuelga", 15, "sin", "No se pudo confirmar el MP4. Revisa el registro de la película."},
        {"", kLimiteProduccion, "local-es", "Elige Sin voz para una película sin frases."},
    };
    for (const auto& k : casos) {
        Cine c([&k](Servicios& svc) {
            App* app = static_cast<App*>(svc.core);
            double limite = k.limite;
            svc.cine.producir = [app, limite](Server& s, std::shared_ptr<cineChat> job, std::string voz) {
                // Builds the production again with the case's limit and otherwise the app's own
                // narrator and films, so everything but the waiting time is the real road.
                producirCine(s, ProduccionCine{app, &app->Narrador, app->Films.get(), limite}, std::move(job),
                             std::move(voz));
            };
        });
        if (*k.modo) c.t.sandbox.setEnv("MOTOR_MODO", k.modo);
        c.propuesto(dosEscenas());
        std::string id = c.copia().id;
        ASSERT_EQ(c.post({{"accion", "producir"}, {"id", id}, {"voz", k.voz}, {"plan", toJson(dosEscenas())}}).status,
                  200);
        cineChat fin = c.terminado();
        EXPECT_EQ(fin.estado, "error") << k.modo;
        EXPECT_EQ(fin.detalle, k.detalle) << k.modo;
        EXPECT_TRUE(c.job()) << "the job keeps its plan for another try";
        EXPECT_TRUE(c.copia().plan);
        // The voice is refused before a film folder exists, so this case has no render to look at.
        if (!*k.modo) {
            EXPECT_EQ(fin.proyecto, "");
            continue;
        }
        ASSERT_FALSE(fin.proyecto.empty());
        // Nothing of the render runs on, and no MP4 lands behind the job.
        std::string folder = c.t->WS.Folder("claude") + "/" + fin.proyecto;
        // The job can report its error a moment before the renderer has gone, so the state and the
        // processes are polled. The output is read last, when nothing is left that could still
        // write an MP4.
        EXPECT_TRUE(waitUntil([&] { return !c.t->Films->renderState(fin.proyecto)->running; }, 30)) << k.modo;
        EXPECT_TRUE(waitUntil([&] { return processesIn(folder).empty(); }, 30)) << k.modo;
        EXPECT_EQ(c.t->Films->renderState(fin.proyecto)->output, "") << k.modo;
    }
}

TEST(CineProduccion, TheServerEndsAProductionUnderWayBeforeItGoes) {
    // The fixture renderer hangs: production waits on the render until the
    // server that runs it goes.
    Cine c;
    c.t.sandbox.setEnv("MOTOR_MODO", "cuelga");
    c.propuesto(dosEscenas());
    // A shared hold on the job. After the server is gone the link can no longer be asked for it,
    // and the final checks read it from here.
    std::shared_ptr<cineChat> job = c.job();
    ASSERT_EQ(c.post({{"accion", "producir"}, {"id", job->id}, {"voz", "sin"}, {"plan", toJson(dosEscenas())}}).status,
              200);
    std::string film, folder;
    ASSERT_TRUE(waitUntil(
        [&] {
            cineChat now = c.copia();
            // The state can change before the film's name is known, so both are needed. The wait
            // also asks for a live process in the folder, otherwise the server could go before
            // there was any render to stop.
            if (now.estado != kCineRenderizando || now.proyecto.empty()) return false;
            film = now.proyecto;
            folder = c.t->WS.Folder("claude") + "/" + film;
            return !processesIn(folder).empty();
        },
        600));

    // Returns only after the production task has ended, which is why the job can be read below
    // without the lock.
    c.srv.reset();
    // The production's task ended within the server's destructor: it stopped
    // the render and said so on the job, and it reaches nothing of the server
    // now gone.
    EXPECT_EQ(job->estado, kCineError);
    // The same text as when the limit runs out: a stopped wait and an expired one both leave the
    // MP4 unconfirmed.
    EXPECT_EQ(job->detalle, "No se pudo confirmar el MP4. Revisa el registro de la película.");
    EXPECT_TRUE(waitUntil([&] { return processesIn(folder).empty(); }, 30));
    EXPECT_TRUE(waitUntil([&] { return !c.t->Films->renderState(film)->running; }, 30));
    EXPECT_EQ(c.t->Films->renderState(film)->output, "");
}
