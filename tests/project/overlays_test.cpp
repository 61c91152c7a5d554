/*
 * Covers pictures and videos laid over the main sequence. The first tests take the small pieces
 * alone: the words for shape and fit, and the grey PNG masks, which are read back pixel by pixel
 * and passed to ffmpeg. The rest send overlay operations as JSON to a project and check the stored
 * boxes, times and errors. Box values are fractions of the frame; in and out are seconds of the
 * source, while start and end are seconds of the sequence.
 */
#include "project/overlays.h"

#include <gtest/gtest.h>
#include <png.h>
#include <sys/stat.h>

#include <cstring>
#include <vector>

#include "base/gofmt.h"
#include "sequence.h"
#include "support/media.h"
#include "support/tempdir.h"

using namespace studio;

namespace {

// Reads a PNG back through libpng as 8-bit grey; the header's size and
// colour type are checked as they were written.
struct Gray {
    int w = 0, h = 0;
    std::vector<uint8_t> px;
    // Pixels lie row by row: i is the column and j the row. Both must be inside w and h, which
    // callers confirm first.
    int at(int i, int j) const { return px[size_t(j) * size_t(w) + size_t(i)]; }
};

// libpng's simplified API needs a zeroed struct with its version set before the first call. If the
// header cannot be read, the test is marked failed and the result is 0 by 0, so the callers' size
// checks fail before any pixel is looked at.
Gray readGray(const std::string& path) {
    png_image img;
    std::memset(&img, 0, sizeof img);
    img.version = PNG_IMAGE_VERSION;
    Gray g;
    if (!png_image_begin_read_from_file(&img, path.c_str())) {
        ADD_FAILURE() << "not a PNG: " << img.message;
        return g;
    }
    EXPECT_EQ(img.format, PNG_FORMAT_GRAY);
    // PNG_IMAGE_SIZE depends on the format, so it is set to one byte per pixel before the buffer
    // is sized, even if the check above failed.
    img.format = PNG_FORMAT_GRAY;
    g.w = int(img.width);
    g.h = int(img.height);
    g.px.resize(PNG_IMAGE_SIZE(img));
    EXPECT_TRUE(png_image_finish_read(&img, nullptr, g.px.data(), 0, nullptr)) << img.message;
    return g;
}

}  // namespace

TEST(Overlays, ShapeAndFitWords) {
    struct Case {
        std::string word, want;
    };
    // Accents, case and outer spaces do not matter, and a blank word takes the default.
    for (const Case& c : std::vector<Case>{{"", "rect"},
                                           {"Rectángulo", "rect"},
                                           {"  Esquinas ", "round"},
                                           {"redondeado", "round"},
                                           {"Círculo", "circle"},
                                           {"óvalo", "circle"},
                                           {"estrella", "error: forma: rect, round (esquinas redondeadas) o circle"}}) {
        auto r = overlayShape(c.word);
        EXPECT_EQ(r ? *r : "error: " + r.error().text(), c.want) << c.word;
    }
    for (const Case& c :
         std::vector<Case>{{"", "cover"},
                           {"Rellenar", "cover"},
                           {"fill", "cover"},
                           {"ajustar", "contain"},
                           {"Completo", "contain"},
                           {"estirar", "error: ajuste: cover (llenar el recuadro) o contain (que se vea entero)"}}) {
        auto r = overlayFit(c.word);
        EXPECT_EQ(r ? *r : "error: " + r.error().text(), c.want) << c.word;
    }
}

