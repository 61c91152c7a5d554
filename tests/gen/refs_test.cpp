// Reference files: checks, storage, Sand.AI uploads, data URLs and the key notice.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <future>
#include <random>

#include "base/base64.h"
#include "base/png.h"
#include "base/strings.h"
#include "gen_fixture.h"
#include "support/media.h"

using namespace studio;
using namespace studio::testing;

namespace {

// A PNG of w×h; with noise its pixels barely compress (level 0 stores them).
std::string png(int w, int h, bool noise = false) {
    // Four bytes per pixel, all 255: opaque white. Widening each factor first keeps the product
    // out of int arithmetic.
    std::vector<uint8_t> px(size_t(w) * size_t(h) * 4, 255);
    if (noise) {
        // The fixed seed gives the same pixels on every run, so sizes and content hashes don't
        // vary.
        std::mt19937 gen(7);
        for (auto& p : px) p = uint8_t(gen());
    }
    return *encodePNG(px.data(), w, h, 4, noise ? 0 : 1);
}

// Only the header of a PNG: what checkImage reads.
std::string pngHeader(uint32_t w, uint32_t h) {
    // The length must be given because the literal contains zero bytes, at which a plain C string
    // would end. It is 8 bytes of signature, 4 of chunk length and 4 of chunk name.
    std::string b("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR", 16);
    // Width, then height, each as four bytes with the highest first: 5000 becomes 00 00 13 88.
    for (uint32_t v : {w, h})
        for (int s = 24; s >= 0; s -= 8) b += char((v >> s) & 0xff);
    return b;
}

std::string refsDir(GenFixture& f) {
    return pathJoin(f.app->Store->Dir(), "refs");
}

}  // namespace

TEST(AddRef, RefusalsInTheSystemsWords) {
    GenFixture f;
    auto m = f.manager("gui");
    auto ctx = Context::background();
    struct Case {
        std::string name;
        std::string bytes;
        double duration;
        std::string want;  // empty: accepted
    };
    std::string big(30000000, 'x');
    // Most cases sit beside a limit. An image of 30,000,000 bytes is refused and one byte less
    // passes; 20×2000 is exactly 100:1 and passes, while 20×2001 is over. A clip of 30.04 s is
    // still accepted and 31 is not; a duration of 0 means unknown and is not checked. The accepted
    // "foto.JPG" is only a run of "x", so an image whose size can't be read is not refused for
    // that.
    std::vector<Case> cases{
        {"foto", "abc", 0, "formato no soportado (). Usa JPG, PNG, WebP, BMP, TIFF, GIF, HEIC, MP4, MOV, WAV o MP3"},
        {"a.b/foto", "abc", 0,
         "formato no soportado (). Usa JPG, PNG, WebP, BMP, TIFF, GIF, HEIC, MP4, MOV, WAV o MP3"},
        {"foto.txt", "abc", 0,
         "formato no soportado (.txt). Usa JPG, PNG, WebP, BMP, TIFF, GIF, HEIC, MP4, MOV, WAV o MP3"},
        {"foto.png", "", 0, "el archivo está vacío"},
        {"foto.JPG", big, 0, "el archivo pesa 30.0 MB; el máximo para imagen es 30 MB"},
        {"foto.JPG", big.substr(1), 0, ""},
        {"angosta.png", png(15, 200), 0, "la imagen mide 15×200 px; cada lado debe estar entre 16 y 10.000 px"},
        {"alta.png", png(100, 10001), 0, "la imagen mide 100×10001 px; cada lado debe estar entre 16 y 10.000 px"},
        {"larga.png", png(20, 2001), 0, "la imagen es demasiado alargada (proporción mayor a 100:1)"},
        {"cuadrada.png", png(20, 2000), 0, ""},
        {"clip.mp4", "v", 31, "el video dura 31.0 s; debe durar entre 2 y 30 segundos"},
        {"clip.mp4", "v", 30.04, ""},
        {"clip.mp4", "v", 0, ""},
        {"voz.wav", "a", 1.5, "el audio dura 1.5 s; debe durar entre 2 y 30 segundos"},
        {"voz.mp3", std::string(15000001, 'a'), 0, "el archivo pesa 15.0 MB; el máximo para audio es 15 MB"},
    };
    for (const auto& c : cases) {
        // The duration is the caller's word here, which lets one-byte files stand for clips of any
        // length.
        auto r = m->AddRef(ctx, c.name, c.bytes, false, c.duration);
        if (c.want.empty()) {
            EXPECT_TRUE(r) << c.name << ": " << r.error().text();
        } else {
            ASSERT_FALSE(r) << c.name;
            EXPECT_EQ(r.error().text(), c.want);
        }
    }
    // checkImage returns the refusal, or nothing when it has no objection. 5000×4000 is 20 million
    // pixels, over the limit; 4000×4000 is exactly 16 million and passes, as do bytes it cannot
    // read.
    EXPECT_EQ(*checkImage(pngHeader(5000, 4000)), "la imagen tiene 20.0 MP; el máximo es 16 MP");
    EXPECT_FALSE(checkImage(pngHeader(4000, 4000)));
    EXPECT_FALSE(checkImage("BM no es un formato que se lea"));
}

