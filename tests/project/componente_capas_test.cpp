// Component layers against a real project: where a new component lands and
// for how long, its folder and the style copy it carries, several at once,
// copies, the states that tell an out-of-date copy, text changes and the
// project's style.
#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

#include "base/files.h"
#include "base/json.h"
#include "base/strings.h"
#include "project/componente_capas.h"
#include "project/layers.h"
#include "project/projects.h"
#include "styles/estilos.h"
#include "support/media.h"
#include "support/tempapp.h"

using namespace studio;
using studio::testing::TempApp;

namespace {

namespace fs = std::filesystem;

// Each test builds its own Mesa, so layers and styles never leak from one test to the next. Member
// order matters: estilos is built from *t.app, so t has to be declared before it. The constructor
// fills pid, which stays empty if the project could not be created.
struct Mesa {
    TempApp t;
    Estilos estilos{*t.app};
    std::string pid;
    Context ctx = Context::background();

    Mesa() {
        // The length of 10 seconds is what the tests' times lean on: it is the end that layers get
        // clipped to and the edge that leaves no room for a copy after its source.
        std::string v = makeTestVideo(t.ws + "/Videos importados", 10, 160, 90, {.name = "diez.mp4"});
        auto made = t->Projects->Create(ctx, "Componentes", {"Videos importados/diez.mp4"}, "tú");
        // EXPECT is used because gtest's ASSERT macros return from the function and cannot be used
        // in a constructor. The error is read only when creation failed.
        EXPECT_TRUE(made) << (made ? "" : made.error().text());
        if (made) pid = made->id;
        estilo("propio", "Propio", "#ff0000");
    }
    // A user style of the work folder, with a sheet, a guide, a hidden folder
    // and a guide of its fonts.
    std::string estilo(const std::string& slug, const std::string& nombre, const std::string& color) {
        // Calling this again with the same slug writes the whole set of files anew, which is how a
        // test brings back a style it removed or edited.
        std::string dir = estilos.misRoot() + "/" + slug;
        EXPECT_TRUE(mkdirAll(dir + "/fuentes"));
        EXPECT_TRUE(mkdirAll(dir + "/.oculto"));
        Json j = {{"formato", 1}, {"slug", slug}, {"nombre", nombre}, {"version", "2.0"},
                  {"colores", {{"acento", color}}}};
        EXPECT_TRUE(writeFile(dir + "/estilo.json", j.dump(2)));
        // The sheet, the top-level guide and the hidden folder are bait: they must not reach a
        // layer's copy. The guide inside fuentes must, so leaving out guides applies to the top
        // level only. The upper-case extension checks that the guide is recognised whatever its
        // case.
        EXPECT_TRUE(writeFile(dir + "/lamina.jpg", "jpg"));
        EXPECT_TRUE(writeFile(dir + "/guia.MD", "guía"));
        EXPECT_TRUE(writeFile(dir + "/.oculto/x", "x"));
        EXPECT_TRUE(writeFile(dir + "/fuentes/GUIA.md", "fuentes"));
        EXPECT_TRUE(writeFile(dir + "/fuentes/extra.txt", "extra"));
        return dir;
    }
    // The input is taken by value so the default style can be filled in without touching the
    // caller's. Only an empty style is replaced, so a test can still name one that does not exist
    // and look at the refusal in the result.
    Result<std::pair<Project, Layer>> poner(ComponenteInput in, std::string_view author = "tú") {
        if (in.estilo.empty()) in.estilo = "propio";
        return NuevoComponente(*t->Projects, estilos, ctx, pid, author, in);
    }
    std::string carpeta(const Layer& l) { return *layerDir(*t->Projects, l.dir); }
    // Loads the project again, so checks look at what was stored and not at a copy returned by an
    // earlier call.
    Project cargar() { return *t->Projects->Load(pid); }
};

// Leaves the style empty: poner fills it in, while tests that call NuevosComponentes directly must
// set it themselves. Without from and to the times stay unset, and placement chooses them.
ComponenteInput comp(std::string tipo, Textos textos, std::optional<double> from = {}, std::optional<double> to = {}) {
    ComponenteInput in;
    in.tipo = std::move(tipo);
    in.textos = std::move(textos);
    in.from = from;
    in.to = to;
    return in;
}

// Lists folders as well as files, so "fuentes" is an entry of its own. Sorting is needed because
// directory iteration has no guaranteed order.
std::vector<std::string> arbol(const std::string& dir) {
    std::vector<std::string> out;
    for (const auto& e : fs::recursive_directory_iterator(dir)) out.push_back(fs::relative(e.path(), dir).string());
    std::sort(out.begin(), out.end());
    return out;
}

}  // namespace

