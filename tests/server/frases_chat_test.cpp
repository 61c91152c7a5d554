// The sample films' phrases through the link, over real HTTP on loopback: the
// code mode of POST /enlace/frases as the chat connector sends it, and the
// window's POST /api/ravidor (the permission, manual mode's copy and paste,
// a proposal applied, undone and discarded). The server is made in process
// for the edition under test; its clock is a fake set to the wall time.
#include <gtest/gtest.h>
#include <unistd.h>

#include <ctime>
#include <future>
#include <thread>

#include "base/filepath.h"
#include "base/files.h"
#include "chatlink/registro.h"
#include "server/chat.h"
#include "support/conector.h"
#include "support/fake_clock.h"
#include "support/http_test.h"
#include "support/tempapp.h"

using namespace studio;
using namespace studio::testing;
using testsupport::Call;
using testsupport::HttpAnswer;

namespace {

// The tests compare these texts whole against the "error" field of an answer, so a change of
// wording on the server has to be made here too.
const std::string kCambiaron = "Las frases cambiaron. Revisa la película y vuelve a compartirla.";
const std::string kRevisa = "Revisa la copia de Vi redoziv er uza duzudad y sus frases.";
const std::string kInvalida = "Solicitud inválida.";
const std::string kAutoriza = "Pide al usuario que autorice la prueba en Tolvane y copie la conexión nueva.";

// 13 rows: the phrases start every 1.5 s from 0.5 s; row 13 marks the end.
Json filas() {
    // Row n starts at 0.5 + 1.5 * (n - 1), so row 3 starts at 3.5 and row 12 at 17. Row 1 alone
    // carries an emphasis, and tests below count on these exact values.
    Json rows = Json::array();
    for (int n = 1; n <= 12; n++)
        rows.push_back(Json::array({0.5 + 1.5 * (n - 1), "Frase " + std::to_string(n), n == 1 ? "naranja" : ""}));
    rows.push_back(Json::array({23.5, "", ""}));
    return rows;
}

// Member order matters: the connector is built from the directory of t, and the server is given a
// pointer to reloj, so srv comes last. Each test builds its own Frases and so starts with no
// permission and two fresh films.
struct Frases {
    TempApp t{"gui"};
    FakeClock reloj{double(std::time(nullptr))};
    // The default edition offers the link only with the connector beside the program.
    ConectorDePrueba conector{t.dir};
    std::unique_ptr<testsupport::LiveServer> srv;

    // Both films are on disk before the server starts. The edition name picks which routes exist,
    // and the first test passes another one to check that the code route is absent there.
    explicit Frases(const char* edicion = "ravidor") {
        muestra("Brenk-Plaza");
        muestra("Brenk-Dimensional");
        Servicios svc = serviciosDe(*t.app);
        svc.chat.datos = t.home;
        svc.chat.puertoPedido = 1;
        svc.chat.reloj = &reloj;
        svc.chat.edicion = findEdition(edicion);
        srv = std::make_unique<testsupport::LiveServer>(svc);
    }
    // The server goes first, while the app, the connector and the clock it was given still exist.
    ~Frases() {
        srv.reset();
    }
    ChatLink& link() { return *srv->server().chat(); }
    std::string carpeta(const std::string& film) { return pathJoin(t.app->WS.Folder("claude"), film); }
    std::string archivo(const std::string& film) { return pathJoin(carpeta(film), "frases.json"); }
    // A sample film folder whose manifest declares its phrase file.
    void muestra(const std::string& film) {
        (void)mkdirAll(carpeta(film));
        (void)writeFile(pathJoin(carpeta(film), "brenk.json"),
                        R"({"title":"Muestra","editable":[{"label":"Frases","file":"frases.json","kind":"other"}]})");
        // Both films get the same bytes. The manual mode test needs this to show that a revision
        // depends on the film as well as on the text.
        escribir(film, encodeJson(filas(), true).value());
    }
    // Writes straight to disk without a request to the server, so a test can use it as a change
    // made by some other program.
    void escribir(const std::string& film, const std::string& text) { (void)writeFile(archivo(film), text); }
    Json leer(const std::string& film) { return parseJson(readFile(archivo(film)).value()).value(); }