TEST(AddRef, OneFilePerContentWithTheLatestName) {
    GenFixture f;
    auto m = f.manager("gui");
    std::string bytes = png(32, 32);
    // No Sand.AI key: the upload flag asks for nothing.
    ASSERT_TRUE(f.app->Store->SetSandKey(""));
    // Only the last part of the path is kept as the name, with backslashes as well as slashes
    // taken as separators.
    auto a = m->AddRef(Context::background(), "C:\\fotos\\a.png", bytes, true, 0);
    ASSERT_TRUE(a);
    EXPECT_EQ(a->name, "a.png");
    auto b = m->AddRef(Context::background(), "dir/b.PNG", bytes, true, 0);
    ASSERT_TRUE(b);
    // The identifier depends on the bytes alone, so another name for the same content leads to the
    // same reference. The extension is lowered, while the name keeps its capitals.
    EXPECT_EQ(b->sha, a->sha);
    EXPECT_EQ(b->sha.size(), 32u);
    EXPECT_EQ(b->ext, ".png");
    EXPECT_TRUE(b->assetId.empty());
    EXPECT_TRUE(b->uploadError.empty());
    EXPECT_EQ(f.fake.count(), 0u);
    int files = 0;
    for (auto& e : std::filesystem::directory_iterator(refsDir(f))) {
        files++;
        struct stat st;
        ASSERT_EQ(::stat(e.path().c_str(), &st), 0);
        // The mask removes the file type bits; what remains must be read and write for the owner
        // only.
        EXPECT_EQ(st.st_mode & 0777, 0600u);
    }
    EXPECT_EQ(files, 1);
    auto refs = f.app->Store->Refs();
    ASSERT_EQ(refs.size(), 1u);
    // Adding the same content again replaces the stored name instead of creating a second entry.
    EXPECT_EQ(refs[a->sha].Name, "b.PNG");
}

TEST(AddRef, DurationsComeFromTheFile) {
    GenFixture f;
    auto m = f.manager("gui");
    std::string dir = f.app->WS.Folder("importados");
    // One clip inside the 2 to 30 second range and one beyond it. No duration is passed in this
    // test, so the refusal of the second depends on measuring the file.
    std::string shortClip = makeTestVideo(dir, 3, 64, 64);
    std::string longClip = makeTestVideo(dir, 31, 64, 64, {.name = "largo.mp4"});
    auto ok = m->AddRefFromPath(Context::background(), shortClip, false);
    ASSERT_TRUE(ok) << ok.error().text();
    EXPECT_NEAR(ok->duration, 3, 0.1);
    EXPECT_EQ(ok->kind, "video");
    auto refused = m->AddRefFromPath(Context::background(), longClip, false);
    ASSERT_FALSE(refused);
    EXPECT_TRUE(hasPrefix(refused.error().text(), "el video dura 31.0 s")) << refused.error().text();
    auto missing = m->AddRefFromPath(Context::background(), pathJoin(dir, "no.mp4"), false);
    ASSERT_FALSE(missing);
    EXPECT_TRUE(hasPrefix(missing.error().text(), "no se pudo leer ")) << missing.error().text();
}

TEST(Assets, TwoRequestsForOneNewReferenceUploadOnce) {
    GenFixture f;
    // Atomic because the server's handler reads it while the test changes it.
    std::atomic<bool> refuse{false};
    f.fake.handle("POST", "/v1/assets", [&](const FakeRequest&) {
        if (refuse) return FakeResponse::json(401, R"({"error":{"code":"invalid_api_key"}})");
        FakeResponse slow = FakeResponse::json(200, R"({"id":555})");
        // Holds the first upload open long enough for the other request to arrive while it is
        // still running; without the delay the two might simply follow one another.
        slow.delay = 0.3;
        return slow;
    });
    auto m = f.manager("gui");
    std::string bytes = png(32, 32);
    auto up = [&] { return m->AddRef(Context::background(), "a.png", bytes, true, 0); };
    auto a = std::async(std::launch::async, up);
    auto b = std::async(std::launch::async, up);
    auto ra = a.get(), rb = b.get();
    ASSERT_TRUE(ra);
    ASSERT_TRUE(rb);
    EXPECT_EQ(ra->uploadError, "");
    // The service answers with the number 555, which is kept as text. Both callers get it although
    // only one request was made.
    EXPECT_EQ(ra->assetId, "555");
    EXPECT_EQ(rb->assetId, "555");
    EXPECT_EQ(f.fake.count(), 1u);
    EXPECT_EQ(f.fake.requests()[0].files.at(0).filename, "a.png");
    EXPECT_EQ(f.fake.requests()[0].files.at(0).contentType, "image/png");

    // Forgotten, it is uploaded again; a failed upload keeps the reference.
    m->forgetAssets({ra->sha});
    refuse = true;
    // Resets the count, so the 1 expected below can only be the new upload.
    f.fake.clearRequests();
    f.clock.advance(5);  // the upload gate's gap
    auto again = m->ensureAsset(Context::background(), ra->sha);
    EXPECT_EQ(f.fake.count(), 1u);
    EXPECT_FALSE(again);
    // The 401 does more than fail this call: it also leaves the notice about the rejected key.
    EXPECT_EQ(m->authErr(), "Sand.AI rechazó tu API key. Revísala en Ajustes.");
    EXPECT_EQ(m->ensureAsset(Context::background(), "desconocida").error().text(),
              "referencia desconocida; vuelve a agregar el archivo");
}

