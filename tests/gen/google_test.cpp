// Google's interactions client, the requests built for its models and the
// results read back: polls, staging, layers, lyrics and downloads, against a
// fake service on loopback and the real ffmpeg.
#include <gtest/gtest.h>

#include <filesystem>
#include <future>

#include <zlib.h>

#include "base/base64.h"
#include "base/gofmt.h"
#include "base/png.h"
#include "base/strings.h"
#include "gen/endpoints.h"
#include "gen/google_jobs.h"
#include "gen_fixture.h"
#include "support/media.h"

using namespace studio;
using namespace studio::testing;

namespace {

// A PNG of w×h in one colour (RGBA), or with the given pixel function.
std::string solidPNG(int w, int h, uint8_t r, uint8_t a = 255) {
    std::vector<uint8_t> px(size_t(w) * size_t(h) * 4);
    // The same value goes to red, green and blue, so r picks a shade of grey, and different shades
    // give files with different bytes.
    for (size_t i = 0; i < px.size(); i += 4) {
        px[i] = r;
        px[i + 1] = r;
        px[i + 2] = r;
        px[i + 3] = a;
    }
    return *encodePNG(px.data(), w, h, 4, 1);
}

// A PNG that claims w×h pixels and holds none: its header alone.
std::string claimedPNG(uint32_t w, uint32_t h) {
    std::string ihdr = "IHDR";
    // PNG stores its numbers with the highest byte first, hence the shifts from 24 down to 0.
    for (uint32_t v : {w, h})
        for (int s = 24; s >= 0; s -= 8) ihdr += char((v >> s) & 0xff);
    // The length is given because the text holds zero bytes; without it the string would end after
    // the first byte.
    ihdr += std::string("\x08\x00\x00\x00\x00", 5);  // 8-bit grey
    auto chunk = [](const std::string& body) {
        std::string out;
        // A PNG chunk's length leaves out the four letters of its type, while its checksum covers
        // them. The header body has 4 + 13 bytes, so its length field says 13, and that of IEND
        // says 0.
        uint32_t n = uint32_t(body.size() - 4), crc = uint32_t(crc32(0, reinterpret_cast<const Bytef*>(body.data()), uInt(body.size())));
        for (int s = 24; s >= 0; s -= 8) out += char((n >> s) & 0xff);
        out += body;
        for (int s = 24; s >= 0; s -= 8) out += char((crc >> s) & 0xff);
        return out;
    };
    return std::string("\x89PNG\r\n\x1a\n", 8) + chunk(ihdr) + chunk("IEND");
}

std::string dataURL(std::string_view png) {
    return "data:image/png;base64," + base64Encode(png);
}

std::string addRef(GenManager& m, const std::string& name, const std::string& bytes) {
    auto r = m.AddRef(Context::background(), name, bytes, false, 0);
    EXPECT_TRUE(r) << (r ? "" : r.error().text());
    return r ? r->sha : "";
}

// Takes the reference entry from what the store returns for a sha. The sha must come from an
// addRef that succeeded, since nothing is checked here.
RefFile refOf(GenFixture& f, const std::string& sha) {
    return std::get<1>(f.app->Store->RefPath(sha));
}

// A validated request for one of the built-in models.
Validated forModel(GenManager& m, const std::string& id) {
    // Frames and references start empty and are set by the test. This skips the checks that
    // Generate makes, so the request builders can be tried alone.
    Validated v;
    v.model = *m.model(Context::background(), id);
    return v;
}

GInteraction interaction(std::string_view json) {
    GInteraction it;
    EXPECT_TRUE(decodeJsonInto(json, it)) << json;
    return it;
}

// An answer carrying media inline.
std::string inlineAnswer(const std::string& type, const std::string& mime, std::string_view bytes,
                         const std::string& status = "completed", const std::string& text = "") {
    // The optional text goes in front of the media and is quoted, so it may hold line breaks. The
    // type, MIME and status are pasted in as they are and must contain no quotes.
    std::string out = R"({"id":"x","status":")" + status + R"(","outputs":[)";
    if (!text.empty()) out += R"({"type":"text","text":)" + jsonQuote(text) + "},";
    out += R"({"type":")" + type + R"(","mime_type":")" + mime + R"(","data":")" + base64Encode(bytes) + "\"}]}";
    return out;
}

Json bodyOf(const FakeRequest& r) {
    return parseJson(r.body).value_or(Json());
}

std::vector<FakeRequest> posts(const FakeServer& fake) {
    std::vector<FakeRequest> out;
    for (const auto& r : fake.requests())
        if (r.method == "POST" && r.path == "/interactions") out.push_back(r);
    return out;
}

// A folder for media made by the test.
std::string scratch(GenFixture& f) {
    std::string dir = f.app->WS.Hidden("prueba");
    EXPECT_TRUE(mkdirAll(dir));
    return dir;
}

// Uses the test's own ffmpeg and ffprobe, so the answer holds even while a test has given the
// program a broken one. A failed probe returns false but is also reported, so a check for silence
// can't pass on an unreadable file.
bool hasAudio(const std::string& path) {
    FF ff{testFFmpeg(), testFFprobe()};
    auto info = ff.Probe(Context::background(), path);
    EXPECT_TRUE(info) << path;
    return info && info->hasAudio;
}

}  // namespace

// ---- the client ----

TEST(GoogleClient, BaseAddress) {
    // Clears the variable first, so that a value set on the machine can't change the default being
    // checked.
    ScopedEnv none("GEMINI_API_BASE", std::nullopt);
    EXPECT_EQ(GoogleClient{}.base(), std::string(kGoogleAPIBase));
    EXPECT_TRUE(hasSuffix(kGoogleAPIBase, "/v1beta"));
    // All trailing slashes go, not just one, because the paths added later start with their own.
    EXPECT_EQ(GoogleClient{.BaseURL = "http://h:1/v1//"}.base(), "http://h:1/v1");
    ScopedEnv env("GEMINI_API_BASE", "http://e:2/x/");
    EXPECT_EQ(GoogleClient{}.base(), "http://e:2/x");
    // An address set on the client wins over the environment, which is still set at this point.
    EXPECT_EQ(GoogleClient{.BaseURL = "http://h:1"}.base(), "http://h:1");
}

