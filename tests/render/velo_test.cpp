// The dot veil of the "puntos" transition: hole sizes, frames drawn once per
// folder, transparency kept in every frame, and the frames used by ffmpeg.
#include "render/velo.h"

#include <gtest/gtest.h>
#include <png.h>
#include <sys/stat.h>

#include <cmath>
#include <string>
#include <vector>

#include "base/context.h"
#include "base/files.h"
#include "base/gofmt.h"
#include "core/ffmpeg.h"
#include "support/media.h"
#include "support/tempdir.h"

namespace studio {
namespace {

struct Frame {
    int w = 0, h = 0;
    int colorType = -1;
    std::vector<uint8_t> rgba;
    const uint8_t* at(int x, int y) const { return &rgba[size_t(y * w + x) * 4]; }
};

// One libpng call. libpng reports an error by jumping back to the setjmp
// here, so nothing with a destructor may live between the two: only this
// function and libpng's own frames do.
bool pngStep(png_structp png, void (*call)(png_structp, png_infop, void*), png_infop info, void* arg) {
    if (setjmp(png_jmpbuf(png))) return false;
    call(png, info, arg);
    return true;
}

// Decodes a PNG with libpng's low-level reader, keeping its stored colour type.
Frame readFrame(const std::string& path) {
    Frame f;
    FILE* fp = std::fopen(path.c_str(), "rb");
    if (!fp) return f;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    struct Close {
        FILE* fp;
        png_structp* png;
        png_infop* info;
        ~Close() {
            png_destroy_read_struct(png, info, nullptr);
            std::fclose(fp);
        }
    } close{fp, &png, &info};
    if (!info) return f;
    auto header = [](png_structp p, png_infop i, void* file) {
        png_init_io(p, static_cast<FILE*>(file));
        png_read_info(p, i);
    };
    if (!pngStep(png, header, info, fp)) return Frame{};
    f.w = int(png_get_image_width(png, info));
    f.h = int(png_get_image_height(png, info));
    f.colorType = png_get_color_type(png, info);
    if (f.colorType == PNG_COLOR_TYPE_RGBA && png_get_bit_depth(png, info) == 8) {
        f.rgba.resize(size_t(f.w) * size_t(f.h) * 4);
        std::vector<png_bytep> rows(static_cast<size_t>(f.h));
        for (int y = 0; y < f.h; y++) rows[size_t(y)] = &f.rgba[size_t(y) * size_t(f.w) * 4];
        auto pixels = [](png_structp p, png_infop, void* r) { png_read_image(p, static_cast<png_bytep*>(r)); };
        if (!pngStep(png, pixels, info, rows.data())) return Frame{};
    }
    return f;
}

TEST(Velo, RadioPuntos) {
    struct Case {
        double p, d, want;
    } cases[] = {
        {0, 0, 1},         {0.25, 0, 0.36}, {0.39, 0, 0.0016},  {0.45, 0, 0},  {0.5, 0, 0},        {0.75, 0, 0.64},
        {0.89, 0, 0.9984}, {1, 0, 1},       {0.25, 0.28, 0.64}, {0.2, 0.6, 1}, {0.75, 0.28, 0.36}, {0.6, 0.28, 0},
    };
    for (const auto& c : cases) EXPECT_NEAR(radioPuntos(c.p, c.d), c.want, 1e-9) << c.p << " " << c.d;
}

TEST(Velo, FramesDrawnOnceAndRedrawnWhenIncomplete) {
    TempDir tmp{"velo"};
    std::string dir = tmp.join("cache/puntos/64x36-3");
    auto pattern = veloPuntos(dir, 64, 36, 3);
    ASSERT_TRUE(pattern) << pattern.error().text();
    EXPECT_EQ(*pattern, dir + "/v_%05d.png");
    for (int i = 0; i < 3; i++) {
        std::string f = dir + "/" + Sprintf("v_%05d.png", i);
        Frame fr = readFrame(f);
        EXPECT_EQ(fr.colorType, PNG_COLOR_TYPE_RGBA) << f;
        EXPECT_EQ(fr.w, 64);
        EXPECT_EQ(fr.h, 36);
        struct stat st {};
        ASSERT_EQ(::stat(f.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0644u);
    }
    auto marker = readFile(dir + "/rgba.txt");
    ASSERT_TRUE(marker);
    EXPECT_EQ(*marker, "los cuadros del velo van todos en RGBA\n");
    EXPECT_EQ(marker->size(), 39u);

    // A second call draws nothing.
    ASSERT_TRUE(writeFile(dir + "/v_00000.png", "viejo"));
    auto again = veloPuntos(dir, 64, 36, 3);
    ASSERT_TRUE(again);
    EXPECT_EQ(*again, *pattern);
    EXPECT_EQ(*readFile(dir + "/v_00000.png"), "viejo");
    // The reader of these tests gives nothing for a broken picture.
    EXPECT_EQ(readFrame(dir + "/v_00000.png").colorType, -1);
    auto whole = readFile(dir + "/v_00001.png");
    ASSERT_TRUE(whole);
    ASSERT_TRUE(writeFile(dir + "/corto.png", whole->substr(0, whole->size() / 2)));
    EXPECT_TRUE(readFrame(dir + "/corto.png").rgba.empty());

    // Without the last frame, or without the marker, the whole sequence is drawn again.
    ASSERT_EQ(::unlink((dir + "/v_00002.png").c_str()), 0);
    ASSERT_TRUE(veloPuntos(dir, 64, 36, 3));
    EXPECT_EQ(readFrame(dir + "/v_00000.png").colorType, PNG_COLOR_TYPE_RGBA);
    EXPECT_TRUE(fileExists(dir + "/v_00002.png"));
    ASSERT_TRUE(writeFile(dir + "/v_00001.png", "viejo"));
    ASSERT_EQ(::unlink((dir + "/rgba.txt").c_str()), 0);
    ASSERT_TRUE(veloPuntos(dir, 64, 36, 3));
    EXPECT_EQ(readFrame(dir + "/v_00001.png").colorType, PNG_COLOR_TYPE_RGBA);
    EXPECT_TRUE(fileExists(dir + "/rgba.txt"));
}

TEST(Velo, FrameContents) {
    TempDir tmp{"velo"};
    // Cells of 2 px: centres at odd coordinates.
    ASSERT_TRUE(veloPuntos(tmp.join("a"), 80, 40, 3));
    // The middle frame (p = 0.5) has no holes: opaque black, a point of
    // light of partial alpha at each cell's centre.
    Frame mid = readFrame(tmp.join("a/v_00001.png"));
    ASSERT_EQ(mid.rgba.size(), 80u * 40 * 4);
    for (int y = 0; y < 40; y++) {
        for (int x = 0; x < 80; x++) {
            const uint8_t* px = mid.at(x, y);
            if (x % 2 == 1 && y % 2 == 1) {
                EXPECT_EQ(px[0], 255);
                EXPECT_EQ(px[3], 127) << x << "," << y;  // (0 + 0.7) / 1.4 * 255 truncated
            } else {
                ASSERT_EQ(px[3], 255) << x << "," << y;
                ASSERT_EQ(px[0], 0) << x << "," << y;
            }
        }
    }
    // The first frame (p = 1/6): the top left holes are open, the bottom
    // right ones (later in the wave) still more so.
    Frame first = readFrame(tmp.join("a/v_00000.png"));
    EXPECT_EQ(first.at(1, 1)[3], 0);
    EXPECT_EQ(first.at(77, 37)[3], 0);

    // With N = 2 the frames are drawn at p = 0.25 and 0.75. Cells of 10 px:
    // the top left hole has d = 0.00525 and radius 7.2 * 0.36525 = 2.6298 px.
    ASSERT_TRUE(veloPuntos(tmp.join("b"), 400, 200, 2));
    Frame q = readFrame(tmp.join("b/v_00000.png"));
    ASSERT_FALSE(q.rgba.empty());
    EXPECT_EQ(q.at(5, 5)[3], 0);    // the centre
    EXPECT_EQ(q.at(6, 5)[3], 0);    // 1 px out
    EXPECT_EQ(q.at(7, 5)[0], 255);  // 2 px out: the inner rim, white
    EXPECT_EQ(q.at(7, 5)[3], 12);   // (2 - 2.6298 + 0.7) / 1.4 * 255
    EXPECT_EQ(q.at(8, 5)[3], 194);  // (3 - 2.6298 + 0.7) / 1.4 * 255
    EXPECT_EQ(q.at(0, 0)[3], 255);  // the cell's corner is covered
}

TEST(Velo, OpaqueFrameKeepsItsAlphaChannel) {
    TempDir tmp{"velo"};
    // Cells of 1 px: no pixel is within 0.7 px of a centre, so the middle
    // frame is opaque everywhere.
    ASSERT_TRUE(veloPuntos(tmp.join("c"), 40, 20, 3));
    Frame mid = readFrame(tmp.join("c/v_00001.png"));
    ASSERT_EQ(mid.colorType, PNG_COLOR_TYPE_RGBA);
    ASSERT_FALSE(mid.rgba.empty());
    EXPECT_EQ(mid.at(0, 0)[3], 254);
    EXPECT_EQ(mid.at(1, 0)[3], 255);
    EXPECT_EQ(mid.at(39, 19)[3], 255);
}

TEST(Velo, FramesOverlayInFFmpeg) {
    TempDir tmp{"velo"};
    auto pattern = veloPuntos(tmp.join("v"), 160, 90, 15);
    ASSERT_TRUE(pattern);
    FF ff = FindFF();
    ASSERT_FALSE(ff.ffmpeg.empty());
    std::string out = tmp.join("velo.mp4");
    auto r = ff.RunProgressEspera(
        Context::background(), tmp.path(), nullptr, 1,
        {"-f", "lavfi", "-i", "testsrc2=s=160x90:r=30:d=1", "-framerate", "30", "-start_number", "0", "-i", *pattern,
         "-filter_complex",
         "[1:v]format=rgba,tpad=start_duration=0.250:color=black@0.0,setpts=PTS-STARTPTS[pv];[0:v][pv]overlay=0:0:"
         "format=auto:eof_action=pass:enable='between(t\\,0.250\\,0.750)'[v]",
         "-map", "[v]", "-c:v", "libx264", "-preset", "ultrafast", out},
        0);
    ASSERT_TRUE(r) << r.error().text();
    auto mi = ff.Probe(Context::background(), out);
    ASSERT_TRUE(mi);
    EXPECT_NEAR(mi->duration, 1.0, 0.05);
}

}  // namespace
}  // namespace studio
