// Reading the recogniser's result, running it (the fake whisper-cli of
// tests/fakes), and cutting timed words into phrases and lines.
#include <gtest/gtest.h>

#include "base/files.h"
#include "base/strings.h"
#include "support/fakes.h"
#include "support/media.h"
#include "support/sandbox.h"
#include "voices/subtitulos.h"
#include "voices/whisper.h"

using namespace studio;
using studio::testing::fakesDir;

namespace {

// Times are in milliseconds, as in the recogniser's offsets. The text goes in without escaping, so
// a quote or a backslash in it would break the JSON.
std::string seg(int from, int to, const std::string& text) {
    return "{\"offsets\":{\"from\":" + std::to_string(from) + ",\"to\":" + std::to_string(to) + "},\"text\":\"" + text +
           "\"}";
}
// The extra "systeminfo" key stands for content the parser has to skip.
std::string result(const std::vector<std::string>& segs) {
    return "{\"systeminfo\":\"x\",\"transcription\":[" + join(segs, ",") + "]}";
}

}  // namespace

TEST(Whisper, ParseJSONTable) {
    struct Caso {
        std::string name;
        std::vector<std::string> segs;
        std::vector<spokenWord> want;
    };
    // The expected times are in seconds. In the first case the word ends at 300 ms and its sign at
    // 420, so the joined word ends at 0.42; in the last the sign ends at 200 and the word keeps
    // its 0.5.
    std::vector<Caso> casos = {
        {"a sign alone joins the word before with the later end",
         {seg(0, 300, " qué"), seg(300, 420, "?")},
         {{0, 0.42, "qué?"}}},
        {"tags and unknown tokens give no words",
         {seg(0, 100, " [Música]"), seg(100, 200, " (risas)"), seg(200, 300, " *"), seg(300, 600, " hola"),
          seg(600, 700, "  ")},
         {{0.3, 0.6, "hola"}}},
        {"a first segment of signs is a word of its own", {seg(0, 100, "¿"), seg(100, 400, "vienes")},
         {{0, 0.1, "¿"}, {0.1, 0.4, "vienes"}}},
        {"a segment of 20 ms lasts 50 ms", {seg(1000, 1020, "sí")}, {{1, 1.05, "sí"}}},
        {"a sign ending earlier keeps the word's end", {seg(0, 500, "no"), seg(100, 200, "…»")},
         {{0, 0.5, "no…»"}}},
    };
    for (const auto& c : casos) {
        auto got = parseWhisperJSON(result(c.segs));
        ASSERT_TRUE(got) << c.name << ": " << got.error().text();
        EXPECT_EQ(*got, c.want) << c.name;
    }
    auto bad = parseWhisperJSON("no es json");
    ASSERT_FALSE(bad);
    EXPECT_TRUE(hasPrefix(bad.error().text(), "no entendí la respuesta de whisper.cpp: ")) << bad.error().text();
}

TEST(Subtitles, WrapLinesTable) {
    struct Caso {
        std::vector<std::string> words;
        int width;
        std::string want;
    };
    // A word longer than the width is never cut. "esto es una prueba larga" breaks into 11 and 12
    // letters, both within 12. The three "canción" could break as 7 and 15 or as 15 and 7; the
    // expected one has the shorter line on top.
    std::vector<Caso> casos = {
        {{"hola", "a", "todos"}, 40, "hola a todos"},
        {{"unapalabramuylargaquenocabe"}, 10, "unapalabramuylargaquenocabe"},
        {{"esto", "es", "una", "prueba", "larga"}, 12, "esto es una\nprueba larga"},
        // Letters, not bytes: "canción" is 7 long.
        {{"canción", "canción", "canción"}, 16, "canción\ncanción canción"},
        {{"aaaa", "bbbbbbbbbbbbbbbb"}, 10, "aaaa\nbbbbbbbbbbbbbbbb"},
    };
    for (const auto& c : casos) EXPECT_EQ(wrapLines(c.words, c.width), c.want) << join(c.words, " ");
}

