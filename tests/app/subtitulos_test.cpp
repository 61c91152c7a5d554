// Subtitle jobs on a real App: espeak-ng speech on a track, real ffmpeg for
// the cuts, the mix and the export, and the fake whisper-cli (tests/fakes)
// as the recogniser.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "base/filepath.h"
#include "base/files.h"
#include "base/gofmt.h"
#include "base/json.h"
#include "base/png.h"
#include "base/strings.h"
#include "platform/process.h"
#include "project/projects.h"
#include "project/subtitulos.h"
#include "project/tracks.h"
#include "render/renderer.h"
#include "support/fakes.h"
#include "support/media.h"
#include "support/procs.h"
#include "support/tempapp.h"
#include "voices/subtitulos.h"

using namespace studio;
using studio::testing::fakesDir;
using studio::testing::TempApp;

namespace {

// Both what espeak-ng says and what the fake recogniser answers, so the words found in the
// subtitles can be compared with it.
constexpr const char* kFrase = "hola a todos esto es una prueba";

// An App set up for subtitle jobs, with a fake recogniser and an ffmpeg that logs its arguments. t
// must stay the first member: the initializers of model and log read t.dir, and members are
// initialized in the order they are declared.
struct Job {
    TempApp t;
    std::string model = t.dir + "/ggml-prueba.bin";
    std::string id;
    std::string log = t.dir + "/ffmpeg.log";

    Job() {
        EXPECT_TRUE(writeFile(model, "modelo", 0644));
        t.sandbox.setEnv("BRENK_WHISPER", fakesDir() + "/whisper-cli");
        t.sandbox.setEnv("BRENK_WHISPER_MODEL", model);
        t.sandbox.setEnv("FAKE_WHISPER_TEXTO", kFrase);
        // Unset rather than left alone, so that a mode inherited from the environment cannot
        // change what the fake does.
        t.sandbox.setEnv("FAKE_WHISPER_MODO", std::nullopt);
        // ffmpeg through a logger, so that the cuts' arguments show.
        FF ff = t->ff();
        // The logger is built around the real ffmpeg's path, which is read here before the
        // assignment replaces it.
        ff.ffmpeg = makeArgLogger(t.dir, "ffmpeg", ff.ffmpeg, log);
        t->setFF(ff);
    }

    // A 1280×720 project: an 8 s clip with a tone for music, and the track
    // "Voz" holding espeak-ng's speech at 2.0 s.
    void project(bool speech = true) {
        std::string v = makeTestVideo(t.ws + "/Videos importados", 8, 1280, 720, {.fps = 25, .audio = true});
        auto p = t->Projects->Create(Context::background(), "Con voz", {*t->WS.Rel(v)}, "tú");
        ASSERT_TRUE(p) << p.error().text();
        id = p->id;
        std::string voz = t.ws + "/Audios/voz.wav";
        if (speech) {
            // "-g 15" asks espeak-ng for a pause between words of 15 units of 10 ms, about 150 ms
            // at its default speed.
            auto r = runProcess(Context::background(),
                                ProcessSpec{.path = "espeak-ng", .args = {"-v", "es", "-g", "15", "-w", voz, kFrase}});
            ASSERT_TRUE(r.ok()) << r.err;
        } else {
            ASSERT_TRUE(runTestFFmpeg({"-f", "lavfi", "-i", "anullsrc=r=22050:cl=mono", "-t", "2", voz}));
        }
        // The track has to come first in the batch, because add_audio refers to it by its name.
        ops({R"({"op":"add_track","type":"audio","name":"Voz"})",
             R"({"op":"add_audio","src":"Audios/voz.wav","start":2,"track":"Voz"})"});
    }

    // Applies the operations as one batch. Each string must be valid JSON for an Op, since the
    // decoded result is dereferenced unchecked. A refused batch is recorded as a failure and gives
    // an empty Project.
    Project ops(const std::vector<std::string>& list) {
        std::vector<Op> batch;
        for (const auto& o : list) batch.push_back(*decodeJson<Op>(o));
        auto p = t->Projects->ApplyOps(Context::background(), id, batch, 0, "tú");
        EXPECT_TRUE(p) << p.error().text();
        return p ? *p : Project{};
    }