TEST(Overlays, ShapeMasks) {
    TempDir dir;
    std::string circle = dir.join("circulo.png");
    ASSERT_TRUE(writeShapeMask(circle, 4, 2, "circle"));
    Gray c = readGray(circle);
    ASSERT_EQ(c.w, 4);
    ASSERT_EQ(c.h, 2);
    // A circle is the ellipse that fills the box. By area an outer pixel is about 61 % inside it
    // and an inner one about 96 %, close to the stored 153 and 240 out of 255. At two pixels high,
    // no pixel is fully covered.
    EXPECT_EQ(c.px, (std::vector<uint8_t>{153, 240, 240, 153, 153, 240, 240, 153}));

    std::string round = dir.join("esquinas.png");
    ASSERT_TRUE(writeShapeMask(round, 100, 50, "round"));
    Gray r = readGray(round);
    ASSERT_EQ(r.w, 100);
    ASSERT_EQ(r.h, 50);
    // Corner radius 7 px: the straight edges are fully opaque, the corners soft.
    for (int j = 7; j < 43; j++) {
        EXPECT_EQ(r.at(0, j), 255) << j;
        EXPECT_EQ(r.at(99, j), 255) << j;
    }
    for (int i = 7; i < 93; i++) {
        EXPECT_EQ(r.at(i, 0), 255) << i;
        EXPECT_EQ(r.at(i, 49), 255) << i;
    }
    EXPECT_EQ(r.at(0, 0), 0);
    EXPECT_EQ(r.at(99, 49), 0);
    EXPECT_EQ(r.at(0, 6), 250);
    EXPECT_EQ(r.at(50, 25), 255);

    // The file is written over, with the usual permissions.
    ASSERT_TRUE(writeShapeMask(round, 8, 8, "rect"));
    EXPECT_EQ(readGray(round).w, 8);
    struct stat st;
    ASSERT_EQ(::stat(round.c_str(), &st), 0);
    // The umask can be read only by setting it, so it is put back at once. With a mask of 022 the
    // file must be 0644; one made with mkstemp would have 0600.
    mode_t mask = ::umask(0);
    ::umask(mask);
    EXPECT_EQ(st.st_mode & 0777, 0666 & ~mask);

    // ffmpeg takes the mask as the alpha channel of a picture of its size.
    std::string oval = dir.join("oval.png");
    // alphamerge needs both inputs at the same size, hence 96 by 54 here and in the test picture;
    // -loop 1 repeats the still mask for the second frame.
    ASSERT_TRUE(writeShapeMask(oval, 96, 54, "circle"));
    EXPECT_TRUE(
        runTestFFmpeg({"-f", "lavfi", "-i", "testsrc2=s=96x54:d=0.2", "-loop", "1", "-i", oval, "-filter_complex",
                       "[1:v]format=gray[m];[0:v][m]alphamerge,format=rgba", "-frames:v", "2", "-f", "null", "-"}));

    auto bad = writeShapeMask(dir.join("no/esta.png"), 4, 4, "round");
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error().text(), "open " + dir.join("no/esta.png") + ": no such file or directory");
    EXPECT_FALSE(writeShapeMask(dir.join("cero.png"), 0, 4, "round"));
}

// ---- the overlay operations ---------------------------------------------------

namespace {

using studio::testing::SequenceTest;

// Adds a short way to build a project of one clip. The clip's length is the length of the
// sequence, and so the limit for where an overlay may start.
struct OverlayOps : SequenceTest {
    Project of(double seconds) { return seq({studio::testing::clip("c1", "Videos importados/x.mp4", 0, seconds)}); }
};

}  // namespace

TEST_F(OverlayOps, DefaultBoxes) {
    std::string wide = video("ancho.mp4", 1, 160, 90);
    std::string tall = video("alto.mp4", 1, 90, 160);
    Project p = of(10);
    ASSERT_TRUE(run(p, Sprintf(R"({"op":"add_overlay","src":%q})", wide)));
    ASSERT_TRUE(run(p, Sprintf(R"({"op":"add_overlay","src":%q})", tall)));
    ASSERT_EQ(p.overlays.size(), 2u);
    // A 16:9 source in a 16:9 frame is 0.32 both ways. It sits 3 % from the right, 1 - 0.32 - 0.03
    // = 0.65, and the same distance in pixels from the bottom: 0.03 * 16/9 = 0.0533, so y is
    // 0.627.
    const Overlay& a = p.overlays[0];
    EXPECT_EQ(a.rect.x, 0.65);
    EXPECT_EQ(a.rect.y, 0.627);
    EXPECT_EQ(a.rect.w, 0.32);
    EXPECT_EQ(a.rect.h, 0.32);
    EXPECT_EQ(a.id, "o101");
    EXPECT_EQ(a.src, wide);
    EXPECT_EQ(a.shape, "rect");
    EXPECT_EQ(a.fit, "cover");
    EXPECT_EQ(a.opacity, 1);
    EXPECT_EQ(a.volume, 0);
    EXPECT_EQ(a.in, 0);
    EXPECT_EQ(a.out, 1);
    EXPECT_EQ(a.track, "V2");
    EXPECT_FALSE(a.look);
    // At 0.32 wide this upright video would be taller than the frame, so the height is held at
    // 0.45 and the width follows: 0.45 * 9/16 * 9/16 = 0.1423828125. The position is rounded to
    // three decimals.
    const Overlay& b = p.overlays[1];
    EXPECT_EQ(b.rect.h, 0.45);
    EXPECT_EQ(b.rect.w, 0.1423828125);
    EXPECT_EQ(b.rect.x, 0.828);
    EXPECT_EQ(b.rect.y, 0.497);

    // A portrait project: the landscape video is 32 % wide, kept in proportion.
    Project v = of(10);
    v.width = 1080;
    v.height = 1920;
    ASSERT_TRUE(run(v, Sprintf(R"({"op":"add_overlay","src":%q})", wide)));
    // The height follows from 0.32 * 9/16 * 9/16 = 0.10125, stored as 0.101.
    EXPECT_EQ(v.overlays[0].rect.w, 0.32);
    EXPECT_EQ(v.overlays[0].rect.h, 0.101);
    EXPECT_EQ(v.overlays[0].rect.x, 0.65);
    EXPECT_EQ(v.overlays[0].rect.y, 0.882);
}