TEST(DataURL, ImagesGoInlineOrAreConvertedWithinTheLimit) {
    GenFixture f;
    auto m = f.manager("gui");
    auto ctx = Context::background();
    std::string small = png(600, 500, true);  // about 900 kB
    auto s = m->AddRef(ctx, "chica.png", small, false, 0);
    ASSERT_TRUE(s);
    // Below the limit and in a format that can go as it is, so the URL must hold the original
    // bytes unchanged.
    auto inline_ = m->dataURLMax(ctx, s->sha, 4500000);
    ASSERT_TRUE(inline_);
    EXPECT_EQ(*inline_, "data:image/png;base64," + base64Encode(small));

    std::string heavy = png(2500, 700, true);  // 5.25 MB
    ASSERT_GT(heavy.size(), 5000000u);
    auto h = m->AddRef(ctx, "pesada.png", heavy, false, 0);
    ASSERT_TRUE(h);
    // Two conversions of one reference at once: each its own file.
    auto one = std::async(std::launch::async, [&] { return m->dataURLMax(ctx, h->sha, 4500000); });
    auto two = std::async(std::launch::async, [&] { return m->dataURLMax(ctx, h->sha, 4500000); });
    auto a = one.get(), b = two.get();
    ASSERT_TRUE(a) << a.error().text();
    ASSERT_TRUE(b) << b.error().text();
    const std::string prefix = "data:image/jpeg;base64,";
    ASSERT_TRUE(hasPrefix(*a, prefix));
    // The prefix has to go first, since only what follows it is base64.
    std::string jpeg = *base64Decode(a->substr(prefix.size()));
    std::string out = pathJoin(f.app.dir, "convertida.jpg");
    ASSERT_TRUE(writeFile(out, jpeg));
    auto info = f.app->ff().Probe(ctx, out);
    ASSERT_TRUE(info) << info.error().text();
    // The width is reduced from 2500 to 2048, and the height in proportion: 700 × 2048 / 2500 is
    // 573.44. It must also be even, hence the margin of 2.
    EXPECT_EQ(info->width, 2048);
    EXPECT_EQ(info->height % 2, 0);
    EXPECT_NEAR(info->height, 700.0 * 2048 / 2500, 2);
    // Conversions work in files named "ref-…" in the hidden temporary folder; both calls must have
    // removed theirs.
    int left = 0;
    for (auto& e : std::filesystem::directory_iterator(f.app->WS.Hidden("tmp")))
        left += hasPrefix(e.path().filename().string(), "ref-");
    EXPECT_EQ(left, 0);

    // Takes ffmpeg away. The same image was converted a moment ago, so the error also shows that
    // no earlier result is reused.
    f.app->setFF(FF{});
    auto none = m->dataURLMax(ctx, h->sha, 4500000);
    ASSERT_FALSE(none);
    EXPECT_EQ(none.error().text(),
              "la imagen es muy pesada o de un formato que este modelo no acepta, y no hay ffmpeg para convertirla");
    EXPECT_EQ(m->dataURLMax(ctx, "desconocida", 1).error().text(),
              "referencia desconocida; vuelve a agregar la imagen");
}

TEST(KeyNotice, ARefusedKeySetsItAPaymentAnswerDoesNot) {
    GenFixture f;
    auto m = f.manager("gui");
    std::atomic<int> status{402};
    // The key test asks for a video by a fixed id and judges the key by the status that comes
    // back.
    f.fake.handle("GET", "/videos/brenk-comprobacion", [&](const FakeRequest&) {
        return FakeResponse::json(status, R"({"error":{"code":)" + std::to_string(status) + R"(,"message":"x"}})");
    });
    auto paid = m->TestKey(Context::background(), "openrouter");
    ASSERT_FALSE(paid);
    // A 402 fails the test but says nothing against the key itself, so no notice is set.
    EXPECT_EQ(m->authErr(), "") << paid.error().text();
    status = 401;
    EXPECT_FALSE(m->TestKey(Context::background(), "openrouter"));
    EXPECT_EQ(m->authErr(), "OpenRouter rechazó tu API key. Revísala en Ajustes.");
    // Not finding the video means the key was accepted, so 404 is the passing answer, and passing
    // clears the notice left by the 401.
    status = 404;
    EXPECT_TRUE(m->TestKey(Context::background(), "openrouter"));
    EXPECT_EQ(m->authErr(), "");
    // The same idea for Sand.AI: an answer that generation 1 does not exist proves the key works.
    f.fake.script("GET", "/v2/generations/1", FakeResponse::json(404, R"({"error":{"code":"generation_not_found"}})"));
    EXPECT_TRUE(m->TestKey(Context::background(), "sand"));
}
