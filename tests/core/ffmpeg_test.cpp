#include "core/ffmpeg.h"

#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <thread>

#include "base/filepath.h"
#include "base/files.h"
#include "base/gofmt.h"
#include "base/strings.h"
#include "core/ffmpeg_filtro.h"
#include "support/media.h"
#include "support/tempdir.h"

using namespace studio;

namespace {

FF realFF() {
    return FF{testFFmpeg(), testFFprobe()};
}

bool has(const std::vector<std::string>& v, const std::string& x) {
    return std::find(v.begin(), v.end(), x) != v.end();
}

// The value after option opt, or "" when absent.
std::string after(const std::vector<std::string>& v, const std::string& opt) {
    auto it = std::find(v.begin(), v.end(), opt);
    return it == v.end() || it + 1 == v.end() ? "" : *(it + 1);
}

// A filter graph for a video input of exactly n bytes (spaces before the filter).
std::string graphOf(size_t n) {
    std::string head = "[0:v]", body = "null[v]";
    return head + std::string(n - head.size() - body.size(), ' ') + body;
}

// Restores an environment variable when the test ends.
struct EnvGuard {
    std::string name;
    std::optional<std::string> old;
    explicit EnvGuard(std::string n) : name(std::move(n)) {
        if (const char* v = std::getenv(name.c_str())) old = v;
    }
    ~EnvGuard() {
        if (old) {
            setenv(name.c_str(), old->c_str(), 1);
        } else {
            unsetenv(name.c_str());
        }
    }
};

}  // namespace

TEST(FFmpeg, ProbeReadsTheFacts) {
    TempDir dir;
    FF ff = realFF();
    TestVideoOpts withSound;
    withSound.audio = true;
    std::string video = makeTestVideo(dir.path(), 2, 320, 240, withSound);
    ASSERT_FALSE(video.empty());

    auto mi = ff.Probe(Context::background(), video);
    ASSERT_TRUE(mi) << mi.error().text();
    EXPECT_NEAR(mi->duration, 2, 0.1);
    EXPECT_EQ(mi->width, 320);
    EXPECT_EQ(mi->height, 240);
    EXPECT_EQ(mi->fps, 25);
    EXPECT_TRUE(mi->hasVideo);
    EXPECT_TRUE(mi->hasAudio);
    EXPECT_EQ(mi->codec, "h264");

    // The display size of a turned copy: a quarter turn swaps, a half turn does not.
    struct Case {
        int degrees, w, h;
    } cases[] = {{90, 240, 320}, {180, 320, 240}, {270, 240, 320}};
    for (auto c : cases) {
        std::string rotated = makeRotatedCopy(video, dir.path(), c.degrees);
        ASSERT_FALSE(rotated.empty());
        auto r = ff.Probe(Context::background(), rotated);
        ASSERT_TRUE(r) << r.error().text();
        EXPECT_EQ(r->width, c.w) << c.degrees;
        EXPECT_EQ(r->height, c.h) << c.degrees;
    }

    // A cover picture is no video.
    std::string mp3 = makeMp3WithCover(dir.path(), 1.5);
    ASSERT_FALSE(mp3.empty());
    auto a = ff.Probe(Context::background(), mp3);
    ASSERT_TRUE(a) << a.error().text();
    EXPECT_FALSE(a->hasVideo);
    EXPECT_TRUE(a->hasAudio);
    EXPECT_EQ(a->width, 0);
    EXPECT_EQ(a->height, 0);
    EXPECT_NEAR(a->duration, 1.5, 0.1);
    EXPECT_EQ(*marshal(MediaInfo{a->duration, 0, 0, 0, false, true, ""}),
              Sprintf("{\"duration\":%s,\"hasVideo\":false,\"hasAudio\":true}", formatJsonNumber(a->duration)));

    // A still has no length.
    std::string png = makeTestPNG(dir.path(), 64, 48);
    auto p = ff.Probe(Context::background(), png);
    ASSERT_TRUE(p) << p.error().text();
    EXPECT_EQ(*marshal(*p),
              "{\"duration\":0,\"width\":64,\"height\":48,\"fps\":25,\"hasVideo\":true,\"hasAudio\":false,"
              "\"codec\":\"png\"}");
}