TEST(ComponenteCapas, WhereAndHowLong) {
    Mesa m;
    // When error is not empty the case must be refused with exactly that text, and the times and
    // plano are not looked at.
    struct caso {
        ComponenteInput in;
        double desde, hasta;
        std::string plano, error;
    };
    ComponenteInput detras = comp("titulo", {{"titulo", "Hola"}});
    detras.plano = "Detrás";
    // The galeria type goes behind the person by default; its fila variant does not. The table
    // places both to show that the variant decides.
    ComponenteInput galeriaFila = comp("galeria", {{"material", "uno\ndos"}, {"variante", "fila"}});
    // All cases share one project of 10 seconds. A start at 9.8 moves back to 9.5 to leave half a
    // second, while an explicit 3 to 3.2 is refused instead of stretched. An end of 30 is cut to
    // 10, and with no times the layer runs from 0 to 4. Six cases are accepted, which the counts
    // after the loop rely on.
    const caso casos[] = {
        {comp("titulo", {{"titulo", "Hola"}}), 0, 4, "", ""},
        {comp("Tercio inferior", {{"nombre", "Ana"}}, 9.8), 9.5, 10, "", ""},
        {comp("titulo", {{"titulo", "Hola"}}, 3, 3.2), 0, 0, "", "un componente necesita al menos medio segundo"},
        {comp("titulo", {{"titulo", "Hola"}}, 2, 30), 2, 10, "", ""},
        {comp("spotlight", {}), 0, 4, "detras", ""},
        {galeriaFila, 0, 4, "", ""},
        {comp("galeria", {{"material", "uno"}}), 0, 4, "detras", ""},
        {detras, 0, 0, "",
         "«titulo» va encima: detrás de la persona solo pueden ir palabra, letrero, lluvia, galeria, foco, sala, tunel "
         "y desenfoque"},
        {comp("nada", {}), 0, 0, "", "componente desconocido \"nada\": " + tiposComponente()},
        {comp("titulo", {}), 0, 0, "", "falta «Título»"},
    };
    for (const caso& c : casos) {
        auto r = m.poner(c.in);
        if (!c.error.empty()) {
            ASSERT_FALSE(r) << c.in.tipo;
            EXPECT_EQ(r.error().text(), c.error);
            continue;
        }
        ASSERT_TRUE(r) << c.in.tipo << ": " << r.error().text();
        EXPECT_EQ(r->second.start, c.desde) << c.in.tipo;
        EXPECT_EQ(r->second.end, c.hasta) << c.in.tipo;
        EXPECT_EQ(r->second.plano, c.plano) << c.in.tipo;
    }
    auto sinEstilo = comp("titulo", {{"titulo", "Hola"}});
    sinEstilo.estilo = "no-hay";
    EXPECT_EQ(m.poner(sinEstilo).error().text(), "no existe el estilo «no-hay»");
    // Refusals leave no folder behind: the layers folder holds the six placed.
    size_t carpetas = 0;
    // Adding the bool counts folders only, so loose files in the layers root do not matter.
    for (const auto& e : fs::directory_iterator(layersRoot(*m.t->Projects))) carpetas += e.is_directory();
    EXPECT_EQ(carpetas, 6u);
    EXPECT_EQ(m.cargar().layers.size(), 6u);
}