TEST_F(OverlayOps, TimesOfImagesAndVideos) {
    std::string img = image("logo.png");
    std::string seis = video("seis.mp4", 6);
    std::string ocho = video("ocho.mp4", 8);
    Project p = of(10);
    // Fetches the last overlay anew at each call, because adding one can move the vector's storage
    // and leave an older reference dangling.
    auto last = [&]() -> const Overlay& { return p.overlays.back(); };

    // An image has no source time: in stays 0 and out is its length on screen, 3 s by default, 5
    // when duration says so, or end - start = 7 - 4.
    ASSERT_TRUE(run(p, Sprintf(R"({"op":"add_overlay","src":%q})", img)));
    EXPECT_EQ(last().in, 0);
    EXPECT_EQ(last().out, 3);
    ASSERT_TRUE(run(p, Sprintf(R"({"op":"add_overlay","src":%q,"duration":5,"in":2})", img)));
    EXPECT_EQ(last().in, 0);
    EXPECT_EQ(last().out, 5);
    ASSERT_TRUE(run(p, Sprintf(R"({"op":"add_overlay","src":%q,"start":4,"end":7})", img)));
    EXPECT_EQ(last().start, 4);
    EXPECT_EQ(last().out, 3);

    // end is turned into out: 10 - 5 = 5 s on screen from source second 2 gives out 7. The 6 s
    // file cannot supply that and is refused, but out 6.04 is a small overshoot and is cut to 6.
    ASSERT_TRUE(run(p, Sprintf(R"({"op":"add_overlay","src":%q,"in":2,"end":10,"start":5})", ocho)));
    EXPECT_EQ(last().in, 2);
    EXPECT_EQ(last().out, 7);
    EXPECT_EQ(runErr(p, Sprintf(R"({"op":"add_overlay","src":%q,"in":2,"end":10,"start":5})", seis)),
              "recorte inválido; el archivo dura 6.00 s");
    ASSERT_TRUE(run(p, Sprintf(R"({"op":"add_overlay","src":%q,"out":6.04})", seis)));
    EXPECT_EQ(last().out, 6);

    struct Case {
        std::string fields, err;
    };
    // An overlay must start before the sequence ends, so 10 in a 10 s project is refused. In the
    // rect row, x at 0.999 leaves 0.001 of width inside the frame, which is too small.
    for (const Case& c : std::vector<Case>{
             {R"("in":1,"out":1.09)", "el video encima debe durar al menos 0,1 s"},
             {R"("opacity":0.04)", "la opacidad va de 0,05 a 1"},
             {R"("opacity":1.01)", "la opacidad va de 0,05 a 1"},
             {R"("volume":4.5)", "volumen entre 0 y 4 (1 = original)"},
             {R"("start":10)", "el video encima debe empezar dentro de la secuencia (0–10.00 s)"},
             {R"("start":-1)", "el video encima debe empezar dentro de la secuencia (0–10.00 s)"},
             {R"("shape":"estrella")", "forma: rect, round (esquinas redondeadas) o circle"},
             {R"("fit":"estirar")", "ajuste: cover (llenar el recuadro) o contain (que se vea entero)"},
             {R"("rect":{"x":0.999,"y":0,"w":0.5,"h":0.5})", "la zona es demasiado pequeña"},
             {R"("look":{"preset":"sol"})",
              "look desconocido «sol»: natural, calido, frio, byn, vivido, pelicula, noche, "
              "drama, rojo, cinematico, mate, sepia, vintage o neon"},
         }) {
        // %q quotes the path; the fields are already JSON and go in as they are.
        EXPECT_EQ(runErr(p, Sprintf(R"({"op":"add_overlay","src":%q,%s})", seis, c.fields)), c.err) << c.fields;
    }
    EXPECT_EQ(runErr(p, R"({"op":"add_overlay","src":"Audios/x.wav"})"), "no existe el archivo Audios/x.wav");
    std::string tono = tone("tono.wav", 1);
    EXPECT_EQ(runErr(p, Sprintf(R"({"op":"add_overlay","src":%q})", tono)), "encima va un video o una imagen");
}

