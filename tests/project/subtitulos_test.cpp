// The two subtitle modes of a real project: dynamic layers made per stretch
// of speech and reused, their options kept and cleared, the word file each
// layer draws from, and the warning for an effect over the dynamic texts.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "base/files.h"
#include "base/gofmt.h"
#include "base/json.h"
#include "base/strings.h"
#include "project/componente_capas.h"
#include "project/layers.h"
#include "project/projects.h"
#include "project/subtitulos.h"
#include "project/tracks.h"
#include "styles/estilos.h"
#include "support/media.h"
#include "support/tempapp.h"

using namespace studio;
using studio::testing::TempApp;

namespace {

// Built at the start of each test: the constructor sets up a temporary app, one test video and a
// project using it. The helpers read the saved project again on every call, so they show what the
// last operation stored and not a stale copy.
struct Modos {
    TempApp t;
    // Refers to an object reached through t, so t must stay declared above it: members are
    // initialised in declaration order.
    Estilos& estilos = *t->Estilos;
    std::string pid;
    Context ctx = Context::background();

    Modos() {
        makeTestVideo(t.ws + "/Videos importados", 260, 160, 90, {.fps = 5, .name = "larga.mp4"});
        auto made = t->Projects->Create(ctx, "Dinámicos", {"Videos importados/larga.mp4"}, "tú");
        // A constructor cannot use ASSERT, which returns from the function. On failure the test
        // goes on with an empty pid.
        EXPECT_TRUE(made) << (made ? "" : made.error().text());
        if (made) pid = made->id;
    }
    // Subtitles of one timed word every 2 s from 0 to seconds, on "Subtítulos".
    void subtitulos(double seconds, const std::string& palabra = "palabra") {
        Project p = cargar();
        std::vector<Op> ops;
        // The removals go first in the same batch as the additions, so a second call replaces the
        // earlier subtitles instead of piling up on them.
        for (const auto& t : p.texts) ops.push_back(*decodeJson<Op>(Sprintf(R"({"op":"remove_text","id":%q})", t.id)));
        // Only whole 2 s texts are made: 250 gives 125, the last from 248 to 250, with no gap
        // between neighbours.
        for (double s = 0; s + 2 <= seconds; s += 2) {
            ops.push_back(*decodeJson<Op>(Sprintf(
                R"({"op":"add_text","text":%q,"start":%g,"end":%g,"track":"Subtítulos","words":[{"s":0.2,"e":1.5,"w":%q}],"highlight":true})",
                palabra, s, s + 2, palabra)));
        }
        auto r = t->Projects->ApplyOps(ctx, pid, ops, 0, "tú");
        // A failed ASSERT here leaves only this helper; the calling test carries on.
        ASSERT_TRUE(r) << r.error().text();
    }
    Project cargar() { return *t->Projects->Load(pid); }
    // With no options given, nullopt is passed on, which differs from a map holding blank values.
    Result<Project> modo(std::string_view m, std::optional<Textos> o = std::nullopt) {
        return ModoSubtitulos(*t->Projects, estilos, ctx, pid, m, o, "tú");
    }
    // Picks layers by their effect, not by name or visibility, so the hidden ones of classic mode
    // are listed too.
    std::vector<Layer> dinamicas() {
        std::vector<Layer> out;
        for (const auto& l : cargar().layers)
            if (efectoDeCapa(*t->Projects, l).first == "dinamico") out.push_back(l);
        return out;
    }
    Textos textos(const Layer& l) { return textosDeCarpeta(*layerDir(*t->Projects, l.dir)); }
    std::string palabras(const Layer& l) { return *layerDir(*t->Projects, l.dir) + "/palabras.json"; }
};

// Gives 0 when the file cannot be read by stat. Two equal inodes mean the file was not replaced by
// a new one between the calls.
ino_t inodo(const std::string& path) {
    struct stat st{};
    return ::stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

}  // namespace

TEST(SubtitleModes, StretchesAreMadeReusedAndRemoved) {
    Modos m;
    // The project has no texts yet, so the mode is refused and, as the next check shows, no mode
    // is reported.
    auto none = m.modo("dinamicos");
    ASSERT_FALSE(none);
    EXPECT_EQ(none.error().text(), "primero crea los subtítulos (Herramientas > Subtítulos): los textos dinámicos salen de ellos");
    EXPECT_EQ(ModoDeSubtitulos(*m.t->Projects, m.cargar()), "");

    m.subtitulos(250);
    EXPECT_EQ(ModoDeSubtitulos(*m.t->Projects, m.cargar()), "clasicos");
    auto bad = m.modo("otro");
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error().text(), "modo: «dinamicos» o «clasicos»");