TEST(ComponenteCapas, FolderAndStyleCopy) {
    Mesa m;
    // The braces are marks inside the text: content.json keeps them, while the folder and the
    // layer's name drop them. The outer spaces are gone from all three.
    auto a = m.poner(comp("titulo", {{"titulo", " Hola {mundo} "}, {"posicion", "Arriba"}}));
    auto b = m.poner(comp("titulo", {{"titulo", "Hola mundo"}}));
    ASSERT_TRUE(a && b);
    std::string dir = m.carpeta(a->second);
    EXPECT_EQ(fs::path(dir).filename(), "titulo-hola-mundo");
    // Both titles reduce to the same folder name, so the later one takes a number instead of
    // writing over the first.
    EXPECT_EQ(fs::path(m.carpeta(b->second)).filename(), "titulo-hola-mundo-2");
    EXPECT_EQ(a->second.name, "Título: Hola mundo");
    EXPECT_EQ(*readFile(dir + "/content.json"),
              "{\n  \"componente\": \"titulo\",\n  \"posicion\": \"arriba\",\n  \"titulo\": \"Hola {mundo}\"\n}\n");
    auto man = parseJson(*readFile(dir + "/brenk.json"));
    ASSERT_TRUE(man);
    // The comparison fixes the order of the keys as well as their values. The huella is taken from
    // the file itself, since this test pins its place and not its value.
    EXPECT_EQ(man->dump(), R"({"type":"componente","title":"Título: Hola mundo","componente":"titulo",)"
                           R"("estilo":{"slug":"propio","nombre":"Propio","version":"2.0","huella":")" +
                               (*man)["estilo"]["huella"].get<std::string>() +
                               R"("},"editable":[{"file":"content.json","kind":"texts","label":"Textos del componente"}]})");
    EXPECT_TRUE(hasSuffix(*readFile(dir + "/brenk.json"), "}\n"));
    EXPECT_EQ(arbol(dir + "/estilo"),
              (std::vector<std::string>{"estilo.json", "fuentes", "fuentes/GUIA.md", "fuentes/extra.txt"}));
    EXPECT_TRUE(fileExists(dir + "/motor.js"));
    EXPECT_TRUE(fileExists(dir + "/index.html"));

    // A second copy replaces the style whole.
    ASSERT_TRUE(fs::remove(m.estilos.misRoot() + "/propio/fuentes/extra.txt"));
    ASSERT_TRUE(ActualizarComponente(*m.t->Projects, m.estilos, m.cargar(), a->second.id, ""));
    EXPECT_EQ(arbol(dir + "/estilo"), (std::vector<std::string>{"estilo.json", "fuentes", "fuentes/GUIA.md"}));

    // Two refreshes of one layer at once leave one whole copy and no half-made ones.
    std::vector<std::thread> hilos;
    for (int i = 0; i < 4; i++) {
        // The threads all write to the same layer folder, and their results are dropped on
        // purpose: what counts is the state on disk once all have been joined. Capturing by
        // reference is fine because m and dir outlive the joins.
        hilos.emplace_back([&] { (void)m.estilos.copiarEstiloEnCapa(dir, "propio", true); });
    }
    for (auto& h : hilos) h.join();
    EXPECT_EQ(arbol(dir + "/estilo"), (std::vector<std::string>{"estilo.json", "fuentes", "fuentes/GUIA.md"}));
    for (const auto& e : fs::directory_iterator(dir)) {
        // A leftover work copy would show up beside the real one under a name starting with
        // ".estilo". The finished folder has no leading dot, so it passes.
        EXPECT_FALSE(hasPrefix(e.path().filename().string(), ".estilo")) << e.path();
    }

    // The project's style, or brenk when it is gone.
    EXPECT_EQ(m.estilos.EstiloDe("propio"), "propio");
    EXPECT_EQ(m.estilos.EstiloDe("borrado"), "brenk");
    EXPECT_EQ(m.estilos.EstiloDe(""), "brenk");
}