    // Start returns while the job runs in the background; Wait then gives its final state, or
    // gives up after 120 s. A refused start is recorded as a failure, so refusals are tested by
    // calling Start directly.
    SubJob run(SubInput in) {
        auto started = t->Subtitles->Start(id, "tú", in);
        EXPECT_TRUE(started) << started.error().text();
        auto [ctx, cancel] = withTimeout(Context::background(), 120);
        CancelOnExit c{cancel};
        return t->Subtitles->Wait(ctx, id);
    }

    Project load() { return *t->Projects->Load(id); }
};

// The pixels of the lower band of a picture near the highlight colour.
int highlightPixels(const std::string& png) {
    auto img = decodePNG(*readFile(png), 1 << 24);
    EXPECT_TRUE(img);
    if (!img) return 0;
    int n = 0;
    for (int y = img->height * 3 / 4; y < img->height; y++) {
        for (int x = 0; x < img->width; x++) {
            const uint8_t* px = &img->rgba[size_t(4 * (y * img->width + x))];
            // The colour sought is red 242, green 183 and little blue. Red from 219 and green from
            // 160 to 206 pass, which takes in slightly blended edges; white letters fail on their
            // blue of 255.
            if (std::abs(px[0] - 0xf2) < 24 && std::abs(px[1] - 0xb7) < 24 && px[2] < 40) n++;
        }
    }
    return n;
}

bool whisperRunning() {
    for (pid_t c : childrenOf(getpid())) {
        // The name in comm ends in a newline, so the prefix is compared and not the whole text. A
        // child that ended meanwhile has no file to read and is skipped.
        auto comm = readFile(Sprintf("/proc/%d/comm", c));
        if (comm && hasPrefix(*comm, "whisper-cli")) return true;
    }
    return false;
}

}  // namespace