    // A request as the window makes it, with the server's own token. The content type goes along
    // only when there is a body.
    HttpAnswer api(const std::string& method, const std::string& path, const std::string& body = "") {
        Call c{method, path, {{"X-Token", srv->token()}}, body, ""};
        if (!body.empty()) c.headers.push_back({"Content-Type", "application/json"});
        return testsupport::call(srv->port(), c);
    }
    HttpAnswer control(Json body) { return api("POST", "/api/ravidor", body.dump()); }
    // Reads the permission through the public state answer, so the tests check what the window is
    // given and not the link's inner fields. After a permission ends they expect empty strings and
    // nulls here, not absent values.
    Json raviDOR() { return parseJson(api("GET", "/api/state").body).value()["raviDOR"]; }
    // Grants the permission on a film; the code the window shows.
    std::string autorizar(const std::string& film = "Brenk-Plaza", bool controles = false) {
        // EXPECT and not ASSERT, because the fatal gtest macros can only be used in functions that
        // return void.
        EXPECT_EQ(control({{"accion", "autorizar"}, {"pelicula", film}, {"control", controles}}).status, 200);
        return raviDOR()["codigo"].get<std::string>();
    }
    // One code-mode request as the connector sends it.
    HttpAnswer enviar(const std::string& body, const std::string& pase,
                      std::vector<std::pair<std::string, std::string>> headers = {{"Content-Type", "application/json"}}) {
        // No X-Token here: on this route the code in X-Brenk-Pase is what is sent as the
        // credential. Callers replace the default headers to try other content types.
        Call c{"POST", "/enlace/frases", std::move(headers), body, ""};
        c.headers.push_back({"X-Brenk-Pase", pase});
        return testsupport::call(srv->port(), c);
    }
    HttpAnswer pedir(Json body, const std::string& pase) { return enviar(body.dump(), pase); }
};

// Gives "" when the body is not a JSON object or has no "error", so a comparison with an expected
// text also fails on an answer that succeeded.
std::string error(const HttpAnswer& a) {
    auto doc = parseJson(a.body);
    return doc && doc->is_object() ? doc->value("error", "") : "";
}
Json cuerpo(const HttpAnswer& a) {
    return parseJson(a.body).value();
}

}  // namespace

TEST(CodeMode, TheRouteLivesInItsEditionOnlyAndChecksTheRequestBeforeTheCode) {
    {
        Frases otra("");
        ASSERT_NE(otra.srv->server().chat(), nullptr);
        // The route must be missing from the table, and a request with a freshly granted code must
        // fail too, so the refusal can't be put down to a bad code.
        for (const RouteInfo& r : otra.srv->server().routes()) EXPECT_NE(r.pattern, "POST /enlace/frases");
        EXPECT_NE(otra.pedir({{"accion", "consultar"}}, otra.autorizar()).status, 200);
    }
    Frases e;
    std::string pase = e.autorizar();
    // Fatal, since the wrong codes below are made by changing the first character and by cutting
    // to 19.
    ASSERT_EQ(pase.size(), 20u);
    const std::string consultar = R"({"accion":"consultar"})";
    struct Row {
        const char* caso;
        std::string body;
        std::vector<std::pair<std::string, std::string>> headers;
    };
    const std::vector<std::pair<std::string, std::string>> json = {{"Content-Type", "application/json"}};
    // The rows all go out with the valid code, so a 400 here is about the shape of the request.
    // "unknown key" names the very film the permission is on and is still refused. In "too long"
    // the text alone is 32,768 bytes, which puts the whole body above that.
    for (const Row& r : {
             Row{"charset", consultar, {{"Content-Type", "application/json; charset=utf-8"}}},
             Row{"no type", consultar, {}},
             Row{"origin", consultar, {{"Content-Type", "application/json"}, {"Origin", "http://127.0.0.1"}}},
             Row{"unknown key", R"({"accion":"consultar","pelicula":"Brenk-Plaza"})", json},
             Row{"two objects", consultar + consultar, json},
             Row{"trailing", consultar + " x", json},
             Row{"a list", "[]", json},
             Row{"a text numero", R"({"accion":"proponer","numero":"1"})", json},
             Row{"too long", R"({"accion":"consultar","linea":")" + std::string(32768, 'a') + "\"}", json},
         }) {
        auto a = e.enviar(r.body, pase, r.headers);
        EXPECT_EQ(a.status, 400) << r.caso;
        EXPECT_EQ(error(a), kInvalida) << r.caso;
    }
    // Trailing white space and a key in another case are fine.
    EXPECT_EQ(e.enviar(consultar + " \n", pase).status, 200);
    // These two 200s also show that the bad requests above did not use up the code.
    EXPECT_EQ(e.enviar(R"({"Accion":"consultar"})", pase).status, 200);

    std::string otro = pase;
    // Picks a letter that surely differs from the one there, and keeps the length at 20, so this
    // code is refused for its content and not its size.
    otro[0] = otro[0] == 'a' ? 'b' : 'a';
    // A wrong code, a short one and an empty one get the same status and text, so the answer
    // doesn't tell which it was.
    for (const std::string& p : {otro, pase.substr(0, 19), std::string()}) {
        auto a = e.enviar(consultar, p);
        EXPECT_EQ(a.status, 403) << p;
        EXPECT_EQ(error(a), kAutoriza) << p;
    }
    // With no film job on the link, "film" is a known action without permission (403), while an
    // unknown action is a bad request (400).
    auto film = e.pedir({{"accion", "film"}}, pase);
    EXPECT_EQ(film.status, 403);
    EXPECT_EQ(error(film), "Para crear películas usa ai_film con el permiso de Nueva película en AI Film.");
    auto otraAccion = e.pedir({{"accion", "borrar"}}, pase);
    EXPECT_EQ(otraAccion.status, 400);
    EXPECT_EQ(error(otraAccion), "Acción no disponible.");

    // With a film job on the code, "film" goes to the job and the phrases wait.
    {
        // The server's threads share this state, so it is changed under the link's mutex. The
        // inner block ends before the next request, so the lock is not held while the server
        // handles it.
        std::lock_guard lk(e.link().mu);
        e.link().cine = std::make_shared<cineChat>();
        e.link().cine->estado = std::string(kCineEsperando);
        e.link().cine->pedidoId = "pedido-1";
    }
    auto job = e.pedir({{"accion", "film"}, {"operacion", "estado"}}, pase);
    ASSERT_EQ(job.status, 200) << job.body;
    EXPECT_NE(job.body.find("pedido-1"), std::string::npos) << job.body;
    // The same code that was good for "consultar" above is now refused for it, because the job has
    // taken the code over.
    EXPECT_EQ(error(e.pedir({{"accion", "consultar"}}, pase)),
              "Para crear películas usa ai_film con el permiso de Nueva película en AI Film.");
}