TEST(FFmpeg, ProbeFailures) {
    FF ff = realFF();
    auto missing = ff.Probe(Context::background(), "/no/existe.mp4");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().text(), "ffprobe: exit status 1: /no/existe.mp4: No such file or directory");

    FF half{ff.ffmpeg, ""};
    auto none = half.Probe(Context::background(), "x.mp4");
    ASSERT_FALSE(none);
    EXPECT_EQ(none.error().text(), kSinFFmpeg);

    // An answer that is not JSON is the decoder's error.
    TempDir dir;
    std::string fake = makeScript(dir.path(), "ffprobe", "echo 'esto no es json'");
    auto bad = FF{ff.ffmpeg, fake}.Probe(Context::background(), "x.mp4");
    ASSERT_FALSE(bad);
    EXPECT_TRUE(hasPrefix(bad.error().text(), "invalid character")) << bad.error().text();

    // Rotation from the tag and from side data (the last non-zero wins), a rate with no denominator,
    // and a container without a length taking the first stream's.
    std::string answer = R"({"format":{},"streams":[
        {"codec_type":"data","duration":"9"},
        {"codec_type":"video","codec_name":"hevc","width":1920,"height":1080,"avg_frame_rate":"0/0",
         "duration":"3.5","tags":{"rotate":"90"},"side_data_list":[{"rotation":-90},{"rotation":0}]},
        {"codec_type":"video","codec_name":"mjpeg","width":10,"height":10,"duration":"8"}]})";
    ASSERT_TRUE(writeFile(dir.join("respuesta.json"), answer));
    std::string fake2 = makeScript(dir.path(), "ffprobe2", "cat '" + dir.join("respuesta.json") + "'");
    auto mi = FF{ff.ffmpeg, fake2}.Probe(Context::background(), "telefono.mov");
    ASSERT_TRUE(mi) << mi.error().text();
    EXPECT_EQ(mi->width, 1080);
    EXPECT_EQ(mi->height, 1920);
    EXPECT_EQ(mi->fps, 0);
    EXPECT_EQ(mi->duration, 3.5);
    EXPECT_EQ(mi->codec, "hevc");
}

// Files whose content names other files: an HLS playlist and an ffconcat
// list, both under a video's name, each naming a video outside their folder.
TEST(FFmpeg, MediaThatNamesOtherFilesIsNeverFollowed) {
    TempDir dir;
    std::string outside = dir.join("fuera");
    std::string inside = dir.join("espacio");
    ASSERT_TRUE(mkdirAll(outside));
    ASSERT_TRUE(mkdirAll(inside));
    std::string secret = pathJoin(outside, "privado.ts");
    ASSERT_TRUE(runTestFFmpeg({"-f", "lavfi", "-i", "testsrc2=s=64x48:d=1", "-c:v", "mpeg2video", secret}));
    struct Case {
        std::string name, text, format;
    } cases[] = {
        {"hls.mp4", "#EXTM3U\n#EXT-X-TARGETDURATION:1\n#EXTINF:1,\nfile://" + secret + "\n#EXT-X-ENDLIST\n", "hls"},
        {"lista.mp4", "ffconcat version 1.0\nfile ../fuera/privado.ts\n", "concat"},
    };
    FF ff = realFF();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string path = pathJoin(inside, c.name);
        ASSERT_TRUE(writeFile(path, c.text));
        // Any opening of the outside video is seen here.
        int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        ASSERT_GE(watch, 0);
        ASSERT_GE(inotify_add_watch(watch, secret.c_str(), IN_OPEN), 0);

        auto info = ff.Probe(Context::background(), path);
        ASSERT_FALSE(info);
        EXPECT_EQ(info.error().text(),
                  Sprintf("%s no se puede usar: su contenido es de formato %s, no un video, audio o imagen que "
                          "Tolvane abra (las listas y los formatos que nombran otros archivos no se abren)",
                          c.name, c.format));
        EXPECT_FALSE(ff.Frame(Context::background(), path, 64, 0, dir.join("cuadro.jpg")));
        EXPECT_FALSE(fileExists(dir.join("cuadro.jpg")));
        EXPECT_FALSE(ff.RunProgressEspera(Context::background(), inside, {}, 1, {"-i", path, "-f", "null", "-"}, 0));

        char buf[4096];
        EXPECT_LT(::read(watch, buf, sizeof buf), 0) << "the outside video was opened";
        ::close(watch);
    }

    // The studio's own inputs of a format it names itself still work.
    EXPECT_TRUE(ff.run(Context::background(), ff.ffmpeg,
                       {"-v", "error", "-f", "lavfi", "-i", "color=s=16x16:d=0.04", "-f", "null", "-"}));
}