// The id holds a slash and a space. Escaped as %2F and %20 it stays one path segment; a bare slash
// would address a different path.
TEST(GoogleClient, ReadsSendTheKeyAndTheIdAsOneSegment) {
    FakeServer fake;
    fake.script("GET", "/interactions/*", FakeResponse::json(200, R"({"id":"a/b c","status":"in_progress"})"));
    // The trailing slash and the spaces around the key are there to be removed: the target below
    // has a single slash and the header reads "gk".
    GoogleClient c{.BaseURL = fake.url() + "/", .APIKey = " gk "};
    auto got = c.Get(Context::background(), "a/b c");
    ASSERT_TRUE(got) << got.error().text();
    EXPECT_EQ(got->status, "in_progress");
    auto r = fake.requests().at(0);
    // Compares the target as it was sent, since a decoded path would not show the escaping.
    EXPECT_EQ(r.target, "/interactions/a%2Fb%20c");
    EXPECT_EQ(r.header("x-goog-api-key"), "gk");
    EXPECT_EQ(r.header("Api-Revision"), "2026-05-20");
    EXPECT_EQ(r.header("Accept"), "application/json");
    EXPECT_EQ(r.header("User-Agent"), "Tolvane/6.2.0");
    EXPECT_FALSE(r.hasHeader("Content-Type"));
}

// Answers with the error of a refused key, status 401, without a request, so callers can treat a
// missing key and a rejected one alike.
TEST(GoogleClient, ABlankKeySendsNothing) {
    FakeServer fake;
    GoogleClient c{.BaseURL = fake.url(), .APIKey = "  "};
    auto got = c.Create(Context::background(), "m", "hola", Json::object(), Json::object(), true);
    ASSERT_FALSE(got);
    const APIError* e = got.error().as<APIError>();
    ASSERT_TRUE(e);
    EXPECT_EQ(e->Status, 401);
    EXPECT_EQ(e->Code, "invalid_api_key");
    EXPECT_EQ(e->Message, "Configura tu API key de Google AI Studio en Ajustes");
    EXPECT_EQ(fake.count(), 0u);
}

TEST(GoogleClient, CreateBodiesErrorsAndUnreadableAnswers) {
    FakeServer fake;
    // The three answers are served in this order, one for each Create below.
    fake.script("POST", "/interactions", FakeResponse::json(200, R"({"id":"i1","status":"in_progress"})"));
    fake.script("POST", "/interactions",
                FakeResponse::json(400, R"({"error":{"code":400,"message":"bad","status":"INVALID_ARGUMENT"}})"));
    fake.script("POST", "/interactions", FakeResponse::json(200, "no es json"));
    GoogleClient c{.BaseURL = fake.url(), .APIKey = "gk"};
    auto ctx = Context::background();
    ASSERT_TRUE(c.Create(ctx, "m", "hola", Json::object(), Json::object(), true));
    auto bad = c.Create(ctx, "m", "hola", Json::object(), Json::object(), false);
    ASSERT_FALSE(bad);
    // The code comes from the service's status word, in lower case after "google_", and not from
    // the numeric code 400.
    EXPECT_EQ(bad.error().as<APIError>()->Code, "google_invalid_argument");
    // A 200 whose body is not JSON is still an error, so a caller never gets an empty interaction
    // that looks like a success.
    auto odd = c.Create(ctx, "m", "hola", Json::object(), Json::object(), false);
    ASSERT_FALSE(odd);
    EXPECT_TRUE(hasPrefix(odd.error().text(), "respuesta inesperada de Google: ")) << odd.error().text();

    auto seen = fake.requests();
    // Comparing the raw text fixes the order of the fields and shows that empty settings are left
    // out. The next body shows that background is omitted when it is false.
    EXPECT_EQ(seen[0].body, R"({"model":"m","input":"hola","background":true})");
    EXPECT_EQ(seen[1].body, R"({"model":"m","input":"hola"})");
    EXPECT_EQ(seen[0].header("Content-Type"), "application/json");
}

TEST(GoogleClient, FileDownloadURL) {
    GoogleClient c{.BaseURL = "http://g/v1beta"};
    // The id is what follows "/files/". The old query and a ":download" already present are
    // dropped before the new ending is added, so it never appears twice. An address without
    // "/files/" comes back unchanged.
    EXPECT_EQ(c.FileDownloadURL("https://x/v1beta/files/abc123:download?x=1"),
              "http://g/v1beta/files/abc123:download?alt=media");
    EXPECT_EQ(c.FileDownloadURL("https://x/files/abc?y"), "http://g/v1beta/files/abc:download?alt=media");
    EXPECT_EQ(c.FileDownloadURL("https://cdn/otro/v.mp4"), "https://cdn/otro/v.mp4");
}

TEST(GoogleClient, MediaTextAndErrors) {
    GInteraction it = interaction(R"({"steps":[
        {"type":"model_output","content":[{"type":"video","uri":"u-step"},{"type":"video"},{"type":"text","text":" uno "}]},
        {"content":[{"type":"image","data":"QQ=="},{"type":"text","text":"sin tipo"}]},
        {"type":"user_input","content":[{"type":"image","data":"Qg=="}]}],
      "outputs":[{"type":"video","uri":"u-out"},{"type":"video","mime_type":"video/mp4"},{"type":"image","data":"Qw=="},
                 {"type":"text","text":"dos"}],
      "errors":[{"code":"a","message":"m1"},{"code":"b","message":""}],"error":{"code":7,"message":"m2"}})");
    // The outputs win over the steps, which hold "u-step". The second video in the outputs has
    // neither an address nor data and is passed over.
    EXPECT_EQ(it.Media("video")->uri, "u-out");
    EXPECT_EQ(it.Media("image")->data, "Qw==");
    EXPECT_FALSE(it.Media("audio"));
    auto images = it.Medias("image");
    ASSERT_EQ(images.size(), 1u);  // the steps' only, the user's own step left out
    EXPECT_EQ(images[0].data, "QQ==");
    // Joins the trimmed texts of the model's step and of the outputs with a space. "sin tipo" is
    // missing because its step has no type.
    EXPECT_EQ(it.Text(), "uno dos");
    // The error with an empty message is skipped, and the single error comes after those in the
    // list.
    EXPECT_EQ(it.errorText(), "m1 · m2");

    GInteraction untyped =
        interaction(R"({"steps":[{"content":[{"type":"text","text":"t"},{"type":"video","uri":"u"}]}]})");
    EXPECT_EQ(untyped.Text(), "");
    // A step without a type still gives its media, though not its text. With no outputs present,
    // the search falls back to the steps.
    EXPECT_EQ(untyped.Media("video")->uri, "u");
}