TEST(CodeMode, ACodeLivesFifteenMinutes) {
    Frases e;
    std::string pase = e.autorizar();
    Json r = e.raviDOR();
    EXPECT_EQ(r["pelicula"], "Brenk-Plaza");
    EXPECT_FALSE(r["control"].get<bool>());
    // At 899 s the code still works, and one second later, at exactly 900, it is over. The request
    // that succeeds at 899 therefore does not extend the time.
    e.reloj.advance(899);
    EXPECT_EQ(e.pedir({{"accion", "consultar"}}, pase).status, 200);
    e.reloj.advance(1);
    // Taken just before the late request. The app's revision must grow when the permission ends,
    // or a window that watches it would not learn that the code is gone.
    int64_t rev = e.t->Rev();
    auto a = e.pedir({{"accion", "consultar"}}, pase);
    EXPECT_EQ(a.status, 403);
    EXPECT_EQ(error(a), kAutoriza);
    EXPECT_GT(e.t->Rev(), rev);
    r = e.raviDOR();
    EXPECT_EQ(r["codigo"], "");
    EXPECT_EQ(r["pelicula"], "");
    // With no permission the deadline is this zero time, not null or an empty string.
    EXPECT_EQ(r["hasta"], "0001-01-01T00:00:00Z");
}

