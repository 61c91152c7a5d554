// Timed item operations: texts, audio items, zone effects, animated layers
// and set_project, through the edit engine.
#include "project/items.h"

#include <gtest/gtest.h>

#include "base/gofmt.h"
#include "base/strings.h"
#include "sequence.h"

using namespace studio;
using namespace studio::testing;

namespace {

// Feeds JSON operations one at a time to an in-memory project through run and runErr, then
// compares the project's fields or the exact Spanish refusal with what is expected. One project is
// carried through a whole test, so later expectations depend on the operations before them, and a
// refused operation must leave its items as they were. Only the first test goes through the store
// as well, to see what reaches the disk, and the last one calls the colour and zone helpers
// directly without a project.
struct Items : SequenceTest {
    // A project of one clip of `seconds` (its media is never read by these operations).
    Project of(double seconds) { return seq({clip("c1", "Videos importados/x.mp4", 0, seconds)}); }
    // Compares times, order and letters of all the words as one string. The dereference needs
    // marshal to have succeeded.
    std::string words(const TextItem& t) { return *marshal(t.words); }
    // A layer folder inside the layers folder, with its page unless told otherwise.
    std::string layer(const std::string& name, bool page = true) {
        // The path that folder returns is used directly for writing, so it must be usable on disk
        // as it stands. With page set to false the folder exists but has no index.html, which is
        // the state the refusal test needs.
        std::string d = folder("Proyectos Claude/capas/" + name);
        if (page) {
            EXPECT_TRUE(writeFile(d + "/index.html", "<canvas></canvas>"));
        }
        return d;
    }
};

// Shared by the edit and the removal of a text, which must be refused with the same words.
const std::string kLockText = "la pista «Textos» (T1) está bloqueada; el usuario la bloqueó para que no cambie";

}  // namespace

// The sequence length is both the default end of a text and its upper limit, so these cases use an
// empty, then a two-second sequence.
TEST_F(Items, TextTimesAgainstTheSequence) {
    // No clips: the default end is 0, so every text is refused, and nothing is stored.
    auto made = store.Create(ctx, "vacío", {}, "tú");
    ASSERT_TRUE(made) << made.error().text();
    // ApplyOps puts the position of the operation, counted from 1, and its name before the
    // message. The messages that runErr gives further down have no such prefix.
    auto r = store.ApplyOps(ctx, made->id, {op(R"({"op":"add_text","text":"hola"})")}, 0, "tú");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text(), "operación 1 (add_text): tiempos del texto inválidos (secuencia de 0.00 s)");
    // Loads the project again instead of looking at `made`, so it checks what was stored.
    EXPECT_TRUE(store.Load(made->id)->texts.empty());

    Project p = of(2);
    // Only the text is given: the spaces round it are trimmed and every other field checked below
    // comes from the defaults, with the end at the sequence's 2 s.
    ASSERT_TRUE(run(p, R"({"op":"add_text","text":"  hola  "})"));
    ASSERT_EQ(p.texts.size(), 1u);
    // This reference is not used after the next add_text, because growing the list may move its
    // elements.
    const TextItem& t = p.texts[0];
    EXPECT_EQ(t.id, "t101");
    EXPECT_EQ(t.text, "hola");
    EXPECT_EQ(t.start, 0);
    EXPECT_EQ(t.end, 2);
    EXPECT_EQ(t.position, "bottom");
    EXPECT_EQ(t.size, 64);
    EXPECT_EQ(t.color, "#ffffff");
    EXPECT_TRUE(t.box);
    EXPECT_EQ(t.track, "T1");

    // An end slightly past the sequence is accepted and kept, not cut back: 2.0005 is rounded to
    // the millisecond and stored as 2.001. The next case, 2.002, is already too far.
    ASSERT_TRUE(run(p, R"({"op":"add_text","text":"fin","start":1,"end":2.0005})"));
    EXPECT_EQ(p.texts[1].end, 2.001);
    EXPECT_EQ(runErr(p, R"({"op":"add_text","text":"fin","start":1,"end":2.002})"),
              "tiempos del texto inválidos (secuencia de 2.00 s)");
    // A text without length is refused even though both of its times lie inside the sequence; the
    // case after it does the same for a start below 0.
    EXPECT_EQ(runErr(p, R"({"op":"add_text","text":"x","start":1.5,"end":1.5})"),
              "tiempos del texto inválidos (secuencia de 2.00 s)");
    EXPECT_EQ(runErr(p, R"({"op":"add_text","text":"x","start":-0.1,"end":1})"),
              "tiempos del texto inválidos (secuencia de 2.00 s)");
}