TEST(Subtitles, GroupWordsRules) {
    // A pause over 0.7 s closes a phrase; a one-word phrase gets 0.6 s.
    auto f = groupWords({{1, 1.2, "hola"}, {2.5, 2.8, "todos"}, {2.9, 3.2, "aquí"}}, 40, 100);
    ASSERT_EQ(f.size(), 2u);
    EXPECT_EQ(f[0].text, "hola");
    EXPECT_DOUBLE_EQ(f[0].start, 1);
    EXPECT_DOUBLE_EQ(f[0].end, 1.6);
    EXPECT_EQ(f[1].text, "todos aquí");
    // Word times count from the start of their phrase: 2.9 - 2.5 = 0.4 and 3.2 - 2.5 = 0.7.
    EXPECT_DOUBLE_EQ(f[1].words[1].S, 0.4);
    EXPECT_DOUBLE_EQ(f[1].words[1].E, 0.7);

    // Phrases closer than 0.02 s: the first ends 0.02 s before the next,
    // but at least 0.2 s after its own start.
    f = groupWords({{0, 0.5, "uno."}, {0.5, 1, "dos"}}, 3, 100);
    ASSERT_EQ(f.size(), 2u);
    EXPECT_DOUBLE_EQ(f[0].end, 0.48);
    f = groupWords({{0, 0.05, "a."}, {0.1, 0.5, "bb"}}, 1, 100);
    ASSERT_EQ(f.size(), 2u);
    // 0.1 - 0.02 would leave 0.08, so the floor of 0.2 wins, even though the next phrase starts at
    // 0.1.
    EXPECT_DOUBLE_EQ(f[0].end, 0.2);

    // The minimum 0.6 s cut back by the next phrase; the last cut at the end.
    f = groupWords({{0, 0.1, "sí."}, {0.3, 0.5, "no"}}, 2, 0.55);
    ASSERT_EQ(f.size(), 2u);
    // 0.3 - 0.02 = 0.28 for the first. The second would last until 0.3 + 0.6 = 0.9 and is cut at
    // 0.55.
    EXPECT_DOUBLE_EQ(f[0].end, 0.28);
    EXPECT_DOUBLE_EQ(f[1].end, 0.55);

    // A phrase cut to less than 0.15 s by the end is dropped.
    f = groupWords({{0, 0.5, "hola"}, {2, 2.4, "tarde"}}, 40, 2.1);
    ASSERT_EQ(f.size(), 1u);
    EXPECT_EQ(f[0].text, "hola");

    // Two lines at most: twice the width closes the phrase; more than 6 s too.
    f = groupWords({{0, 0.2, "aaaa"}, {0.3, 0.5, "bbbb"}, {0.6, 0.8, "cccc"}}, 5, 100);
    ASSERT_EQ(f.size(), 2u);
    EXPECT_EQ(f[0].text, "aaaa\nbbbb");
    std::vector<spokenWord> many;
    // The gaps are 0.1 s and the 20 words take 39 letters, so only the duration can split them.
    // Word 12, from 6 to 6.4, still belongs to the first phrase, and word 13 opens the second at
    // 6.5.
    for (int i = 0; i < 20; i++) many.push_back({i * 0.5, i * 0.5 + 0.4, "x"});
    f = groupWords(many, 40, 100);
    ASSERT_EQ(f.size(), 2u);
    EXPECT_DOUBLE_EQ(f[1].start, 6.5);
}

namespace {

struct FakeWhisper {
    // The sandbox must stay the first member, because dir is built from it and model from dir.
    studio::testing::Sandbox sb;
    std::string dir = sb.sub("w");
    std::string model = dir + "/ggml-test.bin";
    FakeWhisper() {
        EXPECT_TRUE(mkdirAll(dir));
        EXPECT_TRUE(writeFile(model, "modelo", 0644));
        sb.setEnv("BRENK_WHISPER", fakesDir() + "/whisper-cli");
        sb.setEnv("BRENK_WHISPER_MODEL", model);
        sb.setEnv("FAKE_WHISPER_TEXTO", "hola a todos");
        // Clears the mode, so that a run succeeds until a test sets it to "fail".
        sb.setEnv("FAKE_WHISPER_MODO", std::nullopt);
    }
    // Makes a mono tone at 16 kHz in 16-bit PCM. What it sounds like does not matter: the words
    // come from FAKE_WHISPER_TEXTO.
    std::string wav(double seconds) {
        std::string out = dir + "/voz.wav";
        EXPECT_TRUE(runTestFFmpeg({"-f", "lavfi", "-i", "sine=frequency=300:duration=" + std::to_string(seconds),
                                   "-ac", "1", "-ar", "16000", "-c:a", "pcm_s16le", out}));
        return out;
    }
};

}  // namespace

TEST(Whisper, TranscribeRunsTheRecogniser) {
    FakeWhisper f;
    std::string wav = f.wav(2);
    std::vector<double> seen;
    auto words = transcribe(Context::background(), wav, "es", [&](double x) { seen.push_back(x); });
    ASSERT_TRUE(words) << words.error().text();
    ASSERT_EQ(words->size(), 3u);
    EXPECT_EQ((*words)[0].W, "hola");
    EXPECT_EQ((*words)[2].W, "todos");
    EXPECT_NEAR((*words)[0].S, 0, 0.05);
    // The result is left beside the audio under the same name, voz.wav giving voz.json.
    EXPECT_TRUE(fileExists(f.dir + "/voz.json"));
    ASSERT_FALSE(seen.empty());
    // Progress is a fraction, and the last call must report 1.
    EXPECT_DOUBLE_EQ(seen.back(), 1);

    // A failing run names its last six lines.
    f.sb.setEnv("FAKE_WHISPER_MODO", "fail");
    auto failed = transcribe(Context::background(), wav, "es", nullptr);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().text(),
              "whisper.cpp falló: error line 5 · error line 6 · error line 7 · error line 8 · error line 9 · error "
              "line 10");

    // A program that is not there.
    f.sb.setEnv("BRENK_WHISPER", f.dir + "/no-existe");
    auto missing = transcribe(Context::background(), wav, "es", nullptr);
    ASSERT_FALSE(missing);
    EXPECT_TRUE(hasPrefix(missing.error().text(), "no pude abrir whisper.cpp: ")) << missing.error().text();
}