TEST(FFmpeg, FrameArgumentsAndOutput) {
    TempDir dir;
    TestVideoOpts slow;
    slow.fps = 5;
    std::string video = makeTestVideo(dir.path(), 13, 160, 120, slow);
    std::string png = makeTestPNG(dir.path(), 64, 48);
    ASSERT_FALSE(video.empty());
    std::string log = dir.join("args.log");
    FF ff = realFF();
    ff.ffmpeg = makeArgLogger(dir.path(), "ffmpeg", testFFmpeg(), log);

    std::string out = dir.join("cuadros/a/b/f.jpg");
    ASSERT_TRUE(ff.Frame(Context::background(), video, 120, 12.3456, out));
    EXPECT_TRUE(fileExists(out));
    ASSERT_TRUE(ff.Frame(Context::background(), video, 0, 0, dir.join("cero.jpg")));
    ASSERT_TRUE(ff.Frame(Context::background(), png, 32, 5, dir.join("imagen.jpg")));
    auto calls = readArgLog(log);
    ASSERT_EQ(calls.size(), 3u);
    // The input's limits, tested on their own, stand before its "-i".
    ASSERT_GE(calls[0].size(), 9u);
    EXPECT_EQ(calls[0][5], "-protocol_whitelist");
    calls[0].erase(calls[0].begin() + 5, calls[0].begin() + 9);
    EXPECT_EQ(calls[0], (std::vector<std::string>{"-v", "error", "-y", "-ss", "12.346", "-i", video, "-frames:v", "1",
                                                  "-vf", "scale=120:-2", "-q:v", "3", out}));
    EXPECT_FALSE(has(calls[1], "-ss"));
    EXPECT_EQ(after(calls[1], "-vf"), "scale='min(iw,1920)':-2");
    EXPECT_FALSE(has(calls[2], "-ss"));

    auto past = ff.Frame(Context::background(), video, 0, 30, dir.join("tarde.jpg"));
    ASSERT_FALSE(past);
    EXPECT_EQ(past.error().text(), "ffmpeg no produjo el fotograma (¿tiempo fuera del video?)");

    // Only ffmpeg found: stills still work.
    FF onlyFFmpeg{testFFmpeg(), ""};
    EXPECT_TRUE(onlyFFmpeg.Frame(Context::background(), video, 0, 1, dir.join("solo.jpg")));
    auto noTool = FF{}.Frame(Context::background(), video, 0, 1, dir.join("x.jpg"));
    EXPECT_EQ(noTool.error().text(), kSinFFmpeg);
}