TEST(ComponenteCapas, SeveralAndCopies) {
    Mesa m;
    // Thirteen is one over the limit, and the count is refused before any layer is placed.
    std::vector<ComponenteInput> trece(13, comp("titulo", {{"titulo", "x"}}));
    auto r = NuevosComponentes(*m.t->Projects, m.estilos, m.ctx, m.pid, trece, "Claude");
    ASSERT_TRUE(r.error);
    EXPECT_EQ(r.error->text(), "varios: de 1 a 12 componentes");
    std::vector<ComponenteInput> tres = {comp("titulo", {{"titulo", "uno"}}), comp("dato", {{"numero", "9"}}),
                                         comp("tercio", {})};
    for (auto& in : tres) in.estilo = "propio";
    // The result carries an optional error beside the layers and the project, because a call can
    // fail and still have placed something. The texts of the whole batch are checked first, so the
    // third one's missing name leaves the project empty.
    r = NuevosComponentes(*m.t->Projects, m.estilos, m.ctx, m.pid, tres, "Claude");
    ASSERT_TRUE(r.error);
    EXPECT_EQ(r.error->text(), "el 3.º (tercio): falta «Nombre»");
    EXPECT_TRUE(m.cargar().layers.empty());
    tres[2].textos = {{"nombre", "Ana"}};
    r = NuevosComponentes(*m.t->Projects, m.estilos, m.ctx, m.pid, tres, "Claude");
    ASSERT_FALSE(r.error) << r.error->text();
    ASSERT_EQ(r.capas.size(), 3u);
    EXPECT_EQ(r.p.layers.size(), 3u);

    // A late failure keeps what was placed.
    std::vector<ComponenteInput> tarde = {comp("titulo", {{"titulo", "dos"}}, 1), comp("titulo", {{"titulo", "tres"}})};
    tarde[0].estilo = "propio";
    // The texts are valid, so the batch passes the first check and fails only on reaching the
    // second component's style. By then the first is in place and stays: three earlier layers plus
    // this one make four.
    tarde[1].estilo = "ya-no";
    r = NuevosComponentes(*m.t->Projects, m.estilos, m.ctx, m.pid, tarde, "Claude");
    ASSERT_TRUE(r.error);
    EXPECT_EQ(r.error->text(), "el 2.º (titulo): no existe el estilo «ya-no» (los anteriores quedaron puestos)");
    EXPECT_EQ(r.capas.size(), 1u);
    EXPECT_EQ(m.cargar().layers.size(), 4u);

    // A copy goes right after its source, or before it at the end.
    auto fin = m.poner(comp("cta", {{"texto", "Sígueme"}}, 8, 10));
    ASSERT_TRUE(fin);
    auto copia = DuplicarComponente(*m.t->Projects, m.estilos, m.ctx, m.pid, fin->second.id, "tú");
    ASSERT_TRUE(copia) << copia.error().text();
    EXPECT_EQ(copia->second.start, 6);
    EXPECT_EQ(copia->second.end, 8);
    EXPECT_EQ(copia->second.name, fin->second.name);
    // Here r still holds the batch that failed late, whose one layer starts at 1 and lasts the
    // default four seconds. There is room after it, so the copy runs from 5 to 9.
    auto medio = DuplicarComponente(*m.t->Projects, m.estilos, m.ctx, m.pid, r.capas[0].id, "tú");
    ASSERT_TRUE(medio);
    EXPECT_EQ(medio->second.start, 5);
    EXPECT_EQ(medio->second.end, 9);
    EXPECT_EQ(DuplicarComponente(*m.t->Projects, m.estilos, m.ctx, m.pid, "nope", "tú").error().text(),
              "esa capa no es un componente");
}