TEST_F(Items, TextChecks) {
    Project p = of(10);
    std::string accents;
    // Each "é" takes two bytes in UTF-8, so these 400 characters are 800 bytes. That the add
    // passes shows that the limit counts characters, not bytes.
    for (int i = 0; i < 400; i++) accents += "é";
    EXPECT_TRUE(run(p, Sprintf(R"({"op":"add_text","text":%q})", accents)));
    struct Case {
        std::string json, err;
    };
    // One message covers too long, only spaces and no text field at all, since a blank text is
    // empty once trimmed.
    const std::string len = "el texto debe tener entre 1 y 400 caracteres";
    // Size and colour share a message. The rows try 15 and 221, each one step outside the range,
    // then a three-digit colour and one with letters that are not hexadecimal.
    const std::string look = "tamaño entre 16 y 220; color como #rrggbb";
    // All rows run on the same project, so each refusal must leave the text list alone for the
    // count after the loop to hold. The first row is the accepted text plus one more character,
    // 401 in all.
    for (const Case& c : std::vector<Case>{
             {Sprintf(R"({"op":"add_text","text":%q})", accents + "é"), len},
             {R"({"op":"add_text","text":"   "})", len},
             {R"({"op":"add_text"})", len},
             {R"({"op":"add_text","text":"x","size":15})", look},
             {R"({"op":"add_text","text":"x","size":221})", look},
             {R"({"op":"add_text","text":"x","color":"#fff"})", look},
             {R"({"op":"add_text","text":"x","color":"#GG0000"})", look},
             {R"({"op":"add_text","text":"x","position":"left"})", "posición: top, center, bottom o lower"},
             {R"({"op":"add_text","text":"x","estilo":"no-esta"})",
              "no existe el estilo «no-esta» (míralos con «brenk estilos»)"},
             {R"({"op":"add_text","text":"x","estilo":" Mal Estilo "})",
              "no existe el estilo «Mal Estilo» (míralos con «brenk estilos»)"},
             {R"({"op":"set_text","id":"t9","text":"x"})", "texto no encontrado"},
             {R"({"op":"remove_text","id":"t9"})", "texto no encontrado"},
         }) {
        EXPECT_EQ(runErr(p, c.json), c.err) << c.json;
    }
    // The failed adds raised the counter; the one that passed is the only text.
    ASSERT_EQ(p.texts.size(), 1u);

    // Changes every field in one operation. Size 16 is the lowest allowed value, and the colour
    // keeps its mixed case instead of being normalised. The two raw strings are joined into one by
    // the compiler.
    ASSERT_TRUE(run(p, R"({"op":"set_text","id":"t101","text":"otro","position":"lower","size":16,"color":"#A0b0C0",)"
                       R"("box":false,"start":1,"end":4})"));
    const TextItem& t = p.texts[0];
    EXPECT_EQ(t.text, "otro");
    EXPECT_EQ(t.position, "lower");
    EXPECT_EQ(t.size, 16);
    EXPECT_EQ(t.color, "#A0b0C0");
    EXPECT_FALSE(t.box);
    EXPECT_EQ(t.start, 1);
    EXPECT_EQ(t.end, 4);
}

TEST_F(Items, TextStyles) {
    // A style counts as existing when its folder holds an estilo.json. "mio-1" has one, and an
    // empty object is enough here; "sin-archivo" has only the folder and must be refused.
    ASSERT_TRUE(mkdirAll(folder("Proyectos Claude/estilos/mio-1")));
    ASSERT_TRUE(writeFile(abs("Proyectos Claude/estilos/mio-1/estilo.json"), "{}"));
    folder("Proyectos Claude/estilos/sin-archivo");
    Project p = of(5);
    // The name is trimmed before it is looked up, and the trimmed form is what gets stored.
    ASSERT_TRUE(run(p, R"({"op":"add_text","text":"x","estilo":" mio-1 "})"));
    EXPECT_EQ(p.texts[0].estilo, "mio-1");
    EXPECT_EQ(runErr(p, R"({"op":"set_text","id":"t101","estilo":"sin-archivo"})"),
              "no existe el estilo «sin-archivo» (míralos con «brenk estilos»)");
    // An empty style is not looked up: it takes the style off the text.
    ASSERT_TRUE(run(p, R"({"op":"set_text","id":"t101","estilo":""})"));
    EXPECT_EQ(p.texts[0].estilo, "");
    // The project's own style goes through the same checks as a text's: a missing one gives the
    // same message, and a blank one clears it.
    ASSERT_TRUE(run(p, R"({"op":"set_project","estilo":"mio-1"})"));
    EXPECT_EQ(p.estilo, "mio-1");
    EXPECT_EQ(runErr(p, R"({"op":"set_project","estilo":"../mio-1"})"),
              "no existe el estilo «../mio-1» (míralos con «brenk estilos»)");
    ASSERT_TRUE(run(p, R"({"op":"set_project","estilo":"  "})"));
    EXPECT_EQ(p.estilo, "");
}

// The words of a text are spread, carried over and kept in step with its time.
TEST_F(Items, TextWords) {
    Project p = of(10);
    ASSERT_TRUE(run(p, R"({"op":"add_text","text":"hola a todos","end":2,"highlight":true})"));
    EXPECT_EQ(words(p.texts[0]),
              R"([{"s":0,"e":0.769,"w":"hola"},{"s":0.769,"e":1.077,"w":"a"},{"s":1.077,"e":2,"w":"todos"}])");
    EXPECT_TRUE(p.texts[0].highlight);

    // Moved without changing its length: the words stay.
    ASSERT_TRUE(run(p, R"({"op":"set_text","id":"t101","start":5,"end":7})"));
    EXPECT_EQ(words(p.texts[0]),
              R"([{"s":0,"e":0.769,"w":"hola"},{"s":0.769,"e":1.077,"w":"a"},{"s":1.077,"e":2,"w":"todos"}])");
    // One second trimmed from the head: "hola" would end before the new start,
    // so the words are rescaled into the new second.
    ASSERT_TRUE(run(p, R"({"op":"set_text","id":"t101","start":6})"));
    // The stored times are halved, not spread afresh: 1.077/2 = 0.5385 gives 0.539, while a new
    // spread over one second would give 7/13 = 0.538.
    EXPECT_EQ(words(p.texts[0]),
              R"([{"s":0,"e":0.385,"w":"hola"},{"s":0.385,"e":0.539,"w":"a"},{"s":0.539,"e":1,"w":"todos"}])");
    // The same number of words keeps the timings; the letters change.
    ASSERT_TRUE(run(p, R"({"op":"set_text","id":"t101","text":"Hola A Todos"})"));
    EXPECT_EQ(words(p.texts[0]),
              R"([{"s":0,"e":0.385,"w":"Hola"},{"s":0.385,"e":0.539,"w":"A"},{"s":0.539,"e":1,"w":"Todos"}])");
    // Two words are spread over the old words' span.
    ASSERT_TRUE(run(p, R"({"op":"set_text","id":"t101","text":"hola mundo"})"));
    // The old words cover 0 to 1, and "hola" and "mundo" weigh 5 and 6, so the cut falls at 5/11 =
    // 0.455.
    EXPECT_EQ(words(p.texts[0]), R"([{"s":0,"e":0.455,"w":"hola"},{"s":0.455,"e":1,"w":"mundo"}])");

    // Given words replace everything and are normalised on the final times.
    ASSERT_TRUE(run(p, R"({"op":"set_text","id":"t101","words":[{"s":0.5,"e":0.6,"w":" b "},{"s":0.1,"e":0.1,"w":"a"},)"
                       R"({"s":3,"e":4,"w":"fuera"}]})"));
    EXPECT_EQ(words(p.texts[0]), R"([{"s":0.1,"e":0.15,"w":"a"},{"s":0.5,"e":0.6,"w":"b"}])");
    // An empty list removes the words and the highlight.
    ASSERT_TRUE(run(p, R"({"op":"set_text","id":"t101","words":[]})"));
    EXPECT_TRUE(p.texts[0].words.empty());
    EXPECT_FALSE(p.texts[0].highlight);
    // Without words the key is left out of the JSON altogether, not written as an empty list.
    EXPECT_EQ(marshal(p.texts[0])->find("words"), std::string::npos);
    // Turning the highlight on spreads the text over the whole item.
    ASSERT_TRUE(run(p, R"({"op":"set_text","id":"t101","highlight":true})"));
    EXPECT_EQ(words(p.texts[0]), R"([{"s":0,"e":0.455,"w":"hola"},{"s":0.455,"e":1,"w":"mundo"}])");

    std::string many;
    // Builds a JSON array body, with a comma before every word except the first. It goes in with
    // %s below, since %q would turn it into a quoted string.
    for (int i = 0; i < 401; i++) many += Sprintf("%s{\"s\":0,\"e\":0.1,\"w\":\"w\"}", i ? "," : "");
    EXPECT_EQ(runErr(p, Sprintf(R"({"op":"add_text","text":"muchas","words":[%s]})", many)),
              "demasiadas palabras en un solo texto");
}

// The lock belongs to the track, and a text without a given track lands on T1, so locking T1 must
// stop both editing and removing it. set_track still works on a locked track, or it could never be
// unlocked.
TEST_F(Items, ItemsOnLockedTracks) {
    Project p = of(5);
    ASSERT_TRUE(run(p, R"({"op":"add_text","text":"x"})"));
    ASSERT_TRUE(run(p, R"({"op":"set_track","id":"T1","locked":true})"));
    EXPECT_EQ(runErr(p, R"({"op":"remove_text","id":"t101"})"), kLockText);
    EXPECT_EQ(runErr(p, R"({"op":"set_text","id":"t101","text":"y"})"), kLockText);
    ASSERT_EQ(p.texts.size(), 1u);
    ASSERT_TRUE(run(p, R"({"op":"set_track","id":"T1","locked":false})"));
    ASSERT_TRUE(run(p, R"({"op":"remove_text","id":"t101"})"));
    EXPECT_TRUE(p.texts.empty());
}

TEST_F(Items, AudioItems) {
    // Four sources: a sound of 2 s, a picture, a video without sound and a video with sound. The
    // last is made by hand because it needs its own options.
    std::string tono = tone("tono.wav", 2);
    std::string foto = image("foto.png");
    std::string mudo = video("mudo.mp4", 1);
    TestVideoOpts o;
    o.audio = true;
    o.name = "con-sonido.mp4";
    ASSERT_FALSE(makeTestVideo(folder("Videos importados"), 3, 160, 90, o).empty());

    Project p = of(1);
    // What counts is whether the file holds sound, not whether it is a video: the silent one is
    // refused here, while the one with sound is accepted below.
    EXPECT_EQ(runErr(p, Sprintf(R"({"op":"add_audio","src":%q})", foto)), "ese archivo no tiene audio");
    EXPECT_EQ(runErr(p, Sprintf(R"({"op":"add_audio","src":%q})", mudo)), "ese archivo no tiene audio");
    EXPECT_EQ(runErr(p, R"({"op":"add_audio","src":"Audios/no-esta.wav"})"), "no existe el archivo Audios/no-esta.wav");

    ASSERT_TRUE(run(p, R"({"op":"add_audio","src":"Videos importados/con-sonido.mp4","start":4})"));
    ASSERT_EQ(p.audio.size(), 1u);
    EXPECT_EQ(p.audio[0].volume, 0.6);
    // Without an "out" the item runs to the end of the file. The tolerance allows for an encoded
    // video not lasting exactly 3 s.
    EXPECT_NEAR(p.audio[0].out, 3, 0.05);
    EXPECT_EQ(p.audio[0].start, 4);  // audio may run past the sequence
    EXPECT_EQ(p.audio[0].track, "A2");

    // An absolute path inside the work folder is accepted but stored relative to it, as the src
    // check shows.
    ASSERT_TRUE(run(p, Sprintf(R"({"op":"add_audio","src":%q})", abs(tono))));
    AudioItem& a = p.audio[1];
    EXPECT_EQ(a.src, tono);
    EXPECT_EQ(a.out, 2);
    // A copy, so that the id stays valid while later operations change the item or the list.
    const std::string id = a.id;
    struct Case {
        std::string fields, err;
    };
    // An empty err marks a row that must pass, and its change stays for the checks after the loop.
    // An "in" of 1.95 is refused because it would leave only 0.05 s of the 2 s file, and it gets a
    // different message from a range outside the file.
    for (const Case& c : std::vector<Case>{
             {R"("volume":4)", ""},
             {R"("volume":4.01)", "valores de audio inválidos"},
             {R"("fadeIn":-0.1)", "valores de audio inválidos"},
             {R"("fadeOut":-1)", "valores de audio inválidos"},
             {R"("start":-1)", "valores de audio inválidos"},
             {R"("in":1.95)", "valores de audio inválidos"},
             {R"("in":-0.5)", "recorte inválido; el archivo dura 2.00 s"},
             // The range must lie within the file.
             {R"("out":5)", "recorte inválido; el archivo dura 2.00 s"},
             {R"("in":0.5,"out":2.04)", ""},
         }) {
        // runErr answers "<sin error>" when the operation passes, so a single comparison serves
        // both kinds of row.
        EXPECT_EQ(runErr(p, Sprintf(R"({"op":"set_audio","id":%q,%s})", id, c.fields)),
                  c.err.empty() ? "<sin error>" : c.err)
            << c.fields;
    }
    EXPECT_EQ(p.audio[1].in, 0.5);
    EXPECT_EQ(p.audio[1].out, 2);  // a few hundredths past the end are the file's end
    // Still the 4 of the first row: the refused 4.01 left no trace.
    EXPECT_EQ(p.audio[1].volume, 4);
    EXPECT_EQ(runErr(p, Sprintf(R"({"op":"add_audio","src":%q,"out":3})", tono)),
              "recorte inválido; el archivo dura 2.00 s");

    // A new source: an out past its end becomes its end, and an in past that starts over.
    std::string corto = tone("corto.wav", 1);
    // The item used 0.5 to 2 of the old file and the new one lasts 1 s: the out comes down to 1,
    // while the in of 0.5 still fits and stays.
    ASSERT_TRUE(run(p, Sprintf(R"({"op":"set_audio","id":%q,"src":%q})", id, corto)));
    EXPECT_EQ(p.audio[1].src, corto);
    EXPECT_EQ(p.audio[1].out, 1);
    EXPECT_EQ(p.audio[1].in, 0.5);
    ASSERT_TRUE(run(p, Sprintf(R"({"op":"set_audio","id":%q,"in":0.8,"out":1})", id)));
    // Back to the longer file: 0.8 lies inside it, so the trim already chosen is kept.
    ASSERT_TRUE(run(p, Sprintf(R"({"op":"set_audio","id":%q,"src":%q})", id, tono)));
    EXPECT_EQ(p.audio[1].in, 0.8);
    EXPECT_EQ(runErr(p, Sprintf(R"({"op":"set_audio","id":%q,"src":%q})", id, foto)), "ese archivo no tiene audio");

    EXPECT_EQ(runErr(p, R"({"op":"set_audio","id":"a1","volume":1})"), "audio no encontrado");
    ASSERT_TRUE(run(p, Sprintf(R"({"op":"remove_audio","id":%q})", id)));
    EXPECT_EQ(p.audio.size(), 1u);
}

TEST_F(Items, ZoneEffects) {
    // Zones are fractions of the picture from 0 to 1, and times are checked against these 8 s.
    Project p = of(8);
    struct Case {
        std::string json, err;
    };
    // Two kinds of bad zone have their own messages. A width of 0 is refused as given, while x
    // 0.998 with w 0.5 is first cut at the right edge and is then too small, with 0.002 left.
    for (const Case& c : std::vector<Case>{
             {R"({"op":"add_effect","type":"glow","rect":{"x":0,"y":0,"w":0.5,"h":0.5}})",
              "tipo de efecto: blur, pixelate o cover"},
             {R"({"op":"add_effect","type":"blur"})", "falta la zona (rect)"},
             {R"({"op":"add_effect","type":"blur","rect":{"x":0.998,"y":0,"w":0.5,"h":0.5}})",
              "la zona es demasiado pequeña"},
             {R"({"op":"add_effect","type":"blur","rect":{"x":0.1,"y":0.1,"w":0,"h":0.5}})",
              "la zona debe tener ancho y alto"},
             {R"({"op":"add_effect","type":"blur","rect":{"x":0.1,"y":0.1,"w":0.2,"h":0.2},"from":7,"to":8.01})",
              "tiempos del efecto inválidos (secuencia de 8.00 s)"},
             {R"({"op":"add_effect","type":"cover","rect":{"x":0.1,"y":0.1,"w":0.2,"h":0.2},"color":"red"})",
              "color como #rrggbb"},
         }) {
        EXPECT_EQ(runErr(p, c.json), c.err) << c.json;
    }
    ASSERT_TRUE(run(p, R"({"op":"add_effect","type":"cover","rect":{"x":-0.2,"y":0.7,"w":0.3,"h":0.5}})"));
    // Gives both spellings of each time, to see which one wins. The end of 4.0004 is also rounded
    // to the millisecond and becomes 4.
    ASSERT_TRUE(run(p, R"({"op":"add_effect","type":"blur","rect":{"x":0,"y":0,"w":1,"h":1},"start":1,"from":2,)"
                       R"("end":3,"to":4.0004})"));
    ASSERT_EQ(p.effects.size(), 2u);
    const Effect& cover = p.effects[0];
    EXPECT_EQ(cover.color, "#000000");
    EXPECT_EQ(cover.rect.x, 0);
    // The x of -0.2 is moved to 0 but the width stays 0.3; the part that lay outside is not taken
    // off it.
    EXPECT_DOUBLE_EQ(cover.rect.w, 0.3);
    // Cut at the bottom edge: 1 - 0.7. The comparison allows for the rounding error of that
    // subtraction.
    EXPECT_DOUBLE_EQ(cover.rect.h, 0.3);
    EXPECT_EQ(cover.start, 0);
    EXPECT_EQ(cover.end, 8);
    EXPECT_EQ(cover.track, "FX1");
    const Effect& blur = p.effects[1];
    // The default colour is stored for a blur as well, not just for a cover.
    EXPECT_EQ(blur.color, "#000000");
    EXPECT_EQ(blur.start, 2);  // from wins over start, to over end
    EXPECT_EQ(blur.end, 4);

    std::string id = blur.id;
    // Only the fields given change, so the end stays at 4 while the start moves.
    ASSERT_TRUE(run(p, Sprintf(R"({"op":"set_effect","id":%q,"type":"pixelate","start":3,"color":"#123abc"})", id)));
    EXPECT_EQ(p.effects[1].type, "pixelate");
    EXPECT_EQ(p.effects[1].start, 3);
    EXPECT_EQ(p.effects[1].end, 4);
    EXPECT_EQ(p.effects[1].color, "#123abc");
    // The end is 4 as well, so the effect would have no length left.
    EXPECT_EQ(runErr(p, Sprintf(R"({"op":"set_effect","id":%q,"start":4})", id)),
              "tiempos del efecto inválidos (secuencia de 8.00 s)");
    EXPECT_EQ(runErr(p, R"({"op":"set_effect","id":"e1"})"), "efecto no encontrado");
    ASSERT_TRUE(run(p, Sprintf(R"({"op":"remove_effect","id":%q})", id)));
    EXPECT_EQ(p.effects.size(), 1u);
}

TEST_F(Items, AnimatedLayers) {
    layer("saludo");
    layer("sin-pagina", false);
    // This nested folder gets a page of its own, so its refusal below can only come from its
    // place, one level too deep.
    folder("Proyectos Claude/capas/saludo/dentro");
    ASSERT_TRUE(writeFile(abs("Proyectos Claude/capas/saludo/dentro/index.html"), "x"));

    Project p = of(10);
    struct Case {
        std::string src, err;
    };
    // A src is either a bare layer name or a path from the work folder. Starting at the layers
    // folder, ".." still lies within the work folder and gets the layers message, while three
    // steps up leave it and get the other one.
    for (const Case& c : std::vector<Case>{
             {"  ", "falta la carpeta de la capa (src)"},
             {"sin-pagina", "la capa sin-pagina no tiene index.html"},
             {"no-esta", "la capa no-esta no tiene index.html"},
             {"Proyectos Claude/capas/saludo/dentro", "las capas viven en «Proyectos Claude/capas/<nombre>»"},
             {"Proyectos Claude/capas", "las capas viven en «Proyectos Claude/capas/<nombre>»"},
             {"..", "las capas viven en «Proyectos Claude/capas/<nombre>»"},
             {"../../../fuera/x", "la ruta está fuera de la carpeta de trabajo"},
         }) {
        EXPECT_EQ(runErr(p, Sprintf(R"({"op":"add_layer","src":%q})", c.src)), c.err) << c.src;
    }

    ASSERT_TRUE(run(p, R"({"op":"add_layer","src":"saludo"})"));
    // The same folder by its absolute path: both forms end in the same relative dir, and one
    // folder may serve several layers.
    ASSERT_TRUE(run(p, Sprintf(R"({"op":"add_layer","src":%q,"name":" Otro ","from":2,"to":9.5})",
                               abs("Proyectos Claude/capas/saludo"))));
    ASSERT_EQ(p.layers.size(), 2u);
    EXPECT_EQ(p.layers[0].name, "saludo");
    EXPECT_EQ(p.layers[0].dir, "Proyectos Claude/capas/saludo");
    EXPECT_EQ(p.layers[0].start, 0);
    // Without times a layer lasts 3 s, unlike texts and effects, which run to the end of the
    // sequence.
    EXPECT_EQ(p.layers[0].end, 3);
    EXPECT_EQ(p.layers[0].track, "AN1");
    EXPECT_EQ(p.layers[1].dir, "Proyectos Claude/capas/saludo");
    EXPECT_EQ(p.layers[1].name, "Otro");
    EXPECT_EQ(p.layers[1].end, 9.5);

    std::string id = p.layers[0].id;
    // The layer starts at 0, so this asks for 0.05 s: longer than nothing, but still too short.
    EXPECT_EQ(runErr(p, Sprintf(R"({"op":"set_layer","id":%q,"end":0.05})", id)),
              "tiempos de la capa inválidos (secuencia de 10.00 s)");
    EXPECT_EQ(runErr(p, Sprintf(R"({"op":"set_layer","id":%q,"plano":"al fondo"})", id)),
              "plano: «encima» o «detras» (detrás de la persona)");
    // The value is matched without regard to capitals or accents and is stored in its plain form.
    ASSERT_TRUE(run(p, Sprintf(R"({"op":"set_layer","id":%q,"plano":"Detrás"})", id)));
    EXPECT_EQ(p.layers[0].plano, "detras");
    ASSERT_TRUE(run(p, Sprintf(R"({"op":"set_layer","id":%q,"plano":"encima"})", id)));
    // "encima" is the default, so it is left out of the JSON.
    EXPECT_EQ(marshal(p.layers[0])->find("plano"), std::string::npos);

    // Longer than the 120 s limit, so that 120.5 s still fits in the sequence and the refusal
    // comes from the layer limit.
    Project largo = of(130);
    ASSERT_TRUE(run(largo, R"({"op":"add_layer","src":"saludo","start":0,"end":120})"));
    EXPECT_EQ(runErr(largo, R"({"op":"add_layer","src":"saludo","start":0,"end":120.5})"),
              "una capa animada dura como máximo 120 s");
    EXPECT_EQ(runErr(largo, R"({"op":"remove_layer","id":"l1"})"), "capa no encontrada");
}

TEST_F(Items, SetProject) {
    Project p = of(1);
    // 1921 lies in range but is odd; 238 in the next case is even but below 240.
    EXPECT_EQ(runErr(p, R"({"op":"set_project","width":1921})"), "tamaño inválido (pares, entre 240 y 3840)");
    EXPECT_EQ(runErr(p, R"({"op":"set_project","height":238})"), "tamaño inválido (pares, entre 240 y 3840)");
    // Gives the height alone: the width and the frame rate must keep their values.
    ASSERT_TRUE(run(p, R"({"op":"set_project","height":1920,"name":"  Nuevo  "})"));
    EXPECT_EQ(p.width, 1920);
    EXPECT_EQ(p.height, 1920);
    EXPECT_EQ(p.name, "Nuevo");
    EXPECT_EQ(p.fps, 30);
    // A blank name is ignored and the old one stays, whereas a blank style clears the style.
    ASSERT_TRUE(run(p, R"({"op":"set_project","name":"   "})"));
    EXPECT_EQ(p.name, "Nuevo");
}

TEST(ItemParts, ColorsAndZones) {
    // An empty string counts as valid and stands for no colour given. Nothing is trimmed here, so
    // the leading space in the next list is enough to fail.
    for (std::string c : {"", "#000000", "#aBcDeF"}) EXPECT_TRUE(validColor(c)) << c;
    for (std::string c : {"#fff", "000000", "#0000000", "#00000g", " #000000"}) EXPECT_FALSE(validColor(c)) << c;
    // The values are x, y, w and h. The right edge leaves 1 - 0.9 = 0.1 of the width and the
    // bottom edge 1 - 0.5 = 0.5 of the height.
    auto r = clampRect({0.9, 0.5, 0.5, 0.7});
    ASSERT_TRUE(r);
    EXPECT_NEAR(r->w, 0.1, 1e-12);
    EXPECT_NEAR(r->h, 0.5, 1e-12);
    // A zone that starts past the right edge has nothing left to keep, and a negative width is
    // never valid.
    EXPECT_FALSE(clampRect({1.2, 0, 0.5, 0.5}));
    EXPECT_FALSE(clampRect({0, 0, -1, 0.5}));
}