TEST(FFmpeg, LongFilterGraphsGoThroughAFile) {
    std::string ffmpeg = testFFmpeg();
    // ffmpeg 5.1 knows only the script option; a tool that takes anything passes the test of the new form.
    EXPECT_EQ(formaFiltroArchivo(ffmpeg), "-filter_complex_script");
    EXPECT_EQ(formaFiltroArchivo("/bin/true"), "-/filter_complex");
    EXPECT_EQ(formaFiltroArchivo(ffmpeg), "-filter_complex_script");  // kept

    std::string longG = graphOf(kFiltroUmbral), shortG = graphOf(kFiltroUmbral - 1);
    {
        auto f = filtroPorArchivo(ffmpeg, {"-i", "x", "-filter_complex", shortG, "-map", "[v]"});
        EXPECT_EQ(f.args, (std::vector<std::string>{"-i", "x", "-filter_complex", shortG, "-map", "[v]"}));
        EXPECT_EQ(f.archivo, "");
    }
    std::string file;
    {
        // The first long one moves; a short one before it is skipped and a later long one stays.
        auto f = filtroPorArchivo(
            ffmpeg, {"-filter_complex", shortG, "-filter_complex", longG, "-filter_complex", longG, "-filter_complex"});
        file = f.archivo;
        ASSERT_FALSE(file.empty());
        EXPECT_EQ(f.args, (std::vector<std::string>{"-filter_complex", shortG, "-filter_complex_script", file,
                                                    "-filter_complex", longG, "-filter_complex"}));
        EXPECT_TRUE(hasPrefix(file, tempDir() + "/brenk-filtro-"));
        EXPECT_TRUE(hasSuffix(file, ".txt"));
        EXPECT_EQ(*readFile(file), longG);
    }
    EXPECT_FALSE(fileExists(file));  // removed once out of use

    // Through a real run: the graph goes by file, the file is gone afterwards; the shorter one stays inline.
    TempDir dir;
    std::string log = dir.join("args.log");
    FF ff{makeArgLogger(dir.path(), "ffmpeg", ffmpeg, log), testFFprobe()};
    for (const std::string& g : {longG, shortG}) {
        auto r = ff.run(Context::background(), ff.ffmpeg,
                        {"-v", "error", "-f", "lavfi", "-i", "color=s=16x16:d=0.04", "-filter_complex", g, "-map",
                         "[v]", "-frames:v", "1", "-f", "null", "-"});
        ASSERT_TRUE(r) << r.error().text();
    }
    auto calls = readArgLog(log);
    ASSERT_GE(calls.size(), 2u);
    auto longCall = calls[calls.size() - 2], shortCall = calls.back();
    std::string used = after(longCall, "-filter_complex_script");
    EXPECT_TRUE(hasPrefix(used, tempDir() + "/brenk-filtro-")) << used;
    EXPECT_FALSE(fileExists(used));
    EXPECT_FALSE(has(longCall, "-filter_complex"));
    EXPECT_EQ(after(shortCall, "-filter_complex"), shortG);
}

TEST(FFmpeg, AbilitiesOfThisFFmpeg) {
    auto c = capacidadesFF(testFFmpeg());
    EXPECT_EQ(c.filtroArchivo, "-filter_complex_script");
    EXPECT_FALSE(c.textAlign);  // 5.1's drawtext has no text_align
    EXPECT_TRUE(c.loudnormCanales);  // 5.1's resampler needs the layout named after loudnorm
    TempDir dir;
    std::string newer =
        makeScript(dir.path(), "ffmpeg", "echo '  text_align        <flags>      ..FV....... set text alignment'");
    EXPECT_TRUE(drawtextTieneTextAlign(newer));
    EXPECT_FALSE(drawtextTieneTextAlign(dir.join("no-existe")));
    EXPECT_FALSE(loudnormPideCanales(newer));  // a tool that takes the plain chain keeps it
    EXPECT_FALSE(loudnormPideCanales(dir.join("no-existe")));
}

TEST(FFmpeg, RunReportsTheToolAndItsLastLines) {
    FF ff = realFF();
    TempDir dir;
    std::string fake =
        makeScript(dir.path(), "ffprobe", "echo parcial; for i in 1 2 3 4 5 6 7 8; do echo linea $i >&2; done; exit 2");
    auto r = ff.run(Context::background(), fake, {});
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text(), "ffprobe: exit status 2: linea 3\nlinea 4\nlinea 5\nlinea 6\nlinea 7\nlinea 8");
    ASSERT_NE(r.error().as<FFSalida>(), nullptr);
    EXPECT_EQ(r.error().as<FFSalida>()->out, "parcial\n");
    EXPECT_EQ(ff.run(Context::background(), "", {}).error().text(), kSinFFmpeg);
}