TEST(ComponenteCapas, StatesTextsAndProjectStyle) {
    Mesa m;
    m.estilo("otro", "Otro", "#00ff00");
    // A plain layer is added first so that positions in the project and in the component list
    // differ: a is layers[1] but estados[0].
    auto plana = NewLayerFolder(*m.t->Projects, "plana", 2);
    ASSERT_TRUE(plana);
    Op op;
    op.op = "add_layer";
    // The operation takes the folder's path relative to the work folder, not the absolute one that
    // NewLayerFolder gives.
    op.src = *m.t->WS.Rel(*plana);
    op.from = 0;
    op.to = 2;
    ASSERT_TRUE(m.t->Projects->ApplyOps(m.ctx, m.pid, {op}, 0, "tú"));
    auto a = m.poner(comp("titulo", {{"titulo", std::string(50, 'x')}}));
    ComponenteInput lluvia = comp("lluvia", {});
    lluvia.estilo = "otro";
    auto b = m.poner(lluvia);
    ASSERT_TRUE(a && b);
    // The name keeps 40 of the 50 characters and adds an ellipsis. A component without text, such
    // as b, is named after its type alone.
    EXPECT_EQ(a->second.name, "Título: " + std::string(40, 'x') + "…");
    EXPECT_EQ(b->second.name, "Lluvia de teclas");

    auto estados = Componentes(*m.t->Projects, m.estilos, m.cargar());
    ASSERT_EQ(estados.size(), 2u);
    EXPECT_EQ(estados[0].capa, a->second.id);
    EXPECT_EQ(estados[0].tipo, "titulo");
    EXPECT_EQ(estados[0].estiloNombre, "Propio");
    EXPECT_FALSE(estados[0].desactualizado);

    // An edit of the style leaves the layer out of date until it is refreshed.
    Json j = *parseJson(*readFile(m.estilos.misRoot() + "/propio/estilo.json"));
    // Only the colour changes and the version number stays, so the layer must be found out of date
    // by its content. Comparing versions would miss it, as the equal versions below show.
    j["colores"]["acento"] = "#123456";
    ASSERT_TRUE(writeFile(m.estilos.misRoot() + "/propio/estilo.json", j.dump()));
    estados = Componentes(*m.t->Projects, m.estilos, m.cargar());
    EXPECT_TRUE(estados[0].desactualizado);
    EXPECT_EQ(estados[0].version, estados[0].versionActual);
    int64_t rev = m.t->Rev();
    auto fresco = ActualizarComponente(*m.t->Projects, m.estilos, m.cargar(), a->second.id, "");
    ASSERT_TRUE(fresco);
    EXPECT_FALSE(fresco->desactualizado);
    // A refresh has to raise the revision even though the component's texts and times are the
    // same.
    EXPECT_GT(m.t->Rev(), rev);

    // A deleted style: its layers keep their copy and say so.
    removeTree(m.estilos.misRoot() + "/otro");
    // The displayed name still comes out as "Otro" with the source gone, while the current version
    // is empty because there is no style left to read it from.
    estados = Componentes(*m.t->Projects, m.estilos, m.cargar());
    EXPECT_TRUE(estados[1].sinEstilo);
    EXPECT_EQ(estados[1].versionActual, "");
    EXPECT_EQ(estados[1].estiloNombre, "Otro");

    // New texts rename the layer, credited to whoever changed them.
    Project p = m.cargar();
    // The call updates p in place, so the new name can be read from it without loading the project
    // again.
    ASSERT_TRUE(TextosComponente(*m.t->Projects, m.ctx, p, a->second.id, {{"titulo", "Nuevo"}}, "Claude"));
    EXPECT_EQ(p.layers[1].name, "Título: Nuevo");
    EXPECT_EQ(m.t->Projects->loadHist(m.pid).undo.back().by, "Claude");
    // Another author's name goes in brackets after the label; a step by "tú" has none, as the next
    // change shows.
    EXPECT_EQ(m.t->Projects->History(m.pid).undoLabel, "cambiar un componente (Claude)");
    size_t pasos = m.t->Projects->loadHist(m.pid).undo.size();
    // A field that leaves the name as it is is a step of its own too.
    ASSERT_TRUE(TextosComponente(*m.t->Projects, m.ctx, p, a->second.id, {{"titulo", "Nuevo"}, {"posicion", "abajo"}},
                                 "tú"));
    EXPECT_EQ(m.t->Projects->loadHist(m.pid).undo.size(), pasos + 1);
    EXPECT_EQ(m.t->Projects->History(m.pid).undoLabel, "cambiar un componente");
    // The same texts again change nothing and record nothing.
    ASSERT_TRUE(TextosComponente(*m.t->Projects, m.ctx, p, a->second.id, {{"titulo", "Nuevo"}, {"posicion", "abajo"}},
                                 "tú"));
    EXPECT_EQ(m.t->Projects->loadHist(m.pid).undo.size(), pasos + 1);
    EXPECT_EQ(TextosComponente(*m.t->Projects, m.ctx, p, a->second.id, {{"titulo", ""}}, "tú").error().text(),
              "falta «Título»");
    // The refused change just before this left the stored texts alone: the position from the last
    // accepted one is still there.
    EXPECT_EQ(textosDeCarpeta(m.carpeta(a->second)).at("posicion"), "abajo");

    // Undo puts the field back and keeps the component; redo gives it again;
    // a second undo puts back the texts and the name before Claude's change.
    auto atras = m.t->Projects->travel(m.pid, "tú", true);
    ASSERT_TRUE(atras) << atras.error().text();
    EXPECT_EQ(atras->label, "cambiar un componente");
    EXPECT_EQ(atras->project.layers.size(), 3u);
    EXPECT_EQ(textosDeCarpeta(m.carpeta(a->second)), (Textos{{"titulo", "Nuevo"}}));
    EXPECT_EQ(m.t->Projects->History(m.pid).redoLabel, "cambiar un componente");
    auto adelante = m.t->Projects->travel(m.pid, "tú", false);
    ASSERT_TRUE(adelante) << adelante.error().text();
    EXPECT_EQ(textosDeCarpeta(m.carpeta(a->second)).at("posicion"), "abajo");
    // Steps with their files are still exactly the JSON writer's form.
    EXPECT_EQ(*encodeJsonFile(toJson(m.t->Projects->loadHist(m.pid))), *readFile(m.t->Projects->histPath(m.pid)));
    // The step carries one file, in keeping with a change whose texts live in the layer's
    // content.json.
    EXPECT_EQ(m.t->Projects->loadHist(m.pid).undo.back().files.size(), 1u);
    ASSERT_TRUE(m.t->Projects->travel(m.pid, "tú", true));
    atras = m.t->Projects->travel(m.pid, "tú", true);
    ASSERT_TRUE(atras) << atras.error().text();
    EXPECT_EQ(atras->project.layers[1].name, a->second.name);
    EXPECT_EQ(textosDeCarpeta(m.carpeta(a->second)), (Textos{{"titulo", std::string(50, 'x')}}));
    EXPECT_EQ(m.t->Projects->History(m.pid).undoLabel, "agregar una animación");
    // Two redos bring back both text changes, so the rest of the test starts from the newest
    // state. The project is then loaded again because p predates these moves.
    ASSERT_TRUE(m.t->Projects->travel(m.pid, "tú", false));
    ASSERT_TRUE(m.t->Projects->travel(m.pid, "tú", false));
    p = m.cargar();
    EXPECT_EQ(TextosComponente(*m.t->Projects, m.ctx, p, p.layers[0].id, {}, "tú").error().text(),
              "esa capa no es un componente con estilo");

    // The project's style: refreshed where another style or out of date.
    m.estilo("otro", "Otro", "#00ff00");
    auto ap = AplicarEstilo(*m.t->Projects, m.estilos, m.ctx, m.pid, "propio", true, "tú");
    ASSERT_FALSE(ap.error) << ap.error->text();
    EXPECT_EQ(ap.p.estilo, "propio");
    EXPECT_EQ(ap.refrescadas, 1);
    // An empty slug clears the project's style and refreshes nothing, even with refreshing asked
    // for.
    ap = AplicarEstilo(*m.t->Projects, m.estilos, m.ctx, m.pid, "", true, "tú");
    EXPECT_EQ(ap.p.estilo, "");
    EXPECT_EQ(ap.refrescadas, 0);
    EXPECT_EQ(sinMarcas("Hola {mundo}\nadiós"), "Hola mundo · adiós");
}