// Follows one job from the cut of the track's sound to the words in the project and then to the
// pixels of a rendered frame, and runs a second job over the whole mix on the same project.
TEST(SubtitleJob, OneTrackBecomesHighlightedSubtitlesThatExport) {
    Job j;
    j.project();
    SubJob done = j.run({.source = "Voz", .lang = "", .highlight = true, .track = ""});
    ASSERT_EQ(done.status, "done") << done.error;
    EXPECT_EQ(done.stage, "Listo");
    EXPECT_DOUBLE_EQ(done.progress, 1);

    // The track's sound was cut to a 16 kHz mono WAV from its absolute path.
    bool cut = false;
    // The log holds every ffmpeg call of the App so far; the cut is known by its output name, the
    // last argument.
    for (const auto& call : readArgLog(j.log)) {
        if (call.empty() || call.back() != "voz0.wav") continue;
        cut = true;
        // In this order, whatever the runner adds around them.
        std::vector<std::string> want{"-y", "-ss", "0.000", "-t", "", "-i", j.t.ws + "/Audios/voz.wav", "-vn",
                                      "-ac", "1", "-ar", "16000", "-c:a", "pcm_s16le", "voz0.wav"};
        // k moves on only when the argument matches want[k], so extra arguments in between are
        // passed over but the order must hold. The empty entry accepts whatever follows "-t", here
        // the length in seconds. A full match leaves k equal to want.size().
        size_t k = 0;
        for (size_t i = 0; i < call.size() && k < want.size(); i++) {
            if (want[k].empty() || call[i] == want[k]) {
                if (want[k].empty()) EXPECT_GT(std::atof(call[i].c_str()), 1.5) << "the speech's length";
                k++;
            }
        }
        EXPECT_EQ(k, want.size()) << join(call, " ");
    }
    EXPECT_TRUE(cut);

    Project p = j.load();
    ASSERT_FALSE(p.texts.empty());
    EXPECT_EQ(done.count, int64_t(p.texts.size()));
    const TextItem& first = p.texts.front();
    // Word times count from the start of their text, so the two are added. The voice was placed at
    // 2.0 s on the track, and the first word must be heard there.
    EXPECT_NEAR(first.start + first.words.front().s, 2.0, 0.1);
    EXPECT_EQ(first.size, 52);
    EXPECT_EQ(first.position, "bottom");
    EXPECT_EQ(first.color, "#ffffff");
    EXPECT_TRUE(first.box);
    EXPECT_TRUE(first.highlight);
    // The job was given no track name, and its texts go to one called Subtítulos. The job reports
    // it as the id followed by the name.
    auto track = findTrackRef(p, "Subtítulos");
    ASSERT_TRUE(track);
    EXPECT_EQ(done.track, Sprintf("%s «Subtítulos»", p.tracks[*track].id));
    std::vector<std::string> heard;
    for (const auto& t : p.texts)
        for (const auto& w : t.words) heard.push_back(w.w);
    // Joined across all the texts, the words must give the phrase back: nothing lost, repeated or
    // reordered where it was split.
    EXPECT_EQ(join(heard, " "), kFrase);
    std::error_code ec;
    // With the error code, a tmp folder that does not exist gives an empty loop instead of an
    // exception.
    for (const auto& e : std::filesystem::directory_iterator(j.t.ws + "/.brenk/tmp", ec))
        EXPECT_FALSE(hasPrefix(e.path().filename().string(), "subs-")) << "a job's folder stays: " << e.path();

    // The export draws the spoken word in the highlight colour, and nothing
    // before the first phrase.
    const Word& w = first.words[1];
    // The middle of the second word in project time: with a text at 2.0 s and a word from 0.4 to
    // 0.6, the frame is taken at 2.5 s. The other frame, at 1.0 s, falls before the voice begins.
    double at = first.start + (w.s + w.e) / 2;
    std::string lit = j.t.dir + "/palabra.png", before = j.t.dir + "/antes.png";
    auto [warn1, still1] = j.t->Renderer->Still(Context::background(), p, lit, 0, at);
    ASSERT_TRUE(still1) << still1.error().text();
    auto [warn2, still2] = j.t->Renderer->Still(Context::background(), p, before, 0, 1.0);
    ASSERT_TRUE(still2) << still2.error().text();
    EXPECT_GT(highlightPixels(lit), 20);
    EXPECT_EQ(highlightPixels(before), 0);

    // The whole mix goes through MixAudio and replaces the subtitles.
    done = j.run({.source = "Todo", .lang = "es", .highlight = false, .track = ""});
    ASSERT_EQ(done.status, "done") << done.error;
    bool mixed = false;
    for (const auto& call : readArgLog(j.log)) mixed = mixed || (!call.empty() && pathBase(call.back()) == "mezcla.wav");
    EXPECT_TRUE(mixed);
    p = j.load();
    // The count of the new job equals all the texts in the project, which could not be so if the
    // first job's texts were still there.
    EXPECT_EQ(done.count, int64_t(p.texts.size()));
    EXPECT_FALSE(p.texts.front().highlight);
}