TEST(GoogleClient, MimeExt) {
    struct Case {
        std::string mime, bytes, want;
    };
    // A known MIME type decides whatever its case. With none, the first bytes decide, and with an
    // unknown one the ending falls back to ".png" for "image/" in lower case and to ".mp4"
    // otherwise. The RIFF samples pass their length, 15 and 16, because they hold zero bytes.
    std::vector<Case> cases{
        {"IMAGE/JPEG", "", ".jpg"},
        {"image/jpg", "", ".jpg"},
        {"image/png", "", ".png"},
        {"image/webp", "", ".webp"},
        {"video/mp4", "", ".mp4"},
        {"video/quicktime", "", ".mov"},
        {"audio/mp3", "", ".mp3"},
        {"audio/x-wav", "", ".wav"},
        {"", "ID3\x04", ".mp3"},
        {"", "\xff\xfb\x90", ".mp3"},
        {"", std::string("RIFF\0\0\0\0WAVEfmt", 15), ".wav"},
        {"", "\x89PNG\r\n", ".png"},
        {"", "\xff\xd8\xff", ".jpg"},
        {"", std::string("RIFF\0\0\0\0WEBPVP8 ", 16), ".webp"},
        {"image/x-nuevo", "????", ".png"},
        {"IMAGE/x-nuevo", "????", ".mp4"},
        {"application/octet-stream", "????", ".mp4"},
    };
    for (const auto& c : cases) EXPECT_EQ(mimeExt(c.mime, c.bytes), c.want) << c.mime << " " << c.bytes;
}

// ---- requests ----

TEST(GoogleRequest, FramesReferencesAndPlainText) {
    GenFixture f;
    auto m = f.manager("gui");
    auto ctx = Context::background();
    std::string a = addRef(*m, "a.png", solidPNG(64, 64, 10));
    std::string b = addRef(*m, "b.png", solidPNG(64, 64, 20));

    // The same input serves the three video requests below. Only the frames and references in the
    // validated part change, so the differences between the bodies come from those.
    GenerateInput in{.prompt = "vuela", .duration = 8, .aspectRatio = "16:9", .resolution = "720p"};
    Validated v = forModel(*m, "omni-1.2");
    v.firstFrame = refOf(f, a);
    auto r = googleRequest(*m, ctx, v, 5, in);
    ASSERT_TRUE(r) << r.error().text();
    ASSERT_EQ(r->input.size(), 2u);
    EXPECT_EQ(r->input[0]["type"], "image");
    EXPECT_EQ(r->input[0]["mime_type"], "image/png");
    EXPECT_EQ(r->input[0]["data"], base64Encode(solidPNG(64, 64, 10)));
    // The tag in the text ties the words to the picture sent before it; with two frames there are
    // two tags, in the order of the pictures.
    EXPECT_EQ(r->input[1], Json({{"type", "text"}, {"text", "<FIRST_FRAME> vuela"}}));
    EXPECT_EQ(r->generation_config["video_config"]["task"], "image_to_video");
    EXPECT_EQ(r->generation_config["seed"], 5);
    // The duration is sent as text with its unit, "8s", and the whole object is compared, so no
    // further field slips in.
    EXPECT_EQ(r->response_format,
              Json({{"type", "video"}, {"aspect_ratio", "16:9"}, {"resolution", "720p"}, {"duration", "8s"}}));
    EXPECT_TRUE(r->background);
    EXPECT_EQ(r->model, "gemini-omni-1.2-flash");

    v.lastFrame = refOf(f, b);
    r = googleRequest(*m, ctx, v, std::nullopt, in);
    ASSERT_TRUE(r);
    ASSERT_EQ(r->input.size(), 3u);
    EXPECT_EQ(r->input[2]["text"], "<FIRST_FRAME> <LAST_FRAME> vuela");
    EXPECT_FALSE(r->generation_config.contains("seed"));

    Validated refs = forModel(*m, "omni-1.2");
    refs.refs = {refOf(f, a), refOf(f, b)};
    r = googleRequest(*m, ctx, refs, std::nullopt, in);
    ASSERT_TRUE(r);
    ASSERT_EQ(r->input.size(), 3u);
    // The tags count from 0 in the order of the references, so reordering the references would
    // change which picture a tag means.
    EXPECT_EQ(r->input[2]["text"], "Referencias: <IMAGE_REF_0> <IMAGE_REF_1>. vuela");
    EXPECT_EQ(r->generation_config["video_config"]["task"], "reference_to_video");

    GenerateInput img{.prompt = " un faro ", .aspectRatio = "1:1", .resolution = "1K"};
    r = googleRequest(*m, ctx, forModel(*m, "nano-banana-3"), 9, img);
    ASSERT_TRUE(r);
    // With no pictures the input is a plain string, not a list of parts. The spaces survive
    // because trimming the prompt is Generate's work, which this test bypasses.
    EXPECT_EQ(r->input, Json(" un faro "));
    EXPECT_EQ(r->response_format, Json({{"type", "image"}, {"aspect_ratio", "1:1"}, {"image_size", "1K"}}));
    EXPECT_FALSE(r->generation_config.contains("seed"));  // the model takes none
    img.transparent = true;
    r = googleRequest(*m, ctx, forModel(*m, "nano-banana-3"), std::nullopt, img);
    EXPECT_EQ(r->response_format["background"], "transparent");
    // Transparency also asks for PNG, a format that can hold an alpha channel.
    EXPECT_EQ(r->response_format["mime_type"], "image/png");
}