TEST(CodeMode, ConsultThenProposeOnePhrase) {
    Frases e;
    std::string pase = e.autorizar();
    // The number and the text are fine. What is refused is proposing before the phrases have been
    // consulted, and this request has no revision to send yet.
    auto pronto = e.pedir({{"accion", "proponer"}, {"numero", 2}, {"linea", "Otra"}}, pase);
    EXPECT_EQ(pronto.status, 409);
    EXPECT_EQ(error(pronto), "Consulta las frases primero.");

    auto c = e.pedir({{"accion", "consultar"}}, pase);
    ASSERT_EQ(c.status, 200);
    Json got = cuerpo(c);
    // The title is not the manifest's "Muestra", so it does not come from brenk.json. The length
    // is 24 although the last row starts at 23.5, and that row is left out of the 12 phrases.
    EXPECT_EQ(got["pelicula"], "La naranja · Plaza 3D");
    EXPECT_EQ(got["duracion"], 24);
    ASSERT_EQ(got["frases"].size(), 12u);
    EXPECT_EQ(sortedKeys(got["frases"][0]), sortedKeys(Json{{"segundo", 0.5}, {"linea", "Frase 1"}, {"enfasis", "naranja"}}));
    // Phrase 12 starts at 0.5 + 1.5 * 11 = 17. The JSON library compares a whole number and a
    // decimal by value, so 17 matches 17.0.
    EXPECT_EQ(got["frases"][11]["segundo"], 17);
    EXPECT_FALSE(got["pendiente"].get<bool>());
    EXPECT_FALSE(got["controles"].get<bool>());
    std::string revision = got["revision"];
    EXPECT_EQ(revision.size(), 20u);
    EXPECT_TRUE(e.raviDOR()["consultada"].get<bool>());

    struct Row {
        Json pide;
        int status;
        std::string error;
    };
    const std::string simple = "Usa texto simple de hasta 24 caracteres por línea.";
    const std::string cambia = "Escribe una primera línea y cambia al menos una palabra.";
    // Number 13 is refused although the file has a thirteenth row, and a missing number gets the
    // same text. In the last two rows blanks are trimmed first: "   " becomes an empty line, and "
    // Frase 1 " becomes what phrase 1 already says, so nothing would change.
    for (const Row& r : {
             Row{{{"numero", 2}, {"linea", "Otra"}, {"revision", "00000000000000000000"}}, 409, kCambiaron},
             Row{{{"numero", 13}, {"linea", "Otra"}}, 409, "Elige una frase del 1 al 12."},
             Row{{{"linea", "Otra"}}, 409, "Elige una frase del 1 al 12."},
             Row{{{"numero", 2}, {"linea", "Otra"}, {"herramienta", "pausa"}}, 409, "Elige una frase del 1 al 12."},
             Row{{{"numero", 2}, {"linea", std::string(25, 'a')}}, 409, simple},
             Row{{{"numero", 2}, {"linea", "una <b>"}}, 409, simple},
             Row{{{"numero", 2}, {"linea", "Otra"}, {"enfasis", "a\tb"}}, 409, simple},
             Row{{{"numero", 2}, {"linea", "   "}, {"enfasis", "algo"}}, 409, cambia},
             Row{{{"numero", 1}, {"linea", " Frase 1 "}, {"enfasis", "naranja"}}, 409, cambia},
         }) {
        Json pide = r.pide;
        pide["accion"] = "proponer";
        // Rows without their own revision get the current one, so they fail for the reason under
        // test and not as stale.
        if (!pide.contains("revision")) pide["revision"] = revision;
        auto a = e.pedir(pide, pase);
        EXPECT_EQ(a.status, r.status) << pide.dump();
        EXPECT_EQ(error(a), r.error) << pide.dump();
    }
    // None of the refused proposals may leave anything pending, or the good one below would be
    // turned away.
    EXPECT_TRUE(e.raviDOR()["propuesta"].is_null());

    // 24 letters, counted as letters, with blanks around them.
    std::string veinticuatro = "ñandú ñandú ñandú ñandúx";
    int64_t rev = e.t->Rev();
    // The line is 24 characters but 32 bytes in UTF-8, so a limit counted in bytes would refuse
    // it. With its three outer blanks it is 27 characters, so trimming has to come before the
    // count.
    auto p = e.pedir({{"accion", "proponer"}, {"numero", 3}, {"linea", "  " + veinticuatro + " "}, {"enfasis", " sí "},
                      {"revision", revision}},
                     pase);
    ASSERT_EQ(p.status, 200) << p.body;
    EXPECT_EQ(cuerpo(p)["resultado"],
              "Propuesta pendiente. El usuario debe revisarla en Tolvane. No se ha editado la película.");
    EXPECT_GT(e.t->Rev(), rev);
    Json prop = e.raviDOR()["propuesta"];
    EXPECT_EQ(prop["pelicula"], "Brenk-Plaza");
    EXPECT_EQ(prop["numero"], 3);
    // "antes" keeps the old phrase beside the new one. The second, 0.5 + 1.5 * 2 = 3.5, is the
    // same in both, because a proposal changes the words and not the timing.
    EXPECT_EQ(prop["antes"], (Json{{"segundo", 3.5}, {"linea", "Frase 3"}, {"enfasis", ""}}));
    EXPECT_EQ(prop["despues"], (Json{{"segundo", 3.5}, {"linea", veinticuatro}, {"enfasis", "sí"}}));
    EXPECT_FALSE(prop["manual"].get<bool>());
    EXPECT_EQ(prop["id"].get<std::string>().size(), 20u);
    // The film is untouched until the person applies it.
    EXPECT_EQ(e.leer("Brenk-Plaza"), filas());

    // Another phrase with a current revision is still refused: one proposal waits at a time.
    // Consulting stays allowed and reports the pending one.
    auto segunda = e.pedir({{"accion", "proponer"}, {"numero", 4}, {"linea", "Otra"}, {"revision", revision}}, pase);
    EXPECT_EQ(segunda.status, 409);
    EXPECT_EQ(error(segunda), "Hay una propuesta pendiente. Revísala en Tolvane antes de enviar otra.");
    EXPECT_TRUE(cuerpo(e.pedir({{"accion", "consultar"}}, pase))["pendiente"].get<bool>());

    // autorizar() was called without controls, so the code is valid but "usar" gets 403 and not
    // the 409 of a wrong state.
    auto usar = e.pedir({{"accion", "usar"}, {"herramienta", "pausa"}, {"revision", revision}}, pase);
    EXPECT_EQ(usar.status, 403);
    EXPECT_EQ(error(usar), "Permiso de solo frases. Para usar controles conecta desde la película en Tolvane.");
}

TEST(CodeMode, ChangedPhrasesEndThePermission) {
    Frases e;
    // Changed on disk, behind the studio's back: the next request finds it out.
    std::string pase = e.autorizar();
    Json rows = filas();
    rows[4][1] = "Cambiada";
    e.escribir("Brenk-Plaza", rows.dump());
    auto a = e.pedir({{"accion", "consultar"}}, pase);
    EXPECT_EQ(a.status, 409);
    EXPECT_EQ(error(a), kCambiaron);
    EXPECT_EQ(e.raviDOR()["codigo"], "");
    // The first request after the change gets 409 and ends the permission. The same code is then
    // unknown, hence 403.
    EXPECT_EQ(e.pedir({{"accion", "consultar"}}, pase).status, 403);

    // Saved in the film viewer (the file name in any case): the permission ends with the write.
    pase = e.autorizar();
    rows[4][1] = "Otra vez";
    auto put = e.api("PUT", "/api/films/Brenk-Plaza/files", Json{{"file", "frases.json"}, {"content", rows}}.dump());
    ASSERT_EQ(put.status, 200) << put.body;
    // Read before any code-mode request is sent: a save through the server ends the permission at
    // once, while a change on disk waits for the next request to notice it.
    EXPECT_EQ(e.raviDOR()["codigo"], "");
    EXPECT_EQ(error(e.pedir({{"accion", "consultar"}}, pase)), kAutoriza);
    // A film the permission is not about keeps it.
    pase = e.autorizar();
    // The name in capitals is refused with 400 for this film, and the same save with the exact
    // name goes through. Neither touches the permission on the other film.
    put = e.api("PUT", "/api/films/Brenk-Dimensional/files", Json{{"file", "FRASES.JSON"}, {"content", rows}}.dump());
    EXPECT_EQ(put.status, 400);
    ASSERT_EQ(e.api("PUT", "/api/films/Brenk-Dimensional/files", Json{{"file", "frases.json"}, {"content", rows}}.dump())
                  .status,
              200);
    EXPECT_EQ(e.raviDOR()["codigo"], pase);
    EXPECT_EQ(e.pedir({{"accion", "consultar"}}, pase).status, 200);
}