TEST(FFmpeg, RunTopeKeepsRawOutputWithinItsBound) {
    FF ff = realFF();
    TempDir dir;
    // One second of a tone as raw samples: 96,000 bytes, line feeds and
    // carriage returns among them.
    std::vector<std::string> args = {"-v", "error", "-f", "lavfi", "-i", "sine=frequency=440:duration=1:sample_rate=48000",
                                     "-ac", "1", "-f", "s16le", "pipe:1"};
    auto whole = ff.run(Context::background(), ff.ffmpeg, args);
    ASSERT_TRUE(whole) << whole.error().text();
    ASSERT_EQ(whole->size(), 96000u);
    ASSERT_NE(whole->find('\n'), std::string::npos);
    auto exact = ff.runTope(Context::background(), ff.ffmpeg, args, 96000);
    ASSERT_TRUE(exact) << exact.error().text();
    EXPECT_EQ(*exact, *whole);
    auto over = ff.runTope(Context::background(), ff.ffmpeg, args, 95999);
    ASSERT_FALSE(over);
    EXPECT_TRUE(over.error().is(kSalidaDeMas)) << over.error().text();
    // An endless source is ended once it passes the bound.
    auto endless = ff.runTope(Context::background(), ff.ffmpeg,
                              {"-v", "error", "-f", "lavfi", "-i", "anoisesrc=sample_rate=48000", "-f", "s16le", "pipe:1"},
                              1 << 20);
    ASSERT_FALSE(endless);
    EXPECT_TRUE(endless.error().is(kSalidaDeMas));
    // A failure reads as run's.
    std::string fake = makeScript(dir.path(), "ffmpeg", "echo roto >&2; exit 3");
    auto failed = ff.runTope(Context::background(), fake, {}, 10);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().text(), "ffmpeg: exit status 3: roto");
}

TEST(FFmpeg, RunProgressEsperaReportsRisingProgress) {
    TempDir dir;
    FF ff = realFF();
    std::vector<double> seen;
    auto r = ff.RunProgressEspera(
        Context::background(), dir.path(), [&](double p) { seen.push_back(p); }, 3,
        {"-f", "lavfi", "-i", "testsrc2=s=160x120:r=25:d=3", "-c:v", "libx264", "-preset", "ultrafast", "salida.mp4"},
        0);
    ASSERT_TRUE(r) << r.error().text();
    EXPECT_TRUE(fileExists(dir.join("salida.mp4")));  // made in the working folder
    ASSERT_GE(seen.size(), 2u);
    EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
    EXPECT_GE(seen.front(), 0);
    EXPECT_EQ(seen.back(), 1);

    // No length known: no progress at all.
    int calls = 0;
    ASSERT_TRUE(ff.RunProgressEspera(
        Context::background(), dir.path(), [&](double) { ++calls; }, 0,
        {"-f", "lavfi", "-i", "testsrc2=s=64x48:d=0.5", "salida2.mp4"}, 0));
    EXPECT_EQ(calls, 0);
    EXPECT_TRUE(ff.RunProgressEspera(Context::background(), dir.path(), nullptr, 1,
                                     {"-f", "lavfi", "-i", "testsrc2=s=64x48:d=0.5", "salida3.mp4"}, 0));
}

TEST(FFmpeg, RunProgressEsperaClampsProgress) {
    TempDir dir;
    // ffmpeg starts some runs with negative times and may run past the expected length.
    std::string fake = makeScript(dir.path(), "ffmpeg",
                                  "echo out_time_us=-23220; echo out_time_ms=N/A; echo out_time_us=1000000; "
                                  "echo out_time_ms=9000000; echo progress=end");
    std::vector<double> seen;
    auto r = FF{fake, ""}.RunProgressEspera(
        Context::background(), "", [&](double p) { seen.push_back(p); }, 2, {}, 0);
    ASSERT_TRUE(r) << r.error().text();
    EXPECT_EQ(seen, (std::vector<double>{0, 0, 0.5, 1, 1}));
}