TEST(GoogleRequest, LayersAndMusicWording) {
    GenFixture f;
    auto m = f.manager("gui");
    auto ctx = Context::background();
    std::string a = addRef(*m, "a.png", solidPNG(64, 64, 10));
    Validated v = forModel(*m, "nano-banana-3");
    v.refs = {refOf(f, a)};
    GenerateInput in{.prompt = "Separar en capas: fondo · gato · mesa · lámpara",
                     .aspectRatio = "1:1",
                     .resolution = "1K",
                     .layers = {"gato", "mesa", "lámpara"}};
    auto r = googleRequest(*m, ctx, v, std::nullopt, in);
    ASSERT_TRUE(r);
    // Three names give four layers, because the background comes first. That order matters later,
    // when the download names its files by position.
    EXPECT_EQ(
        r->input.back()["text"],
        "Decompose this image into 4 separate full-canvas registered layers. Every element must stay at its exact "
        "original pixel coordinates and size: do not re-center, enlarge, crop or restyle anything. Return one "
        "image per layer, in this order: (1) the clean background, with these elements removed and the area "
        "behind them inpainted: gato, mesa, lámpara; (2) gato, isolated at its exact original position and size "
        "on a transparent background; (3) mesa, isolated at its exact original position and size on a "
        "transparent background; (4) lámpara, isolated at its exact original position and size on a transparent "
        "background.");
    EXPECT_EQ(r->response_format["mime_type"], "image/png");
    // Compares the whole settings object, so a seed or another setting added to a split would be
    // noticed.
    EXPECT_EQ(r->generation_config, Json({{"thinking_level", "high"}}));

    GenerateInput song{.prompt = "un vals", .duration = 90, .instrumental = true};
    r = googleRequest(*m, ctx, forModel(*m, "lyria-3.5"), 3, song);
    ASSERT_TRUE(r);
    // The length of 90 seconds and the wish for no vocals travel as sentences in the prompt, since
    // the response format carries nothing but its type.
    EXPECT_EQ(r->input, Json("un vals Instrumental only, no vocals. Length: about 90 seconds."));
    EXPECT_EQ(r->response_format, Json({{"type", "audio"}}));
    EXPECT_FALSE(r->generation_config.contains("seed"));
    song.duration = 30;
    r = googleRequest(*m, ctx, forModel(*m, "lyria-3-clip"), std::nullopt, song);
    // For the clip model the length is left out of the text, although the request says 30 seconds.
    EXPECT_EQ(r->input, Json("un vals Instrumental only, no vocals."));
}

TEST(GoogleRequest, RegionMasks) {
    GenFixture f;
    auto m = f.manager("gui");
    auto ctx = Context::background();
    std::string base = solidPNG(1000, 500, 200);
    std::string sha = addRef(*m, "foto.png", base);

    // Decodes a mask part back into pixels, so the checks look at what the service would receive.
    auto maskOf = [&](const GContent& part) {
        auto img = decodePNG(*base64Decode(part.data), 1 << 24);
        EXPECT_TRUE(img);
        return *img;
    };
    // With no painted mark, the mask is drawn from the region: here the right half, over the full
    // height.
    auto parts = baseYMascara(*m, ctx, sha, "", Zona{0.5, 0, 0.5, 1});
    ASSERT_TRUE(parts) << parts.error().text();
    auto& [b, mark] = *parts;
    EXPECT_EQ(*base64Decode(b.data), base);  // small enough: sent as it is
    EXPECT_EQ(b.mime_type, "image/png");
    EXPECT_EQ(b.annotations.at(0).reference_type, "base_image");
    EXPECT_EQ(mark.annotations.at(0).type, "image_metadata");
    EXPECT_EQ(mark.annotations.at(0).reference_type, "mask");
    PNGImage img = maskOf(mark);
    // The mask must have the size of the picture sent beside it; otherwise the two would not line
    // up.
    ASSERT_EQ(img.width, 1000);
    ASSERT_EQ(img.height, 500);
    for (int y : {0, 250, 499}) {
        // The edge falls at 0.5 × 1000 = 500, so column 499 must be black and column 500 white.
        // The rows tried are the first, a middle one and the last.
        for (int x : {0, 499, 500, 999}) {
            EXPECT_EQ(img.rgba[size_t((y * 1000 + x) * 4)], x >= 500 ? 255 : 0) << x << "," << y;
        }
    }

    // A painted mark: its left half white, scaled onto the image.
    std::vector<uint8_t> px(size_t(10 * 4 * 4), 0);
    // Columns 0 to 4 of 10 become opaque white, and the rest stays black and fully transparent.
    for (int y = 0; y < 4; y++)
        for (int x = 0; x < 5; x++)
            for (int c = 0; c < 4; c++) px[size_t((y * 10 + x) * 4 + c)] = 255;
    // The region names a small corner at the bottom right, while the mark covers the left half.
    // The pixels below follow the mark, so a painted mark takes precedence over the region.
    auto painted = baseYMascara(*m, ctx, sha, dataURL(*encodePNG(px.data(), 10, 4, 4)), Zona{0.9, 0.9, 0.05, 0.05});
    ASSERT_TRUE(painted);
    PNGImage pm = maskOf(painted->second);
    // Scaling 10 columns to 1000 makes each 100 wide, so the last white one covers 400 to 499 and
    // black begins at 500.
    EXPECT_EQ(pm.rgba[size_t(499 * 4)], 255);
    EXPECT_EQ(pm.rgba[size_t(500 * 4)], 0);

    struct Case {
        std::string mask, want;
    };
    // A grey of 127, just below half, counts as unmarked, and so does white that is fully
    // transparent. "@@@" fails as base64, while "no es png" decodes well and fails as a picture,
    // hence the two different texts. The claimed picture would have 10,000,000,000 pixels.
    std::vector<Case> bad{
        {dataURL(solidPNG(8, 8, 0x7f)), "la marca de la zona está vacía"},
        {dataURL(solidPNG(8, 8, 255, 0)), "la marca de la zona está vacía"},
        {dataURL(solidPNG(1, 1, 255)), "la marca de la zona no es un PNG válido"},
        // A small file that would unpack into gigabytes is refused before its pixels are read.
        {dataURL(claimedPNG(100000, 100000)), "la marca de la zona no es un PNG válido"},
        {"data:image/png;base64,@@@", "la marca de la zona llegó dañada"},
        {"data:image/png;base64," + base64Encode("no es png"), "la marca de la zona no es un PNG válido"},
    };
    for (const auto& c : bad) {
        auto r = baseYMascara(*m, ctx, sha, c.mask, Zona{0, 0, 1, 1});
        ASSERT_FALSE(r) << c.want;
        EXPECT_EQ(r.error().text(), c.want);
    }
    // The reference is looked up even when no mark is given, so an unknown sha ends in an error
    // text.
    auto unknown = baseYMascara(*m, ctx, "nada", "", Zona{0, 0, 1, 1});
    EXPECT_EQ(unknown.error().text(), "referencia desconocida; vuelve a agregar la imagen");
}