TEST(CodeMode, ApplyUndoAndDiscard) {
    Frases e;
    std::string pase = e.autorizar();
    std::string revision = cuerpo(e.pedir({{"accion", "consultar"}}, pase))["revision"];
    ASSERT_EQ(e.pedir({{"accion", "proponer"}, {"numero", 2}, {"linea", "Nueva"}, {"enfasis", "línea"}, {"revision", revision}},
                      pase)
                  .status,
              200);
    // The id is kept in a variable because the proposal is gone once applied, and undoing asks for
    // this same id.
    std::string id = e.raviDOR()["propuesta"]["id"];
    // Another id, or another film, is refused and changes nothing.
    EXPECT_EQ(error(e.control({{"accion", "aplicar"}, {"pelicula", "Brenk-Plaza"}, {"id", "x"}})), kCambiaron);
    EXPECT_EQ(error(e.control({{"accion", "aplicar"}, {"pelicula", "Brenk-Dimensional"}, {"id", id}})),
              "Cierra el permiso de la otra película antes de cambiar.");
    // A new code is not granted over a pending proposal, even for the same film. It has to be
    // applied or discarded first.
    EXPECT_EQ(error(e.control({{"accion", "autorizar"}, {"pelicula", "Brenk-Plaza"}})), "Revisa la propuesta pendiente.");
    EXPECT_EQ(e.leer("Brenk-Plaza"), filas());

    auto ap = e.control({{"accion", "aplicar"}, {"pelicula", "Brenk-Plaza"}, {"id", id}});
    ASSERT_EQ(ap.status, 200) << ap.body;
    Json rows = filas();
    // Row 2 starts at 0.5 + 1.5 = 2, and applying leaves that second and the other rows as they
    // were. The integer 2 compares equal to the 2.0 in the file.
    rows[1] = Json::array({2, "Nueva", "línea"});
    EXPECT_EQ(e.leer("Brenk-Plaza"), rows);
    EXPECT_TRUE(fileExists(e.archivo("Brenk-Plaza") + ".antes"));
    Json r = e.raviDOR();
    // Applying ends the permission: the code is cleared, and what remains is the undo entry, which
    // carries the proposal's id.
    EXPECT_EQ(r["codigo"], "");
    EXPECT_TRUE(r["propuesta"].is_null());
    EXPECT_EQ(r["deshacer"]["id"], id);
    EXPECT_EQ(e.pedir({{"accion", "consultar"}}, pase).status, 403);

    auto des = e.control({{"accion", "deshacer"}, {"pelicula", "Brenk-Plaza"}, {"id", id}});
    ASSERT_EQ(des.status, 200) << des.body;
    EXPECT_EQ(e.leer("Brenk-Plaza"), filas());
    EXPECT_TRUE(e.raviDOR()["deshacer"].is_null());
    // An undo works once. The entry is gone after it, so a repeat is answered as if the phrases
    // had changed.
    EXPECT_EQ(error(e.control({{"accion", "deshacer"}, {"pelicula", "Brenk-Plaza"}, {"id", id}})), kCambiaron);

    // Applied again, then changed by someone else: no undo over that change.
    pase = e.autorizar();
    revision = cuerpo(e.pedir({{"accion", "consultar"}}, pase))["revision"];
    ASSERT_EQ(e.pedir({{"accion", "proponer"}, {"numero", 5}, {"linea", "Quinta"}, {"revision", revision}}, pase).status, 200);
    id = e.raviDOR()["propuesta"]["id"];
    ASSERT_EQ(e.control({{"accion", "aplicar"}, {"pelicula", "Brenk-Plaza"}, {"id", id}}).status, 200);
    // Starts from the applied text and changes just row 8, so the refused undo is due to that row.
    // The file must then still hold the other person's change.
    Json ajena = e.leer("Brenk-Plaza");
    ajena[7][1] = "De otro";
    e.escribir("Brenk-Plaza", ajena.dump());
    auto tarde = e.control({{"accion", "deshacer"}, {"pelicula", "Brenk-Plaza"}, {"id", id}});
    EXPECT_EQ(tarde.status, 409);
    EXPECT_EQ(error(tarde), kCambiaron);
    EXPECT_EQ(e.leer("Brenk-Plaza"), ajena);
    // The viewer's own save of that film drops the undo copy.
    ASSERT_EQ(e.api("PUT", "/api/films/Brenk-Plaza/files", Json{{"file", "frases.json"}, {"content", filas()}}.dump()).status,
              200);
    EXPECT_TRUE(e.raviDOR()["deshacer"].is_null());

    // Discarded in code mode: the code stays for another proposal.
    pase = e.autorizar();
    revision = cuerpo(e.pedir({{"accion", "consultar"}}, pase))["revision"];
    ASSERT_EQ(e.pedir({{"accion", "proponer"}, {"numero", 6}, {"linea", "Sexta"}, {"revision", revision}}, pase).status, 200);
    id = e.raviDOR()["propuesta"]["id"];
    // A wrong id gets a different text here than in "aplicar", which answers that the phrases
    // changed.
    EXPECT_EQ(error(e.control({{"accion", "descartar"}, {"pelicula", "Brenk-Plaza"}, {"id", "otro"}})), "Acción no disponible.");
    ASSERT_EQ(e.control({{"accion", "descartar"}, {"pelicula", "Brenk-Plaza"}, {"id", id}}).status, 200);
    r = e.raviDOR();
    EXPECT_TRUE(r["propuesta"].is_null());
    EXPECT_EQ(r["codigo"], pase);
    // The old revision is still good, since a discarded proposal never reached the file. The same
    // phrase can be proposed again with it.
    EXPECT_EQ(e.pedir({{"accion", "proponer"}, {"numero", 6}, {"linea", "Sexta"}, {"revision", revision}}, pase).status, 200);
    EXPECT_EQ(e.leer("Brenk-Plaza"), filas());
}