// The steps share one project and go from one ending to the next, so each sets the fake's
// variables anew. None of them may leave a text in the project.
TEST(SubtitleJob, RefusalsAndEndings) {
    Job j;
    j.project();
    auto failedWith = [&](SubInput in) {
        SubJob s = j.run(in);
        EXPECT_EQ(s.status, "error");
        return s.error;
    };

    // An image alone on a track has nothing to hear.
    std::string png = makeTestPNG(j.t.ws + "/Imágenes", 64, 64);
    j.ops({R"({"op":"add_track","type":"video","name":"Fotos"})",
           Sprintf(R"({"op":"add_overlay","src":%q,"start":1,"track":"Fotos"})", *j.t->WS.Rel(png))});
    EXPECT_EQ(failedWith({.source = "Fotos"}), "la pista «Fotos» no tiene nada que suene");

    j.t.sandbox.setEnv("FAKE_WHISPER_MODO", "fail");
    // Of what the recogniser wrote, the message keeps the last six lines, 5 to 10, joined with
    // dots.
    EXPECT_EQ(failedWith({.source = "Voz"}),
              "whisper.cpp falló: error line 5 · error line 6 · error line 7 · error line 8 · error line 9 · error "
              "line 10");
    // The failing mode has to be unset first, or the next job would end in the same error before
    // its words were looked at.
    j.t.sandbox.setEnv("FAKE_WHISPER_MODO", std::nullopt);
    j.t.sandbox.setEnv("FAKE_WHISPER_TEXTO", "");
    EXPECT_EQ(failedWith({.source = "Voz"}), "no se oyó ninguna palabra; revisa que la pista elegida tenga voz");
    EXPECT_TRUE(j.load().texts.empty());

    // A second start while one runs is refused; a cancel ends it, kills the
    // recogniser and leaves the texts alone.
    j.t.sandbox.setEnv("FAKE_WHISPER_TEXTO", kFrase);
    j.t.sandbox.setEnv("FAKE_WHISPER_MODO", "hang");
    ASSERT_TRUE(j.t->Subtitles->Start(j.id, "tú", {.source = "Voz"}));
    // The hanging recogniser keeps the first job alive, so this second start is sure to find it
    // running.
    auto again = j.t->Subtitles->Start(j.id, "tú", {.source = "Voz"});
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error().text(), "ya se están haciendo los subtítulos de este proyecto");
    // Cancelling earlier could catch the job still cutting sound, and the killing of the
    // recogniser would go untried.
    ASSERT_TRUE(waitUntil(whisperRunning, 30));
    j.t->Subtitles->Cancel(j.id);
    auto [ctx, cancel] = withTimeout(Context::background(), 30);
    CancelOnExit c{cancel};
    SubJob s = j.t->Subtitles->Wait(ctx, j.id);
    EXPECT_EQ(s.status, "canceled");
    EXPECT_EQ(s.stage, "Cancelado");
    // Polled, because the process may take a moment to disappear from /proc after the job has
    // ended.
    EXPECT_TRUE(waitUntil([] { return !whisperRunning(); }, 10));
    EXPECT_TRUE(j.load().texts.empty());
    // Several jobs have run by now, but the list holds a single entry for the project.
    ASSERT_EQ(j.t->Subtitles->List().size(), 1u);

    // Without a recogniser nothing starts.
    j.t.sandbox.setEnv("BRENK_WHISPER_MODEL", std::nullopt);
    // The recogniser's program is still set. Taking away the model, and naming an install folder
    // that was not created, is enough for the refusal.
    j.t.sandbox.setEnv("BRENK_WHISPER_DIR", j.t.dir + "/sin-whisper");
    auto none = j.t->Subtitles->Start(j.id, "tú", {});
    ASSERT_FALSE(none);
    EXPECT_EQ(none.error().text(), "falta whisper.cpp: instálalo en Tu equipo > Subtítulos automáticos");
}

// Once the subtitles are in the project, a late cancel must not report the job as canceled: its
// state has to agree with what was stored.
TEST(SubtitleJob, ACancelAfterTheBatchEndsDone) {
    Job j;
    j.project();
    // The cancel comes while the batch is being stored.
    auto poner = j.t->Subtitles->hooks.poner;
    j.t->Subtitles->hooks.poner = [&](const Context& ctx, const std::string& id, std::string_view author,
                                      const subEntrega& e) {
        auto r = poner(ctx, id, author, e);
        // The batch is already applied here, but the job has not yet reported its end, which is
        // the narrow moment under test.
        j.t->Subtitles->Cancel(id);
        return r;
    };
    SubJob s = j.run({.source = "Voz", .highlight = true});
    EXPECT_EQ(s.status, "done");
    EXPECT_EQ(s.stage, "Listo");
    EXPECT_GT(s.count, 0);
    EXPECT_EQ(s.count, int64_t(j.load().texts.size()));
}

TEST(SubtitleJob, OneOddWordIsLeftOutAndTheRestMakeSubtitles) {
    Job j;
    j.project();
    // The recogniser adds a word timed before 0 s and a word of a megabyte.
    j.t.sandbox.setEnv("FAKE_WHISPER_MODO", "raros");
    SubJob done = j.run({.source = "Todo", .lang = "es", .highlight = false, .track = ""});
    ASSERT_EQ(done.status, "done") << done.error;
    Project p = j.load();
    ASSERT_FALSE(p.texts.empty());
    std::vector<std::string> heard;
    for (const auto& t : p.texts) {
        EXPECT_GE(t.start, 0);
        for (const auto& w : t.words) heard.push_back(w.w);
    }
    // Both odd words are gone and the seven good ones remain in order, so a bad word costs the job
    // neither its result nor its neighbours.
    EXPECT_EQ(join(heard, " "), kFrase);
}