TEST(FFmpeg, RunProgressEsperaFailures) {
    TempDir dir;
    FF ff = realFF();
    setStallAllowance(0.4);
    setWatchdogTick(0.05);
    // A real ffmpeg that waits for an input that never comes.
    std::string fifo = dir.join("entrada.fifo");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    auto stalled = ff.RunProgressEspera(Context::background(), dir.path(), nullptr, 0, {"-i", fifo, "x.mp4"}, 0);
    ASSERT_FALSE(stalled);
    EXPECT_EQ(stalled.error().text(), "ffmpeg no avanzó en 0 minutos y se detuvo");
    // Lengths that are no finite number (a broken project) count as unknown,
    // for the watchdog and for its message alike.
    for (double length : {std::numeric_limits<double>::infinity(), std::nan(""), -5.0}) {
        SCOPED_TRACE(length);
        std::vector<double> seen;
        auto odd = ff.RunProgressEspera(
            Context::background(), dir.path(), [&](double f) { seen.push_back(f); }, length, {"-i", fifo, "x.mp4"},
            -std::numeric_limits<double>::infinity());
        ASSERT_FALSE(odd);
        EXPECT_EQ(odd.error().text(), "ffmpeg no avanzó en 0 minutos y se detuvo");
        EXPECT_TRUE(seen.empty());
    }

    setStallAllowance(300);
    auto [ctx, cancel] = withCancel(Context::background());
    std::thread later([cancel] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        cancel();
    });
    auto cancelled = ff.RunProgressEspera(ctx, dir.path(), nullptr, 0, {"-i", fifo, "x.mp4"}, 0);
    later.join();
    ASSERT_FALSE(cancelled);
    EXPECT_EQ(cancelled.error().text(), "render cancelado");
    EXPECT_TRUE(cancelled.error().is(kCanceled));

    auto failed = ff.RunProgressEspera(Context::background(), dir.path(), nullptr, 0, {"-i", "nada.mp4", "x.mp4"}, 0);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().text(), "ffmpeg falló: nada.mp4: No such file or directory");

    auto notStarted = FF{dir.join("no-existe"), ""}.RunProgressEspera(Context::background(), "", nullptr, 0, {}, 0);
    ASSERT_FALSE(notStarted);
    EXPECT_EQ(notStarted.error().text(), "fork/exec " + dir.join("no-existe") + ": no such file or directory");
    EXPECT_EQ(FF{}.RunProgressEspera(Context::background(), "", nullptr, 0, {}, 0).error().text(), kSinFFmpeg);
    setWatchdogTick(0);
}

