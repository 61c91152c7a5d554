#include "project/overlays.h"

#include <gtest/gtest.h>
#include <png.h>
#include <sys/stat.h>

#include <cstring>
#include <vector>

#include "support/tempdir.h"

using namespace studio;

namespace {

// Reads a PNG back through libpng as 8-bit grey; the header's size and
// colour type are checked as they were written.
struct Gray {
    int w = 0, h = 0;
    std::vector<uint8_t> px;
    int at(int i, int j) const { return px[size_t(j) * size_t(w) + size_t(i)]; }
};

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
    mode_t mask = ::umask(0);
    ::umask(mask);
    EXPECT_EQ(st.st_mode & 0777, 0666 & ~mask);

    auto bad = writeShapeMask(dir.join("no/esta.png"), 4, 4, "round");
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error().text(), "open " + dir.join("no/esta.png") + ": no such file or directory");
    EXPECT_FALSE(writeShapeMask(dir.join("cero.png"), 0, 4, "round"));
}