    auto p = m.modo("Dinámicos");
    ASSERT_TRUE(p) << p.error().text();
    EXPECT_EQ(ModoDeSubtitulos(*m.t->Projects, *p), "dinamicos");
    auto capas = m.dinamicas();
    // The 250 s of speech have no pause to split at, and two stretches of at most 110 s would
    // cover only 220, so three layers are needed.
    ASSERT_EQ(capas.size(), 3u);
    for (const auto& l : capas) {
        // Padded by 0.05 s before and 0.4 s after the stretch.
        EXPECT_LE((l.end - 0.4) - (l.start + 0.05), 110.001) << l.id;
        EXPECT_EQ(l.name, "Textos dinámicos");
    }
    // The first text starts at 0, so the padding before it is cut off there instead of giving
    // -0.05.
    EXPECT_DOUBLE_EQ(capas[0].start, 0);
    EXPECT_DOUBLE_EQ(capas[0].end, 110);  // the next stretch's start
    // The last text ends at 250 and nothing follows it, so the full 0.4 s of padding remains.
    EXPECT_DOUBLE_EQ(capas[2].end, 250.4);
    auto sub = findTrackRef(*p, "Subtítulos");
    ASSERT_TRUE(sub);
    // The classic texts stay in the project, but their track is hidden while the dynamic layers
    // show the same words.
    EXPECT_TRUE(p->tracks[*sub].hidden);

    // Remade with 100 s of speech: the earliest layer moves, the rest go.
    m.subtitulos(100);
    p = m.modo("dinamicos");
    ASSERT_TRUE(p) << p.error().text();
    auto again = m.dinamicas();
    ASSERT_EQ(again.size(), 1u);
    // The same id shows that the layer was reused and not made anew; its end is now 100 + 0.4.
    EXPECT_EQ(again[0].id, capas[0].id);
    EXPECT_DOUBLE_EQ(again[0].end, 100.4);
}

TEST(SubtitleModes, OptionsAreKeptAndCleared) {
    Modos m;
    m.subtitulos(20);
    ASSERT_TRUE(m.modo("dinamicos", Textos{{"entrega", "cascada"}, {"impactos", "palabra"}}));
    auto capas = m.dinamicas();
    ASSERT_EQ(capas.size(), 1u);
    EXPECT_EQ(m.textos(capas[0])["entrega"], "cascada");

    // Classic keeps the hidden layers with their options; back again reuses them.
    auto p = m.modo("clasicos");
    ASSERT_TRUE(p) << p.error().text();
    EXPECT_EQ(ModoDeSubtitulos(*m.t->Projects, *p), "clasicos");
    ASSERT_EQ(m.dinamicas().size(), 1u);
    // The two blanks differ: an empty string clears the option, while a single space leaves the
    // stored value alone.
    p = m.modo("dinamicos", Textos{{"impactos", ""}, {"entrega", " "}});
    ASSERT_TRUE(p) << p.error().text();
    EXPECT_EQ(ModoDeSubtitulos(*m.t->Projects, *p), "dinamicos");
    Textos t = m.textos(m.dinamicas()[0]);
    EXPECT_EQ(t["entrega"], "cascada");
    // Uses count because operator[] would give an empty string for a missing key as well, hiding
    // whether the key is really gone.
    EXPECT_EQ(t.count("impactos"), 0u);

    // A bad option changes nothing.
    auto bad = m.modo("dinamicos", Textos{{"sin", "abajo"}});
    ASSERT_FALSE(bad);
    EXPECT_TRUE(hasPrefix(bad.error().text(), "«sin»")) << bad.error().text();
}

