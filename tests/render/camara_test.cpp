// The face-following camera: keyframes from the analysed faces, their value
// at a moment, the still's crop, and the export's fragment run by the real
// ffmpeg, which at a keyframe's instant gives the still's crop of that
// instant and leaves the frames outside the layer alone.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "base/files.h"
#include "base/gofmt.h"
#include "project/camara.h"
#include "render/camara_filtro.h"
#include "support/media.h"
#include "support/tempdir.h"

namespace studio {
namespace {

// n samples with one face of the given centre (width 0.2) and score.
Json caras(int n, double cx, double cy, double score = 0.9) {
    Json out = Json::array();
    for (int i = 0; i < n; i++) out.push_back(Json::array({Json::array({cx - 0.1, cy - 0.1, 0.2, 0.2, score})}));
    return out;
}

TEST(Camara, Keyframes) {
    auto pts = camaraPuntos(caras(20, 0.5, 0.5), 1.0 / 30, 0.6);
    ASSERT_EQ(pts.size(), 6u);
    const double t[] = {0, 0.1, 0.2, 0.4, 0.5, 0.6}, z[] = {1, 1.175, 1.35, 1.35, 1.175, 1};
    for (size_t i = 0; i < pts.size(); i++) {
        EXPECT_DOUBLE_EQ(pts[i].t, t[i]) << i;
        EXPECT_DOUBLE_EQ(pts[i].z, z[i]) << i;
        // A centred face: the window's centre on it, a little below.
        EXPECT_DOUBLE_EQ(pts[i].x, 0.5) << i;
        EXPECT_DOUBLE_EQ(pts[i].y, 0.671) << i;
    }
    // Longer layers step every 0.4 s between the ramps, in increasing time.
    auto largo = camaraPuntos(caras(60, 0.5, 0.5), 1.0 / 6, 10);
    ASSERT_GT(largo.size(), 6u);
    for (size_t i = 1; i < largo.size(); i++) EXPECT_GT(largo[i].t, largo[i - 1].t);
    EXPECT_DOUBLE_EQ(largo.back().t, 10);
}

TEST(Camara, NoCamera) {
    struct Caso {
        const char* nombre;
        Json caras;
        double cada, d;
    } casos[] = {
        {"shorter than 0.6 s", caras(20, 0.5, 0.5), 1.0 / 30, 0.59},
        {"every score below 0.5", caras(20, 0.5, 0.5, 0.49), 1.0 / 30, 2},
        {"no step", caras(20, 0.5, 0.5), 0, 2},
        {"no samples", Json::array(), 1.0 / 30, 2},
        {"no face", Json::array({Json::array(), Json::array()}), 1.0 / 30, 2},
        {"zero width", Json::array({Json::array({Json::array({0.4, 0.4, 0, 0.2})})}), 1.0 / 30, 2},
    };
    for (const auto& c : casos) EXPECT_TRUE(camaraPuntos(c.caras, c.cada, c.d).empty()) << c.nombre;
}

TEST(Camara, EmptySampleTakesTheEarlierFace) {
    // Three samples a second apart (radius 1 averages neighbours): the middle
    // one is empty, between a face on the left and one on the right; a
    // score-less face counts.
    Json c = Json::array({Json::array({Json::array({0.1, 0.4, 0.2, 0.2})}), Json::array(),
                          Json::array({Json::array({0.7, 0.4, 0.2, 0.2, 0.95})})});
    auto pts = camaraPuntos(c, 1, 3);
    // The keyframe at 0.9 s looks at sample 1 and averages samples 0..2:
    // with the gap taking the left face (0.2 + 0.2 + 0.8) / 3, else 0.6.
    auto k = std::find_if(pts.begin(), pts.end(), [](const ZoomPunto& p) { return p.t == 0.9; });
    ASSERT_NE(k, pts.end());
    EXPECT_DOUBLE_EQ(k->x, std::round((0.4 - 10.0 / 27) / (7.0 / 27) * 1000) / 1000);
}

TEST(Camara, ValueAtATime) {
    std::vector<ZoomPunto> pts{{0, 1, 0.2, 0.4}, {1, 1.4, 0.6, 0.8}};
    struct Caso {
        double t, z, x, y, tr;
    } casos[] = {{-1, 1, 0.2, 0.4, 0}, {0, 1, 0.2, 0.4, 0}, {0.5, 1.2, 0.4, 0.6, 0.5}, {2, 1.4, 0.6, 0.8, 1}};
    for (const auto& c : casos) {
        ZoomPunto v = camaraEnT(pts, c.t);
        EXPECT_NEAR(v.z, c.z, 1e-9) << c.t;
        EXPECT_NEAR(v.x, c.x, 1e-9) << c.t;
        EXPECT_NEAR(v.y, c.y, 1e-9) << c.t;
        EXPECT_NEAR(v.t, c.tr, 1e-9) << c.t;
    }
    ZoomPunto nada = camaraEnT({}, 3);
    EXPECT_EQ(nada.z, 1);
    EXPECT_EQ(nada.x, 0);
}

TEST(Camara, StillCrop) {
    Layer l;
    l.start = 1;
    l.end = 3;
    l.stillFrame = "/cache/f_00000.png";
    l.stillT = 0.5;
    std::vector<ZoomPunto> pts{{0, 1.35, 0.5, 0.671}, {2, 1.35, 0.5, 0.671}};
    EXPECT_EQ(camaraFiltro("v3", "vcam0", 0, pts, 1920, l, 1080, 30),
              "[v3]crop=w=1422:h=800:x=248:y=187,scale=1920:1080,setsar=1[vcam0]");
}

// The rgb24 frames of a raw file of w × h frames.
std::vector<std::string> cuadros(const std::string& path, int w, int h) {
    std::vector<std::string> out;
    auto bytes = readFile(path);
    if (!bytes) return out;
    size_t uno = size_t(w) * size_t(h) * 3;
    for (size_t o = 0; o + uno <= bytes->size(); o += uno) out.push_back(bytes->substr(o, uno));
    return out;
}

double psnr(const std::string& a, const std::string& b) {
    if (a.size() != b.size() || a.empty()) return 0;
    double mse = 0;
    for (size_t i = 0; i < a.size(); i++) {
        double d = double(uint8_t(a[i])) - double(uint8_t(b[i]));
        mse += d * d;
    }
    mse /= double(a.size());
    return mse == 0 ? 99 : 10 * std::log10(255.0 * 255.0 / mse);
}

TEST(Camara, ExportFragmentMatchesTheStillAndLeavesTheRest) {
    if (testFFmpeg().empty()) GTEST_SKIP() << "no ffmpeg";
    TempDir dir;
    const int W = 320, H = 180, r = 25;
    // A soft picture: the zoom's own resampling (twice the size, whole
    // pixels there) differs from the still's crop by under a pixel, which
    // sharp test patterns would magnify.
    std::string video = dir.join("suave.mp4");
    ASSERT_TRUE(runTestFFmpeg({"-f", "lavfi", "-i", Sprintf("testsrc2=size=%dx%d:rate=%d,gblur=sigma=3", W, H, r), "-t",
                               "2", "-c:v", "libx264", "-crf", "12", "-pix_fmt", "yuv420p", video}));
    Layer l;
    l.start = 0.4;
    l.end = 1.6;
    // A face right of centre and low: the window moves off the middle.
    auto pts = camaraPuntos(caras(36, 0.7, 0.6), 1.0 / 30, l.end - l.start);
    ASSERT_FALSE(pts.empty());
    std::string frag = camaraFiltro("0:v", "out", 0, pts, W, l, H, r);
    std::string todo = dir.join("todo.raw");
    ASSERT_TRUE(runTestFFmpeg({"-i", video, "-filter_complex", frag, "-map", "[out]", "-f", "rawvideo", "-pix_fmt",
                               "rgb24", todo}));
    std::string base = dir.join("base.raw");
    ASSERT_TRUE(runTestFFmpeg({"-i", video, "-f", "rawvideo", "-pix_fmt", "rgb24", base}));
    auto hechos = cuadros(todo, W, H), originales = cuadros(base, W, H);
    ASSERT_EQ(hechos.size(), originales.size());
    ASSERT_EQ(hechos.size(), 50u);
    // Outside the layer's frames (10 to 39) the picture is the original.
    for (int n : {0, 5, 9, 40, 45, 49}) EXPECT_GT(psnr(hechos[size_t(n)], originales[size_t(n)]), 45) << "frame " << n;
    // At a keyframe inside, the still's crop of that instant.
    for (const auto& k : pts) {
        int n = int(std::llround((l.start + k.t) * r));
        if (n < 10 || n >= 40 || std::abs((l.start + k.t) * r - n) > 1e-6) continue;
        std::string png = dir.join(Sprintf("f%d.png", n));
        ASSERT_TRUE(runTestFFmpeg({"-i", video, "-vf", Sprintf("select=eq(n\\,%d)", n), "-frames:v", "1", png}));
        Layer still = l;
        still.stillFrame = png;
        still.stillT = k.t;
        std::string crop = dir.join(Sprintf("c%d.raw", n));
        ASSERT_TRUE(runTestFFmpeg({"-i", png, "-filter_complex", camaraFiltro("0:v", "out", 0, pts, W, still, H, r),
                                   "-map", "[out]", "-f", "rawvideo", "-pix_fmt", "rgb24", crop}));
        auto c = cuadros(crop, W, H);
        ASSERT_EQ(c.size(), 1u);
        EXPECT_GT(psnr(hechos[size_t(n)], c[0]), 30) << "keyframe at " << k.t << " (frame " << n << ")";
    }
}

}  // namespace
}  // namespace studio