TEST(ComponenteCapas, EffectAndTextReaders) {
    Mesa m;
    // The variant is stored in lower case, so the reader gives "destellos" for what was typed as
    // "Destellos".
    auto foco = m.poner(comp("foco", {{"variante", "Destellos"}}));
    auto titulo = m.poner(comp("titulo", {{"titulo", "  Hola  "}}));
    ASSERT_TRUE(foco && titulo);
    const Projects& ps = *m.t->Projects;
    EXPECT_EQ(efectoDeCapa(ps, foco->second), (std::pair<std::string, std::string>{"foco", "destellos"}));
    // A title belongs to no effect group, so the pair comes back empty although the layer is a
    // valid component.
    EXPECT_EQ(efectoDeCapa(ps, titulo->second), (std::pair<std::string, std::string>{}));
    EXPECT_EQ(textoDeCapa(ps, "titulo", titulo->second), "Hola");
    EXPECT_EQ(textoDeCapa(ps, "nada", titulo->second), "");
    // A layer whose folder cannot be found gives empty values from both readers, not an error, so
    // callers need no check of their own first.
    Layer suelta;
    suelta.dir = "no-existe";
    EXPECT_EQ(efectoDeCapa(ps, suelta), (std::pair<std::string, std::string>{}));
    EXPECT_EQ(textoDeCapa(ps, "titulo", suelta), "");
}