TEST(CodeMode, ManualModeCopiesAndPastes) {
    Frases e;
    // No film is named. The revision from this answer is the one pasted below, and that proposal
    // lands on Brenk-Dimensional.
    auto copia = e.control({{"accion", "copiar"}});
    ASSERT_EQ(copia.status, 200) << copia.body;
    Json c = cuerpo(copia);
    ASSERT_EQ(c["frases"].size(), 12u);
    std::string revision = c["revision"];
    // The two films' revisions differ over the same bytes.
    EXPECT_NE(cuerpo(e.control({{"accion", "copiar"}, {"pelicula", "Brenk-Plaza"}}))["revision"], revision);

    struct Row {
        Json manual;
        int status;
        std::string error;
    };
    const std::string soloJson = "Pega solo la propuesta en JSON.";
    // A paste holds just the proposal: an action, a film name, null, or JSON wrapped in a string
    // is a wrong shape and gets 400. With the right shape, a stale revision or phrase 0 gets 409,
    // as in code mode.
    for (const Row& r : {
             Row{{{"accion", "proponer"}, {"numero", 2}, {"linea", "Otra"}, {"revision", revision}}, 400, soloJson},
             Row{{{"numero", 2}, {"linea", "Otra"}, {"revision", revision}, {"pelicula", "x"}}, 400, soloJson},
             Row{"{\"numero\":2}", 400, soloJson},
             Row{nullptr, 400, soloJson},
             Row{{{"numero", 2}, {"linea", "Otra"}, {"revision", "0123456789abcdef0123"}}, 409, kCambiaron},
             Row{{{"numero", 0}, {"linea", "Otra"}, {"revision", revision}}, 409, "Elige una frase del 1 al 12."},
         }) {
        auto a = e.control({{"accion", "pegar"}, {"manual", r.manual}});
        EXPECT_EQ(a.status, r.status) << r.manual.dump();
        EXPECT_EQ(error(a), r.error) << r.manual.dump();
    }
    // The refused pastes must not have taken a permission on any film.
    EXPECT_EQ(e.raviDOR()["pelicula"], "");

    ASSERT_EQ(e.control({{"accion", "pegar"}, {"manual", {{"numero", 12}, {"linea", "Fin"}, {"revision", revision}}}}).status,
              200);
    Json r = e.raviDOR();
    EXPECT_EQ(r["pelicula"], "Brenk-Dimensional");
    EXPECT_TRUE(r["propuesta"]["manual"].get<bool>());
    // A pasted proposal holds its film without a code. That hold is enough to refuse copying the
    // other film just below.
    EXPECT_EQ(r["codigo"], "");
    EXPECT_EQ(error(e.control({{"accion", "copiar"}, {"pelicula", "Brenk-Plaza"}})),
              "Cierra el permiso de la otra película antes de cambiar.");
    // Discarded in manual mode: the permission ends with it.
    ASSERT_EQ(e.control({{"accion", "descartar"}, {"id", r["propuesta"]["id"]}}).status, 200);
    r = e.raviDOR();
    EXPECT_TRUE(r["propuesta"].is_null());
    EXPECT_EQ(r["pelicula"], "");

    // While a code exists, manual mode waits.
    e.autorizar("Brenk-Dimensional");
    // This is the same paste that was accepted above. The difference is the code granted in
    // between.
    auto conCodigo = e.control({{"accion", "pegar"}, {"manual", {{"numero", 12}, {"linea", "Fin"}, {"revision", revision}}}});
    EXPECT_EQ(conCodigo.status, 409);
    EXPECT_EQ(error(conCodigo), "Desconecta el permiso antes de usar el modo manual.");
    // No folder named "Otra" was made, yet the answer is about the permission, so the hold on the
    // current film is checked before the named film is looked up.
    EXPECT_EQ(error(e.control({{"accion", "autorizar"}, {"pelicula", "Otra"}})),
              "Cierra el permiso de la otra película antes de cambiar.");

    // A film job on the link: everything but "cerrar" waits for it.
    {
        std::lock_guard lk(e.link().mu);
        e.link().cine = std::make_shared<cineChat>();
        e.link().cine->estado = std::string(kCineEsperando);
    }
    // These requests carry no film, id or proposal, and still get the job's message, so the job is
    // checked before the rest of the request.
    for (const char* accion : {"copiar", "autorizar", "aplicar", "pegar"}) {
        auto a = e.control({{"accion", accion}});
        EXPECT_EQ(a.status, 409) << accion;
        EXPECT_EQ(error(a), "Desconecta primero el pedido de AI Film.") << accion;
    }
    // "cerrar" drops the film job along with the code, which is why "copiar" works again right
    // after it.
    EXPECT_EQ(e.control({{"accion", "cerrar"}}).status, 200);
    r = e.raviDOR();
    EXPECT_EQ(r["codigo"], "");
    EXPECT_EQ(e.control({{"accion", "copiar"}}).status, 200);
    EXPECT_EQ(error(e.control({{"accion", "otra"}})), "Acción no disponible.");
    // A broken body on the window's route gets this text, not the "Solicitud inválida." of the
    // connector's route.
    EXPECT_EQ(error(e.api("POST", "/api/ravidor", "{")), kRevisa);
}