TEST(SubtitleModes, WordFileIsWrittenOnceAndFollowsTheWords) {
    Modos m;
    m.subtitulos(20);
    ASSERT_TRUE(m.modo("dinamicos"));
    Layer l = m.dinamicas()[0];
    std::string file = m.palabras(l);
    ::unlink(file.c_str());
    // The file was just deleted, so this call has to create it; the next one, with the same
    // project, must leave it alone.
    asegurarPalabras(*m.t->Projects, m.cargar(), l);
    ino_t first = inodo(file);
    ASSERT_NE(first, 0u);
    asegurarPalabras(*m.t->Projects, m.cargar(), l);
    EXPECT_EQ(inodo(file), first) << "written again with nothing changed";
    auto j = parseJson(*readFile(file));
    ASSERT_TRUE(j);
    EXPECT_EQ((*j)["version"], 2);
    std::string clave = (*j)["clave"];
    EXPECT_EQ(clave.size(), 24u);
    EXPECT_FALSE((*j)["grupos"].empty());
    EXPECT_EQ((*j)["grupos"][0]["p"][0]["w"], "palabra");

    // Count and times of the texts stay the same and only the word changes, so the new key must
    // come from the words. The mode is not applied again: the old layer value still serves.
    m.subtitulos(20, "otra");
    asegurarPalabras(*m.t->Projects, m.cargar(), l);
    auto k = parseJson(*readFile(file));
    EXPECT_NE(std::string((*k)["clave"]), clave);
    EXPECT_EQ((*k)["grupos"][0]["p"][0]["w"], "otra");

    // The layer statuses keep it current through the Projects hook.
    ::unlink(file.c_str());
    (void)statusConPersona(*m.t->Projects, m.cargar(), l);
    EXPECT_TRUE(fileExists(file));
}

TEST(SubtitleModes, EffectsOverDynamicTextsWarn) {
    Modos m;
    m.subtitulos(20);
    ASSERT_TRUE(m.modo("dinamicos"));
    // From 1 to 5 s the effect meets the texts at 0-2, 2-4 and 4-6, which is why the warning below
    // quotes the word three times.
    ComponenteInput tercio;
    tercio.tipo = "tercio";
    tercio.textos = {{"nombre", "Ana"}};
    tercio.from = 1;
    tercio.to = 5;
    auto puesto = NuevoComponente(*m.t->Projects, m.estilos, m.ctx, m.pid, "tú", tercio);
    ASSERT_TRUE(puesto) << puesto.error().text();
    std::string aviso = ChoqueConDinamicos(*m.t->Projects, puesto->first, puesto->second);
    EXPECT_EQ(aviso, Sprintf("«%s» (%s) se ve de 1.000 a 5.000 s, mientras los textos dinámicos muestran «palabra "
                             "palabra palabra»: pueden quedar uno encima del otro. Mira un fotograma de ese tramo; si "
                             "chocan, dale otra posicion al efecto, manda ese tramo arriba (textos dinámicos, "
                             "«arriba») o quita ese subtítulo y deja que el efecto lleve la frase.",
                             puesto->second.name, puesto->second.id));

    // Same seconds as the other effect but no warning: the kind of effect counts, not the time
    // alone.
    ComponenteInput blur;
    blur.tipo = "desenfoque";
    blur.from = 1;
    blur.to = 5;
    auto fondo = NuevoComponente(*m.t->Projects, m.estilos, m.ctx, m.pid, "tú", blur);
    ASSERT_TRUE(fondo) << fondo.error().text();
    EXPECT_EQ(ChoqueConDinamicos(*m.t->Projects, fondo->first, fondo->second), "");

    // In classic mode nothing overlaps.
    auto p = m.modo("clasicos");
    ASSERT_TRUE(p);
    EXPECT_EQ(ChoqueConDinamicos(*m.t->Projects, *p, puesto->second), "");
}