TEST_F(OverlayOps, ChangeAndRemove) {
    std::string img = image("logo.png");
    std::string ocho = video("ocho.mp4", 8);
    Project p = of(10);
    ASSERT_TRUE(run(p, Sprintf(R"({"op":"add_overlay","src":%q})", img)));
    ASSERT_TRUE(run(p, Sprintf(R"({"op":"add_overlay","src":%q,"volume":4})", ocho)));
    // Copies, not references, because the ids are still needed after the removal below changes the
    // vector.
    const std::string foto = p.overlays[0].id, clip = p.overlays[1].id;
    EXPECT_EQ(p.overlays[1].volume, 4);

    // The source never changes; an image ignores in and out.
    ASSERT_TRUE(run(p, Sprintf(R"({"op":"set_overlay","id":%q,"src":%q,"in":1,"out":2,"start":2.0004})", foto, ocho)));
    EXPECT_EQ(p.overlays[0].src, img);
    EXPECT_EQ(p.overlays[0].in, 0);
    EXPECT_EQ(p.overlays[0].out, 3);
    EXPECT_EQ(p.overlays[0].start, 2);

    // The box is brought inside the frame, x from -0.1 to 0, and out 8.03 is cut to the file's 8
    // s. The look is stored with its preset's numbers filled in, which is where saturation -1
    // comes from.
    ASSERT_TRUE(
        run(p, Sprintf(R"({"op":"set_overlay","id":%q,"shape":"Esquinas","fit":"ajustar","opacity":0.5,)"
                       R"("rect":{"x":-0.1,"y":0.2,"w":0.4,"h":0.3},"look":{"preset":"byn"},"in":1.5,"out":8.03})",
                       clip)));
    const Overlay& o = p.overlays[1];
    EXPECT_EQ(o.shape, "round");
    EXPECT_EQ(o.fit, "contain");
    EXPECT_EQ(o.opacity, 0.5);
    EXPECT_EQ(o.rect.x, 0);
    EXPECT_EQ(o.in, 1.5);
    EXPECT_EQ(o.out, 8);
    ASSERT_TRUE(o.look);
    EXPECT_EQ(o.look->preset, "byn");
    EXPECT_EQ(o.look->saturation, -1);
    // A neutral look removes it.
    ASSERT_TRUE(run(p, Sprintf(R"({"op":"set_overlay","id":%q,"look":{"preset":"natural"}})", clip)));
    EXPECT_FALSE(p.overlays[1].look);
    // end 12 with in at 1.5 asks for source time past the end of the 8 s file.
    EXPECT_EQ(runErr(p, Sprintf(R"({"op":"set_overlay","id":%q,"end":12})", clip)),
              "recorte inválido; el archivo dura 8.00 s");
    EXPECT_EQ(runErr(p, R"({"op":"set_overlay","id":"o1"})"), "video encima no encontrado");

    // The lock blocks the removal itself; once it is lifted the same operation works, and
    // repeating it finds no overlay.
    ASSERT_TRUE(run(p, R"({"op":"set_track","id":"V2","locked":true})"));
    EXPECT_EQ(runErr(p, Sprintf(R"({"op":"remove_overlay","id":%q})", foto)),
              "la pista «Encima» (V2) está bloqueada; el usuario la bloqueó para que no cambie");
    ASSERT_TRUE(run(p, R"({"op":"set_track","id":"V2","locked":false})"));
    ASSERT_TRUE(run(p, Sprintf(R"({"op":"remove_overlay","id":%q})", foto)));
    ASSERT_EQ(p.overlays.size(), 1u);
    EXPECT_EQ(p.overlays[0].id, clip);
    EXPECT_EQ(runErr(p, Sprintf(R"({"op":"remove_overlay","id":%q})", foto)), "video encima no encontrado");
}

TEST_F(OverlayOps, NeedsASequence) {
    std::string img = image("logo.png");
    auto made = store.Create(ctx, "vacío", {}, "tú");
    ASSERT_TRUE(made) << made.error().text();
    // Goes through the store, whose error puts the operation's number, counted from 1, and its
    // name before the message. An empty project lasts 0 s, so no start can fall inside it.
    auto r =
        store.ApplyOps(ctx, made->id, {studio::testing::op(Sprintf(R"({"op":"add_overlay","src":%q})", img))}, 0, "tú");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text(),
              "operación 1 (add_overlay): el video encima debe empezar dentro de la secuencia (0–0.00 s)");
}