TEST(ComponenteCapas, ImpactMoment) {
    Mesa m;
    Projects& ps = *m.t->Projects;
    // The impact's own rules first, with no analysis asked for; the App's
    // analysis modes come in below through the hooks.
    ps.hooks.modoAnalisis = nullptr;
    ps.hooks.personaStatusModo = nullptr;
    auto zona = m.poner(comp("resalte", {{"destello", "impacto"}, {"zona", "10, 20, 30, 40"}}, 8, 10));
    // The moments count from the layer's start, so 1.95 means 9.95 in the video. The strike comes
    // about 0.067 seconds later, at 10.017, past the layer's end at 10, so there is no impact.
    auto tarde = m.poner(comp("resalte", {{"destello", "impacto"}, {"zona", "10, 20, 30, 40"}, {"tiempos", "1.95"}}, 8, 10));
    auto brillo = m.poner(comp("resalte", {{"destello", "brillo"}, {"zona", "10, 20, 30, 40"}}, 8, 10));
    auto persona = m.poner(comp("resalte", {{"destello", "impacto"}, {"variante", "persona"}}, 0, 2));
    ASSERT_TRUE(zona && tarde && brillo && persona);
    Project p = m.cargar();

    auto im = impactoDe(ps, p, zona->second);
    ASSERT_TRUE(im);
    // No moment was given, so cleaning the texts stored 0.6. That makes 8.6 in the video, the
    // window opens 0.0667 later and it lasts 0.1 seconds.
    EXPECT_NEAR(im->desde, 8.6667, 1e-4);
    EXPECT_NEAR(im->hasta, 8.7667, 1e-4);
    // The zone is typed in percentages and handed on as fractions of the frame. It needs no
    // analysis, hence the empty key.
    EXPECT_EQ(im->zona, (std::vector<double>{0.1, 0.2, 0.3, 0.4}));
    EXPECT_EQ(im->key, "");
    EXPECT_FALSE(impactoDe(ps, p, tarde->second));
    EXPECT_FALSE(impactoDe(ps, p, brillo->second));
    // Without an analysis of the person nor a zone, no impact.
    EXPECT_FALSE(impactoDe(ps, p, persona->second));

    // With the person's analysis: its frame at the strike, while it is ready.
    PersonaStatus st;
    st.ready = true;
    st.key = "k1";
    st.fps = 30;
    st.cada = 1;
    st.frames = 60;
    ps.hooks.modoAnalisis = [](const Layer& l) { return std::string("persona"); };
    // The hook captures st by reference, so each later change to st is seen by the next call
    // without setting the hook again.
    ps.hooks.personaStatusModo = [&](const Project&, const std::string&, const Layer&) { return st; };
    im = impactoDe(ps, p, persona->second);
    ASSERT_TRUE(im);
    EXPECT_EQ(im->key, "k1");
    // The layer starts at 0, so the strike at 0.6667 seconds falls on frame 20 at 30 frames per
    // second. With one analysed frame in every two that becomes 10, and with only 5 frames
    // available it is held to the last index, 4.
    EXPECT_EQ(im->cuadro, 20);
    st.cada = 2;
    EXPECT_EQ(impactoDe(ps, p, persona->second)->cuadro, 10);
    st.frames = 5;
    EXPECT_EQ(impactoDe(ps, p, persona->second)->cuadro, 4);
    st.ready = false;
    EXPECT_FALSE(impactoDe(ps, p, persona->second));
}