// The ffmpeg that this process started and that is still running.
int runningFFmpeg() {
    for (int tries = 0; tries < 200; tries++) {
        for (const auto& e : std::filesystem::directory_iterator("/proc")) {
            int pid = std::atoi(e.path().filename().c_str());
            if (pid <= 0) continue;
            auto stat = readFile(e.path().string() + "/stat");
            if (!stat || !contains(*stat, "(ffmpeg)")) continue;
            auto fields = split(stat->substr(stat->rfind(')') + 2), " ");
            if (fields.size() > 1 && std::atoi(fields[1].c_str()) == ::getpid()) return pid;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return -1;
}

TEST(FFmpeg, RunProgressEsperaNamesWhatEndedIt) {
    TempDir dir;
    FF ff = realFF();
    std::string fifo = dir.join("entrada.fifo");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // An ffmpeg killed from outside, as the system does when memory runs
    // out, or ended by a crash.
    struct {
        int sig;
        std::string want;
    } cases[] = {{SIGKILL, "ffmpeg se detuvo: lo cerró el sistema (¿memoria agotada?)"},
                 {SIGSEGV, "ffmpeg se detuvo: señal SIGSEGV"}};
    for (const auto& c : cases) {
        std::thread killer([&] {
            int pid = runningFFmpeg();
            if (pid > 0) ::kill(pid, c.sig);
        });
        auto r = ff.RunProgressEspera(Context::background(), dir.path(), nullptr, 0, {"-i", fifo, "x.mp4"}, 0);
        killer.join();
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().text(), c.want);
    }

    // A failure gives ffmpeg's error lines, not its listing of the streams.
    auto failed = ff.RunProgressEspera(
        Context::background(), dir.path(), nullptr, 0,
        {"-f", "lavfi", "-i", "sine=d=1", "-filter_complex", "[0:a]loudnorm=I=-14:TP=-1.5:LRA=11,aresample=48000[a]",
         "-map", "[a]", "-c:a", "pcm_s16le", "x.wav"},
        0);
    ASSERT_FALSE(failed);
    std::string text = failed.error().text();
    EXPECT_TRUE(hasPrefix(text, "ffmpeg falló: [Parsed_aresample_1 @ ")) << text;
    EXPECT_TRUE(contains(text, "] Cannot select channel layout for the link between filters")) << text;
    EXPECT_TRUE(contains(text, "\nError while processing the decoded data for stream #0:0")) << text;
    for (std::string listing : {"Input #0", "Stream mapping", "Stream #0:0 (", "Press [q]", "[error]", "[fatal]"}) {
        EXPECT_FALSE(contains(text, listing)) << text;
    }
}

TEST(FFmpeg, UltimosErroresKeepsTheErrorLines) {
    struct {
        std::string err;
        size_t n;
        std::string want;
    } cases[] = {
        // Levels shown: the error lines only, without their level.
        {"[info] Input #0, lavfi, from 'sine=d=1':\n[info]   Stream #0:0: Audio: pcm_s16le\n"
         "[warning] algo raro\n[Parsed_x_1 @ 0x55] [error] no pude\n[error] tampoco\n[fatal] se acabó\n"
         "[info] Conversion failed!\n",
         8, "[Parsed_x_1 @ 0x55] no pude\ntampoco\nse acabó"},
        {"[error] uno\n[error] dos\n[error] tres\n", 2, "dos\ntres"},
        // No error line: what is above the information level.
        {"[info] Stream mapping:\n[warning] poco espacio\n[info] listo\n", 8, "poco espacio"},
        // No levels at all (an older tool, a script): the last lines as they are.
        {"linea 1\nlinea 2\r\n\nlinea 3\n", 2, "linea 2\nlinea 3"},
        {"", 8, ""},
    };
    for (const auto& c : cases) EXPECT_EQ(ultimosErrores(c.err, c.n), c.want) << c.err;
}

TEST(FFmpeg, ScenesFindsTheCut) {
    TempDir dir;
    FF ff = realFF();
    for (double t : {0.0, 1.0, -0.2}) {
        auto r = ff.Scenes(Context::background(), "x.mp4", 0, 0, t);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().text(), "el umbral va entre 0 y 1 (0.3 suele andar bien)");
    }
    std::string video = makeTwoShotVideo(dir.path(), 2, 320, 240);
    ASSERT_FALSE(video.empty());
    auto cuts = ff.Scenes(Context::background(), video, 0, 0, 0.3);
    ASSERT_TRUE(cuts) << cuts.error().text();
    ASSERT_EQ(cuts->size(), 1u);
    EXPECT_NEAR(cuts->at(0), 2, 0.05);

    // A span: times from its start; a span without the cut finds nothing.
    auto span = ff.Scenes(Context::background(), video, 1, 2, 0.3);
    ASSERT_TRUE(span) << span.error().text();
    ASSERT_EQ(span->size(), 1u);
    EXPECT_NEAR(span->at(0), 1, 0.05);
    auto none = ff.Scenes(Context::background(), video, 2.5, 1, 0.3);
    ASSERT_TRUE(none);
    EXPECT_TRUE(none->empty());

    auto bad = ff.Scenes(Context::background(), dir.join("nada.mp4"), 0, 0, 0.3);
    ASSERT_FALSE(bad);
    EXPECT_TRUE(hasPrefix(bad.error().text(), "ffmpeg: exit status 1: ")) << bad.error().text();
    EXPECT_EQ(FF{}.Scenes(Context::background(), video, 0, 0, 0.3).error().text(), kSinFFmpeg);
}