TEST(GoogleRequest, ALargeImageIsConvertedAndAMidSizedOneGoesAsItIs) {
    GenFixture f;
    if (f.app->ff().ffmpeg.empty()) GTEST_SKIP() << "sin ffmpeg";
    auto m = f.manager("gui");
    auto ctx = Context::background();
    std::string dir = scratch(f);
    std::string jpg = pathJoin(dir, "grande.jpg");
    ASSERT_TRUE(runTestFFmpeg({"-f", "lavfi", "-i", "testsrc2=s=4000x3000", "-frames:v", "1", jpg}));
    std::string big = addRef(*m, "grande.jpg", *readFile(jpg));
    auto parts = baseYMascara(*m, ctx, big, "", Zona{0, 0, 0.5, 0.5});
    ASSERT_TRUE(parts) << parts.error().text();
    auto size = imageSize(*base64Decode(parts->first.data));
    ASSERT_TRUE(size);
    // The longer side comes down to 2048 and the other follows: 3000 × 2048 / 4000 = 1536.
    EXPECT_EQ(size->first, 2048);
    EXPECT_EQ(size->second, 1536);
    EXPECT_EQ(parts->first.mime_type, "image/jpeg");
    // The conversion leaves nothing behind.
    for (const auto& e : std::filesystem::directory_iterator(f.app->WS.Hidden("tmp")))
        EXPECT_FALSE(hasPrefix(e.path().filename().string(), "zona-")) << e.path();

    // 1500×1000 of about 2 MB: a third of it noise.
    std::vector<uint8_t> px(size_t(1500) * 1000 * 4, 90);
    uint32_t seed = 1;
    // Fills the first third of the 6,000,000 raw bytes, so about 2,000,000 will not compress, and
    // the flat rest shrinks to little. The upper bits are taken because the low bits of such a
    // generator repeat quickly.
    for (size_t i = 0; i < px.size() / 3; i++) px[i] = uint8_t((seed = seed * 1103515245 + 12345) >> 16);
    std::string mid = *encodePNG(px.data(), 1500, 1000, 4, 1);
    // These two limits keep the sample mid-sized, so a change in the encoder shows here and not as
    // a puzzling failure below.
    ASSERT_GT(mid.size(), 1500000u);
    ASSERT_LT(mid.size(), 3000000u);
    std::string sha = addRef(*m, "media.png", mid);
    auto same = baseYMascara(*m, ctx, sha, "", Zona{0, 0, 0.5, 0.5});
    ASSERT_TRUE(same);
    // The same bytes come back, so neither the size in pixels nor the weight of this picture
    // triggers a conversion.
    EXPECT_EQ(*base64Decode(same->first.data), mid);
}

TEST(GoogleRequest, TwoConversionsOfOneImageAtOnceNeverShareAFile) {
    GenFixture f;
    if (f.app->ff().ffmpeg.empty()) GTEST_SKIP() << "sin ffmpeg";
    auto m = f.manager("gui");
    std::string dir = scratch(f);
    std::string gif = pathJoin(dir, "foto.gif");
    // A GIF is converted to JPEG even when it is small, so each of the four runs below has to
    // write a converted file.
    ASSERT_TRUE(runTestFFmpeg({"-f", "lavfi", "-i", "testsrc2=s=320x240", "-frames:v", "1", gif}));
    std::string sha = addRef(*m, "foto.gif", *readFile(gif));
    std::vector<std::future<Result<std::pair<GContent, GContent>>>> runs;
    // The threads use the manager and the sha by reference. Futures from std::async wait in their
    // destructor, and this list is destroyed before those locals, so an early end of the test
    // doesn't leave a thread with dead references.
    for (int i = 0; i < 4; i++)
        runs.push_back(std::async(std::launch::async, [&] {
            return baseYMascara(*m, Context::background(), sha, "", Zona{0, 0, 1, 1});
        }));
    for (auto& r : runs) {
        auto got = r.get();
        ASSERT_TRUE(got) << got.error().text();
        EXPECT_EQ(got->first.mime_type, "image/jpeg");
        // A width still at 320 shows that a small picture is not enlarged. Reading it at all shows
        // that no run got a file half written by another.
        EXPECT_EQ(imageSize(*base64Decode(got->first.data))->first, 320);
    }
}

TEST(GoogleRequest, ARefusedDurationIsMovedIntoThePrompt) {
    ScopedEnv fast("BRENK_FAST", "1");
    GenFixture f;
    // The first creation is refused with a message about the duration, and the second gets an id.
    f.fake.script(
        "POST", "/interactions",
        FakeResponse::json(400, R"({"error":{"message":"Unsupported Duration value","status":"INVALID_ARGUMENT"}})"));
    f.fake.script("POST", "/interactions", FakeResponse::json(200, R"({"id":"int-9","status":"in_progress"})"));
    auto m = f.manager("gui", true);
    auto r = m->Generate(Context::background(),
                         GenerateInput{.model = "omni-1.2", .prompt = "olas", .duration = 8, .aspectRatio = "16:9"});
    ASSERT_TRUE(r) << r.error().text();
    ASSERT_EQ(r->jobs.size(), 1u);
    EXPECT_EQ(r->jobs[0].key, "google-int-9");
    EXPECT_EQ(r->jobs[0].api, "google");
    auto sent = posts(f.fake);
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(bodyOf(sent[0])["response_format"]["duration"], "8s");
    EXPECT_FALSE(bodyOf(sent[1])["response_format"].contains("duration"));
    // The length is not lost: it moves from the response format into the prompt as a sentence, and
    // the user still gets a single job.
    EXPECT_EQ(bodyOf(sent[1])["input"], "olas Duración: 8 segundos.");

    // A part list gets the note at the end of its text part.
    Json parts = Json::array({Json{{"type", "text"}, {"text", "a"}}, Json{{"type", "image"}, {"data", "x"}}});
    Json noted = appendPromptNote(parts, "Nota.");
    EXPECT_EQ(noted[0]["text"], "a Nota.");
    // A list with no text part gets a new one at the end, so the note is not dropped.
    EXPECT_EQ(appendPromptNote(Json::array({Json{{"type", "image"}}}), "Nota.")[1]["text"], "Nota.");
}