TEST(CodeMode, APhraseFileOutsideTheRulesIsNeverRead) {
    Frases e;
    std::string pase = e.autorizar("Brenk-Dimensional");
    // Hands a fresh copy of the good rows to fn and returns the text, so a case breaks one rule
    // and passes the others.
    auto cambiar = [](auto fn) {
        Json rows = filas();
        fn(rows);
        return rows.dump();
    };
    // Blanks go in before the closing bracket until the text is 16,385 bytes. "justo" drops one
    // blank, giving 16,384. Both are valid JSON with the same rows, so size alone decides.
    std::string grande = cambiar([](Json&) {});
    grande.insert(grande.size() - 1, std::string(16385 - grande.size(), ' '));
    std::string justo = grande.substr(0, grande.size() - 2) + "]";
    struct Row {
        const char* caso;
        std::string text;
        bool vale;
    };
    // In "14 rows" the extra second, 23.8, is above 23.5 and below 24, so just the count is wrong.
    // In "not rising" row 4 starts with row 3, so equal seconds are refused as well as falling
    // ones.
    for (const Row& r : {
             Row{"13th row at 24", cambiar([](Json& j) { j[12][0] = 24; }), false},
             Row{"14 rows", cambiar([](Json& j) { j.push_back(Json::array({23.8, "", ""})); }), false},
             Row{"16,385 bytes", grande, false},
             Row{"16,384 bytes", justo, true},
             Row{"not rising", cambiar([](Json& j) { j[3][0] = j[2][0]; }), false},
             Row{"below 0", cambiar([](Json& j) { j[0][0] = -0.1; }), false},
             Row{"a number as text", cambiar([](Json& j) { j[2][1] = 3; }), false},
             Row{"a null second", cambiar([](Json& j) { j[2][0] = nullptr; }), false},
             Row{"four values", cambiar([](Json& j) { j[2].push_back(""); }), false},
             Row{"401 bytes", cambiar([](Json& j) { j[12][2] = std::string(401, 'a'); }), false},
             Row{"400 bytes", cambiar([](Json& j) { j[12][2] = std::string(400, 'a'); }), true},
             Row{"not JSON", "[[0,", false},
         }) {
        e.escribir("Brenk-Dimensional", r.text);
        // A code is active on this film during the whole loop. Copying a bad file reports the
        // error but leaves the permission in place, and the code-mode request further down is what
        // ends it.
        auto copia = e.control({{"accion", "copiar"}, {"pelicula", "Brenk-Dimensional"}});
        EXPECT_EQ(copia.status, r.vale ? 200 : 400) << r.caso;
        if (!r.vale) {
            EXPECT_EQ(error(copia), kRevisa) << r.caso;
        }
    }
    // Linked file, linked folder, a folder in its place, or no film at all.
    e.escribir("Brenk-Dimensional", filas().dump());
    // The target lies outside the film's folder and holds good phrases, so the refusal is due to
    // the link and not to the content.
    std::string real = e.t.dir + "/frases-real.json";
    (void)writeFile(real, filas().dump());
    ::unlink(e.archivo("Brenk-Dimensional").c_str());
    ASSERT_EQ(::symlink(real.c_str(), e.archivo("Brenk-Dimensional").c_str()), 0);
    EXPECT_EQ(error(e.control({{"accion", "copiar"}})), kRevisa);
    ::unlink(e.archivo("Brenk-Dimensional").c_str());
    (void)mkdirAll(e.archivo("Brenk-Dimensional"));
    EXPECT_EQ(error(e.control({{"accion", "copiar"}})), kRevisa);
    EXPECT_EQ(error(e.control({{"accion", "copiar"}, {"pelicula", "Brenk-Plaza"}})),
              "Cierra el permiso de la otra película antes de cambiar.");
    // The code-mode request on an unreadable file ends the permission.
    auto a = e.pedir({{"accion", "consultar"}}, pase);
    EXPECT_EQ(a.status, 409);
    EXPECT_EQ(error(a), kCambiaron);
    EXPECT_EQ(e.raviDOR()["codigo"], "");
    // Comes after the permission on Brenk-Dimensional has ended. Before that, a request for this
    // film would be stopped by the other film's message and its folder would not be looked at.
    std::string plaza = e.carpeta("Brenk-Plaza");
    ASSERT_EQ(::rename(plaza.c_str(), (plaza + "-lejos").c_str()), 0);
    // The files are still reachable through this link, with good content, but a film folder that
    // is itself a link is refused. Once the link is removed too, a missing film gets the same
    // text.
    ASSERT_EQ(::symlink((plaza + "-lejos").c_str(), plaza.c_str()), 0);
    EXPECT_EQ(error(e.control({{"accion", "copiar"}, {"pelicula", "Brenk-Plaza"}})), kRevisa);
    ::unlink(plaza.c_str());
    EXPECT_EQ(error(e.control({{"accion", "copiar"}, {"pelicula", "Brenk-Plaza"}})), kRevisa);
}