TEST(FFmpeg, ScenesHasATimeLimit) {
    TempDir dir;
    // An ffmpeg that never ends on its own.
    std::string fake = makeScript(dir.path(), "ffmpeg", "exec sleep 60");
    setScenesAllowance(0.3);
    auto r = FF{fake, ""}.Scenes(Context::background(), "x.mp4", 0, 0.2, 0.3);
    setScenesAllowance(600);
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().is(kDeadlineExceeded)) << r.error().text();
}

TEST(FFmpeg, RunProgressEsperaKeepsOnlyTheEndOfItsErrors) {
    ErrTail t(3, 5);
    for (int i = 0; i < 100000; i++) t.add(Sprintf("línea %d", i));
    t.add("corta");
    EXPECT_EQ(t.text(), "líne\nlíne\ncorta");
    // Error lines that scrolled out stay, the last few of them, before the rest.
    ErrTail e(2);
    e.add("[error] primero");
    e.add("[error] segundo");
    for (int i = 0; i < 1000; i++) e.add("[info] nada");
    EXPECT_EQ(e.text(), "[error] primero\n[error] segundo\n[info] nada\n[info] nada");

    // A run that writes a great deal to its standard error and fails shows its last lines.
    TempDir dir;
    std::string fake = makeScript(dir.path(), "ffmpeg",
                                  "i=0; while [ $i -lt 20000 ]; do echo \"ruido $i\" >&2; i=$((i+1)); done; "
                                  "echo 'el final' >&2; exit 1");
    auto r = FF{fake, ""}.RunProgressEspera(Context::background(), "", nullptr, 0, {}, 0);
    ASSERT_FALSE(r);
    EXPECT_TRUE(hasPrefix(r.error().text(), "ffmpeg falló: ruido 19993\n")) << r.error().text();
    EXPECT_TRUE(hasSuffix(r.error().text(), "ruido 19999\nel final")) << r.error().text();
}

TEST(FFmpeg, FindFFLooksInOrder) {
    TempDir dir;
    auto tool = [&](const std::string& folder, const std::string& name) {
        std::filesystem::create_directories(folder);
        return makeScript(folder, name, "exit 0");
    };
    std::string env = dir.join("env"), exe = dir.join("prog");
    tool(env, "ffmpeg");  // no ffprobe here
    std::string a = tool(exe + "/ffmpeg/bin", "ffmpeg"), b = tool(exe + "/ffmpeg/bin", "ffprobe");
    tool(exe + "/ffmpeg", "ffmpeg");
    tool(exe + "/ffmpeg", "ffprobe");
    FF got = findFFEn(env, exe);
    EXPECT_EQ(got.ffmpeg, a);
    EXPECT_EQ(got.ffprobe, b);
    tool(env, "ffprobe");
    EXPECT_EQ(findFFEn(env, exe).ffmpeg, env + "/ffmpeg");

    // Nothing beside the program: each tool from the search path alone.
    EnvGuard path("PATH");
    std::string bin = dir.join("bin");
    std::filesystem::create_directories(bin);
    std::filesystem::create_symlink(testFFmpeg(), bin + "/ffmpeg");
    setenv("PATH", bin.c_str(), 1);
    FF half = findFFEn("", dir.join("vacia"));
    EXPECT_EQ(half.ffmpeg, bin + "/ffmpeg");
    EXPECT_EQ(half.ffprobe, "");
    EXPECT_EQ(half.Probe(Context::background(), "x.mp4").error().text(), kSinFFmpeg);

    // The environment folder wins over the search path.
    EnvGuard dirVar("BRENK_FFMPEG_DIR");
    setenv("BRENK_FFMPEG_DIR", env.c_str(), 1);
    EXPECT_EQ(FindFF().ffprobe, env + "/ffprobe");
    unsetenv("BRENK_FFMPEG_DIR");
    EXPECT_EQ(FindFF().ffmpeg, bin + "/ffmpeg");
    EXPECT_EQ(*marshal(FF{"/a/ffmpeg", ""}), "{\"ffmpeg\":\"/a/ffmpeg\",\"ffprobe\":\"\"}");
}