TEST(GoogleRequest, ARefusedBackgroundRunsSynchronouslyUntilThePollerReadsIt) {
    ScopedEnv fast("BRENK_FAST", "1");
    GenFixture f;
    // Holds back the synchronous answer until the test lets it go; without this the state
    // "processing" could pass before it was seen.
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::string png = solidPNG(32, 32, 40);
    f.fake.handle("POST", "/interactions", [&](const FakeRequest& r) {
        // Refuses the background request at once. The second request, without that field, waits
        // below, as a slow synchronous call would.
        if (bodyOf(r).value("background", false))
            return FakeResponse::json(
                400, R"({"error":{"message":"background mode is not supported","status":"INVALID_ARGUMENT"}})");
        released.wait();
        std::string answer = inlineAnswer("image", "image/png", png, "");
        // The answer has an empty status and no id, so the picture it carries is all that shows
        // success.
        return FakeResponse::json(200, replaceAll(answer, R"("id":"x",)", ""));
    });
    auto m = f.manager("gui", true);
    auto made = m->Generate(Context::background(), GenerateInput{.model = "nano-banana-3", .prompt = "un faro"});
    // Generate returns while the service is still holding its answer, so the call must be running
    // on its own in the background.
    ASSERT_TRUE(made) << made.error().text();
    Job j = made->jobs.at(0);
    EXPECT_EQ(j.api, "gsync");
    EXPECT_TRUE(hasPrefix(j.id, "local-"));
    // The service gave no id, so one is made here: "local-" is 6 characters, followed by 16 more.
    EXPECT_EQ(j.id.size(), 6u + 16u);
    EXPECT_EQ(j.kind, "image");

    ASSERT_TRUE(m->PollOne(Context::background(), j.key));
    EXPECT_EQ(m->Get(j.key)->status, "processing");
    release.set_value();
    // The answer arrives on another thread. The next poll has to wait for it, or it would read
    // "processing" again.
    ASSERT_TRUE(eventually([&] { return googleSyncLook(j.id).done.has_value(); }));
    ASSERT_TRUE(m->PollOne(Context::background(), j.key));
    Job done = *m->Get(j.key);
    EXPECT_EQ(done.status, "succeeded");
    EXPECT_EQ(done.outMime, "image/png");
    EXPECT_EQ(*readFile(stagedFile(*m, j.key)), png);
    EXPECT_FALSE(googleSyncLook(j.id).done);  // staged: the answer is let go

    ASSERT_TRUE(m->DownloadNow(Context::background(), j.key));
    Job got = f.readJob(j.key);
    EXPECT_EQ(got.download, "done");
    EXPECT_EQ(pathDir(m->AbsLocal(got)), f.app->WS.Folder("imagenes"));
    EXPECT_TRUE(hasSuffix(got.localPath, ".png")) << got.localPath;
    EXPECT_EQ(*readFile(m->AbsLocal(got)), png);
    // Once the file is in its folder, the staged copy is gone.
    EXPECT_EQ(stagedFile(*m, j.key), "");
}

// ---- results ----