TEST(CodeMode, UsarCarriesOutAnActionOrWaitsForTheWindow) {
    Frases e;
    std::string pase = e.autorizar("Brenk-Plaza", true);
    // The permission includes controls this time, so the refusal is about order: even a control
    // needs the revision that "consultar" gives.
    auto antes = e.pedir({{"accion", "usar"}, {"herramienta", "ritmo"}}, pase);
    EXPECT_EQ(antes.status, 409);
    EXPECT_EQ(error(antes), "Consulta primero la versión actual con consultar_naranja.");
    Json c = cuerpo(e.pedir({{"accion", "consultar"}}, pase));
    EXPECT_TRUE(c["controles"].get<bool>());
    std::string revision = c["revision"];

    // "ritmo" is answered straight from the phrases, without an order to the window. A phrase ends
    // where the next row starts, so the twelfth ends at 23.5, the start of row 13.
    auto ritmo = e.pedir({{"accion", "usar"}, {"herramienta", "ritmo"}, {"revision", revision}}, pase);
    ASSERT_EQ(ritmo.status, 200) << ritmo.body;
    EXPECT_EQ(cuerpo(ritmo).size(), 12u);
    EXPECT_EQ(cuerpo(ritmo)[11]["hasta"], 23.5);
    // Going to a phrase needs a number and "pausa" takes no text. Both are refused with 400 before
    // an order is created.
    auto mala = e.pedir({{"accion", "usar"}, {"herramienta", "ir_a_frase"}, {"revision", revision}}, pase);
    EXPECT_EQ(mala.status, 400);
    EXPECT_EQ(error(mala), "Número de frase inválido para esta acción.");
    auto conTexto =
        e.pedir({{"accion", "usar"}, {"herramienta", "pausa"}, {"linea", "x"}, {"revision", revision}}, pase);
    EXPECT_EQ(conTexto.status, 400);
    EXPECT_EQ(error(conTexto), kRevisa);

    // An order the window does not take: the request waits without the locks,
    // and the order's deadline ends it.
    auto espera = std::async(std::launch::async, [&] {
        // Runs on its own thread because the call does not return until the order is settled.
        // Meanwhile this thread looks at the state as the window would.
        return e.pedir({{"accion", "usar"}, {"herramienta", "pausa"}, {"revision", revision}}, pase);
    });
    Json orden;
    // Polls in real time, up to 4000 waits of 5 ms or about 20 s, and stops as soon as the order
    // shows up. The fake clock stands still meanwhile, so the order can't expire during the
    // search.
    for (int i = 0; i < 4000 && !orden.is_object(); i++) {
        orden = e.raviDOR()["orden"];
        if (!orden.is_object()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_TRUE(orden.is_object());
    EXPECT_EQ(orden["herramienta"], "pausa");
    // The phrases stay readable meanwhile: neither lock is held.
    EXPECT_EQ(e.control({{"accion", "copiar"}, {"pelicula", "Brenk-Plaza"}}).status, 200);
    // The request must already be sleeping on the fake clock before it moves. If the clock jumped
    // first, the wait could start from the later time and nothing would end it.
    ASSERT_TRUE(e.reloj.waitForSleepers(1));
    // Seven seconds take the order past its deadline but are far from the code's 900.
    e.reloj.advance(7);
    auto a = espera.get();
    EXPECT_EQ(a.status, 409);
    EXPECT_EQ(error(a),
              "Tolvane no confirmó la acción. Revisa la ventana, los borradores y el permiso antes de reintentar.");
    // An order that timed out is taken off the state, so the window can't pick it up after the
    // connector was told it was not confirmed.
    EXPECT_TRUE(e.raviDOR()["orden"].is_null());
}