TEST(GoogleResults, StatesOfAPoll) {
    GenFixture f;
    auto m = f.manager("gui");
    auto ctx = Context::background();

    // A synchronous answer that this program never got.
    Job lost = googleJob("local-0123456789abcdef", "image", "gsync");
    auto g = googleFetch(*m, ctx, lost);
    ASSERT_TRUE(g);
    EXPECT_EQ(g->Status, "failed");
    EXPECT_EQ(g->ErrorCode, "generation_failed");
    EXPECT_EQ(g->ErrorMessage, "La solicitud se interrumpió (se cerró Tolvane antes de que Google respondiera).");
    // Files a failure as the outcome of a synchronous call, and the next fetch reports its text.
    googleSyncFile("local-fallo", fail("se cayó"));
    g = googleFetch(*m, ctx, googleJob("local-fallo", "", "gsync"));
    EXPECT_EQ(g->ErrorMessage, "se cayó");

    struct Case {
        std::string answer, status, code, message;
    };
    // Media decides before the status: the first row has no status and still succeeds. A completed
    // answer without media counts as blocked, with the model's own text as the message when there
    // is one. The spelling "cancelled" becomes "canceled" in the job.
    std::vector<Case> cases{
        {R"({"id":"1","outputs":[{"type":"video","uri":"https://x/files/v1"}]})", "succeeded", "", ""},
        {R"({"id":"1","status":"in_progress"})", "processing", "", ""},
        {R"({"id":"1","status":"completed","outputs":[{"type":"text","text":"no puedo"}]})", "failed",
         "content_policy_violation", "no puedo"},
        {R"({"id":"1","status":"completed"})", "failed", "content_policy_violation",
         "Google terminó sin entregar el archivo (puede haberlo bloqueado su filtro de seguridad)."},
        {R"({"id":"1","status":"failed","errors":[{"code":"x","message":"roto"}]})", "failed", "generation_failed",
         "roto"},
        {R"({"id":"1","status":"cancelled","outputs":[{"type":"text","text":"parado"}]})", "canceled", "canceled",
         "parado"},
    };
    // The route answers the cases in order, one read each.
    for (const auto& c : cases) f.fake.script("GET", "/interactions/v", FakeResponse::json(200, c.answer));
    for (const auto& c : cases) {
        auto got = googleFetch(*m, ctx, googleJob("v"));
        ASSERT_TRUE(got) << c.answer;
        EXPECT_EQ(got->Status, c.status) << c.answer;
        EXPECT_EQ(got->ErrorCode, c.code) << c.answer;
        EXPECT_EQ(got->ErrorMessage, c.message) << c.answer;
        if (c.status == "succeeded") {
            EXPECT_EQ(got->VideoURL, "https://x/files/v1");
            // The address is taken to last 47 hours from the read; the 60 seconds allow for a slow
            // test run.
            EXPECT_NEAR(got->URLExpiresAt.sub(Time::now()), 47 * 3600, 60);
        }
    }
}

TEST(GoogleResults, AJobInterruptedByARestartFailsAtTheNextPoll) {
    GenFixture f;
    Job j = googleJob("local-aaaaaaaaaaaaaaaa", "", "gsync");
    j.owner = "cli";
    // The job belongs to another program whose last sign of life is two minutes old, which lets
    // this manager poll it after the scan.
    j.heartbeat = Time::now().utc().add(-120);
    // The folder must exist before the job file is written, as no manager has been made yet.
    ASSERT_TRUE(mkdirAll(f.jobDir()));
    f.writeJob(j);
    auto gui = f.manager("gui");
    gui->scan();
    ASSERT_TRUE(gui->PollOne(Context::background(), j.key));
    Job now = f.readJob(j.key);
    EXPECT_EQ(now.status, "failed");
    EXPECT_EQ(now.errorCode, "generation_failed");
    EXPECT_EQ(now.errorMessage, "La solicitud se interrumpió (se cerró Tolvane antes de que Google respondiera).");
}

TEST(GoogleResults, LayersAreStagedAndDownloadedWholeOrNotAtAll) {
    GenFixture f;
    auto m = f.manager("gui");
    auto ctx = Context::background();
    std::vector<std::string> imgs;
    // Four greys, 0, 50, 100 and 150, so a layer saved under the wrong number has the wrong bytes.
    for (int i = 0; i < 4; i++) imgs.push_back(solidPNG(16, 16, uint8_t(50 * i)));
    auto answer = [&](int n) {
        std::string out = R"({"id":"c","status":"completed","steps":[{"type":"model_output","content":[)";
        for (int i = 0; i < n; i++) {
            if (i) out += ",";
            out += R"({"type":"image","mime_type":"image/png","data":")" + base64Encode(imgs[size_t(i)]) + "\"}";
        }
        return out + "]}]}";
    };
    Job j = googleJob("c", "image");
    // Three names mean four pictures are expected, since the background is one more.
    j.layers = {"gato", "mesa", "lámpara"};
    m->add(j);

    f.fake.script("GET", "/interactions/c", FakeResponse::json(200, answer(3)));
    ASSERT_TRUE(m->PollOne(ctx, j.key));
    Job short3 = *m->Get(j.key);
    // One picture is missing and there is no telling which, so the three that came are not kept,
    // as the empty staging area below shows.
    EXPECT_EQ(short3.status, "failed");
    EXPECT_EQ(short3.errorCode, "generation_failed");
    EXPECT_EQ(short3.errorMessage,
              "Google devolvió 3 imagen(es) en vez de las 4 capas. Prueba nombrando cosas más claras de la imagen.");
    EXPECT_EQ(stagedFile(*m, j.key), "");
    EXPECT_TRUE(stagedCapas(*m, j.key).empty());

    // A new key and id make this a separate job, because the first one has already failed.
    j.key = "google-c4";
    j.id = "c4";
    m->add(j);
    f.fake.script("GET", "/interactions/c4", FakeResponse::json(200, answer(4)));
    f.clock.advance(2);  // the read gate's gap
    ASSERT_TRUE(m->PollOne(ctx, j.key));
    ASSERT_EQ(m->Get(j.key)->status, "succeeded");
    // The background is staged as the main file, so three extra layers remain.
    EXPECT_EQ(stagedCapas(*m, j.key).size(), 3u);
    ASSERT_TRUE(m->DownloadNow(ctx, j.key));
    Job got = f.readJob(j.key);
    std::string main = m->AbsLocal(got);
    ASSERT_TRUE(hasSuffix(main, "_capa1_fondo.png")) << main;
    EXPECT_EQ(*readFile(main), imgs[0]);
    std::string base = main.substr(0, main.size() - std::string("_capa1_fondo.png").size());
    ASSERT_EQ(got.extra.size(), 3u);
    for (int k = 0; k < 3; k++) {
        // The main file is layer 1, so k = 0 is "_capa2.png" and must hold the second picture.
        std::string layer = Sprintf("%s_capa%d.png", base, k + 2);
        EXPECT_EQ(*readFile(layer), imgs[size_t(k + 1)]);
        // The job stores the extra files in a form that the work folder resolves into full paths.
        EXPECT_EQ(*f.app->WS.Abs(got.extra[size_t(k)]), layer);
    }
    EXPECT_EQ(pathDir(main), f.app->WS.Folder("imagenes"));
    EXPECT_TRUE(stagedCapas(*m, j.key).empty());
}

TEST(GoogleResults, LyricsAreKeptOnlyWhenTheyAreMoreThanTags) {
    GenFixture f;
    auto m = f.manager("gui");
    auto ctx = Context::background();
    std::string mp3 = "ID3\x04" + std::string(100, 'm');
    struct Case {
        std::string id, text;
        bool kept;
    };
    // The first text is nothing but section tags, some with spaces around them, and gives no
    // lyrics file. The second has one sung line, which is enough to keep the whole text, tags
    // included.
    for (const auto& c : {Case{"s1", "[[Intro]]\n  [[Coro]]  \n", false}, Case{"s2", "[[Intro]]\nla la la", true}}) {
        Job j = googleJob(c.id, "music");
        m->add(j);
        f.fake.script("GET", "/interactions/" + c.id,
                      FakeResponse::json(200, inlineAnswer("audio", "audio/mpeg", mp3, "completed", c.text)));
        f.clock.advance(2);  // the read gate's gap
        ASSERT_TRUE(m->PollOne(ctx, j.key));
        ASSERT_TRUE(m->DownloadNow(ctx, j.key));
        std::string song = m->AbsLocal(*m->Get(j.key));
        ASSERT_TRUE(hasSuffix(song, ".mp3")) << song;
        EXPECT_EQ(*readFile(song), mp3);
        // Takes off the four characters of ".mp3", so the lyrics lie beside the song under the
        // same name.
        std::string lyrics = song.substr(0, song.size() - 4) + "_letra.txt";
        EXPECT_EQ(fileExists(lyrics), c.kept) << c.id;
        if (c.kept) {
            EXPECT_EQ(*readFile(lyrics), "[[Intro]]\nla la la\n");
        }
        // The staged lyrics must be gone in both cases, whether or not a file was kept.
        EXPECT_FALSE(fileExists(stagedPath(*m, j.key, ".letra.txt")));
    }
    EXPECT_TRUE(onlySectionTags(""));
    // Words after a tag on the same line count as lyrics; a tag has to fill its line to be
    // ignored.
    EXPECT_FALSE(onlySectionTags("[[a]] b"));
}

TEST(GoogleResults, AVideoAskedWithoutSoundLosesItsSoundTrack) {
    GenFixture f;
    if (f.app->ff().ffmpeg.empty()) GTEST_SKIP() << "sin ffmpeg";
    auto m = f.manager("gui");
    auto ctx = Context::background();
    std::string dir = scratch(f);
    // The sample has a sound track, so finding none later proves that the download removed it.
    std::string video = *readFile(makeTestVideo(dir, 1, 64, 48, {.audio = true}));

    Job quiet = googleJob("mudo");
    m->add(quiet);
    f.fake.script("GET", "/interactions/mudo", FakeResponse::json(200, inlineAnswer("video", "video/mp4", video)));
    ASSERT_TRUE(m->PollOne(ctx, quiet.key));
    ASSERT_TRUE(m->DownloadNow(ctx, quiet.key));
    std::string got = m->AbsLocal(*m->Get(quiet.key));
    EXPECT_FALSE(hasAudio(got));
    // The silent copy is written under this name and must not stay beside the result.
    EXPECT_FALSE(fileExists(got.substr(0, got.size() - 4) + ".sin-audio.mp4"));

    // An ffmpeg that fails leaves the file as it came, and the download still succeeds.
    Job keep = googleJob("con-sonido");
    m->add(keep);
    f.fake.script("GET", "/interactions/con-sonido",
                  FakeResponse::json(200, inlineAnswer("video", "video/mp4", video)));
    f.clock.advance(2);  // the read gate's gap
    ASSERT_TRUE(m->PollOne(ctx, keep.key));
    FF real = f.app->ff();
    // Swapped after the poll and before the download, which is when the sound is removed. The real
    // ffprobe stays, so a failing ffmpeg is the one thing that differs.
    f.app->setFF(FF{makeScript(dir, "ffmpeg-roto", "exit 1"), real.ffprobe});
    ASSERT_TRUE(m->DownloadNow(ctx, keep.key));
    f.app->setFF(real);
    std::string kept = m->AbsLocal(*m->Get(keep.key));
    EXPECT_TRUE(hasAudio(kept));
    // Equal bytes show that the failed attempt did not touch the file.
    EXPECT_EQ(*readFile(kept), video);
}

TEST(GoogleResults, AddressDownloadsSendTheKeyOnlyToTheService) {
    GenFixture f;
    auto m = f.manager("gui");
    auto ctx = Context::background();
    // Two lengths, so that the two downloads can't be taken for each other.
    std::string propio = videoReal(f.app.dir, 0.4), ajeno = videoReal(f.app.dir, 0.6);
    f.fake.script("GET", "/files/abc:download", FakeResponse{200, propio, "video/mp4"});
    f.fake.script("GET", "/otro.mp4", FakeResponse{200, ajeno, "video/mp4"});
    f.fake.script("GET", "/falta.mp4", FakeResponse::text(404, "no"));

    Job own = googleJob("own");
    own.status = "succeeded";
    // The host differs from the fake's, but the "/files/" part makes the client rebuild the
    // address on its own base, so the request reaches the fake. The query "alt=x" is replaced by
    // "alt=media".
    own.videoUrl = "https://generativelanguage.example/v1beta/files/abc:download?alt=x";
    m->add(own);
    ASSERT_TRUE(m->DownloadNow(ctx, own.key));
    EXPECT_EQ(*readFile(m->AbsLocal(*m->Get(own.key))), propio);
    auto seen = f.fake.requests();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].query, "alt=media");
    EXPECT_EQ(seen[0].header("x-goog-api-key"), "gk-google");

    // An address on another host (as an answer's uri or an edited job file may name) goes without the key.
    f.fake.clearRequests();
    Job other = googleJob("other");
    other.status = "succeeded";
    // The same fake under the name localhost, which differs from the host in the client's base
    // address, so it is treated as foreign.
    other.videoUrl = "http://localhost:" + std::to_string(f.fake.port()) + "/otro.mp4";
    m->add(other);
    ASSERT_TRUE(m->DownloadNow(ctx, other.key));
    EXPECT_EQ(*readFile(m->AbsLocal(*m->Get(other.key))), ajeno);
    ASSERT_EQ(f.fake.count(), 1u);
    EXPECT_FALSE(f.fake.requests()[0].hasHeader("x-goog-api-key"));

    // A 404 ends after one attempt.
    f.fake.clearRequests();
    Job gone = googleJob("gone", "image");
    gone.status = "succeeded";
    // This address has the service's host but no "/files/" part, so it is used as it stands.
    gone.videoUrl = f.fake.url() + "/falta.mp4";
    m->add(gone);
    auto r = m->DownloadNow(ctx, gone.key);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text(), "no se pudo descargar: HTTP 404");
    EXPECT_EQ(f.fake.count(), 1u);
    // The failure is written to the job file, so it can still be seen after a restart.
    EXPECT_EQ(f.readJob(gone.key).download, "error");
}

TEST(GoogleResults, RemoveDeletesWhatIsStaged) {
    GenFixture f;
    auto m = f.manager("gui");
    Job j = googleJob("r", "image");
    j.layers = {"a", "b"};
    m->add(j);
    // Stages a main picture and two layers by hand, under the names the program itself looks for,
    // so no poll is needed.
    ASSERT_TRUE(escribirEntero(stagedPath(*m, j.key, ".png"), "x"));
    ASSERT_TRUE(escribirEntero(stagedPath(*m, j.key, ".capa2.png"), "y"));
    ASSERT_TRUE(escribirEntero(stagedPath(*m, j.key, ".capa3.webp"), "z"));
    // The main file is not among the layers, and a layer is found whatever its extension, here PNG
    // and WebP.
    EXPECT_EQ(stagedCapas(*m, j.key).size(), 2u);
    ASSERT_TRUE(m->Remove(j.key, false));
    EXPECT_EQ(stagedFile(*m, j.key), "");
    EXPECT_TRUE(stagedCapas(*m, j.key).empty());
    // The ".part" name must not exist either, so neither the writing nor the removal leaves a
    // partial file.
    EXPECT_FALSE(fileExists(stagedPath(*m, j.key, ".png.part")));
}
