// Link downloads and the yt-dlp tool, with fake yt-dlp scripts written at
// test time, downloads of the tool from a fake server on loopback, and one
// real download by Debian's yt-dlp of a video served on loopback.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

#include "base/digest.h"
#include "base/filepath.h"
#include "base/files.h"
#include "base/strings.h"
#include "core/reparaciones.h"
#include "core/sistema.h"
#include "descargas/downloader.h"
#include "descargas/ytdlp.h"
#include "platform/process.h"
#include "support/fake_server.h"
#include "support/media.h"
#include "support/procs.h"
#include "support/tempapp.h"

using namespace studio;
using namespace studio::testing;

namespace {

// The part every fake shares: the version, the metadata, the folder of the
// run in $dir, and the arguments of the last run in args.txt beside it.
std::string fakeYtdlp(const std::string& dir, const std::string& name, const std::string& download,
                      const std::string& metadata = "{}") {
    // The script exits with 2 unless --ignore-config comes first. It answers --version before
    // writing args.txt, so a version check does not overwrite the arguments recorded for a real
    // run. With -J it prints the metadata and stops; otherwise it takes the word after -P as $dir
    // and goes on to the download part.
    std::string body = R"(
[ "$1" = "--ignore-config" ] || { echo "ERROR: sin --ignore-config" >&2; exit 2; }
shift
if [ "$1" = "--version" ]; then echo "2026.12.06"; exit 0; fi
printf '%s\n' "$@" > "$(dirname "$0")/args.txt"
if [ "$1" = "-J" ]; then cat <<'JSON'
)" + metadata + R"(
JSON
exit 0; fi
dir=""; prev=""
for a in "$@"; do [ "$prev" = "-P" ] && dir="$a"; prev="$a"; done
)" + download;
    return makeScript(dir, name, body);
}

// Imitates a video with separate sound: progress runs from 0 to 100 twice, once per stream. The
// BRENKFILE line then announces the finished file, which has to exist by that time.
const std::string kClip = R"(
echo "BRENK   0.0%|1.00MiB/s|00:05"
echo "BRENK 100.0%|2.00MiB/s|00:00"
echo "BRENK   0.0%|1.00MiB/s|00:02"
echo "BRENK 100.0%|3.00MiB/s|00:00"
cp "$TOLVANE_CLIP" "$dir/Clip [abc].mp4"
echo "BRENKFILE $dir/Clip [abc].mp4"
)";

// Every change of every record, for waiting on the end of a download.
struct Vigia {
    // Guards pasos, which the downloader's callback fills while the test's thread reads it.
    std::mutex mu;
    std::condition_variable cv;
    std::map<std::string, std::vector<Download>> pasos;
    // Takes the downloader's change callback for itself, replacing one set before. It stores
    // copies of the records, so the history stays as it was reported.
    explicit Vigia(Downloader& d) {
        d.alCambiar = [this](const Download& x) {
            std::lock_guard lk(mu);
            pasos[x.id].push_back(x);
            cv.notify_all();
        };
    }
    // Waits for the last recorded state to be something other than "running". As it looks at the
    // history, a download that ended before the call returns at once. After 60 seconds it gives
    // back whatever came last, or an empty record if nothing did, and the caller's checks fail on
    // that.
    Download fin(const std::string& id) {
        std::unique_lock lk(mu);
        cv.wait_for(lk, std::chrono::seconds(60), [&] {
            auto& v = pasos[id];
            return !v.empty() && v.back().status != "running";
        });
        auto& v = pasos[id];
        return v.empty() ? Download{} : v.back();
    }
    // Starts from 0 and drops repeats in a row, so the result does not depend on how many times
    // the same progress was reported.
    std::vector<double> progreso(const std::string& id) {
        std::lock_guard lk(mu);
        std::vector<double> out{0};
        for (const auto& d : pasos[id])
            if (d.progress != out.back()) out.push_back(d.progress);
        return out;
    }
};

// Runs the app's own downloader against fake scripts. The app has to stay the first member,
// because the folder, the downloader, the watcher and the clip are all built from it in order.
struct Descargas : ::testing::Test {
    TempApp app{"gui"};
    std::string bin = app.dir + "/bin";
    Downloader& dl = *app->Downloads;
    Vigia vigia{dl};
    // The video a fake serves: only what ffprobe reads as a video or a sound is kept.
    std::string clip = makeTestVideo(app.dir, 0.4, 64, 48, {.fps = 5, .audio = true});
    Descargas() {
        EXPECT_TRUE(mkdirAll(bin));
        // The scripts copy the clip from this variable, so their text need not carry its path.
        app.sandbox.setEnv("TOLVANE_CLIP", clip);
    }
    int scripts = 0;
    // A new script each time: a running one is never overwritten.
    void usar(const std::string& download, const std::string& metadata = "{}") {
        app.sandbox.setEnv("BRENK_YTDLP", fakeYtdlp(bin, "yt-dlp-" + std::to_string(++scripts), download, metadata));
    }
    // Starts a download and waits for its end, filling in a link when the test gives none. A
    // refused start is recorded as a failure and yields an empty record, so tests of a refusal
    // call Start directly.
    Download bajar(DownloadInput in) {
        if (in.url.empty()) in.url = "https://videos.example/v/abc";
        auto d = dl.Start(in);
        EXPECT_TRUE(d) << (d ? "" : d.error().text());
        return d ? vigia.fin(d->id) : Download{};
    }
    std::string ws(const std::string& rel) { return pathJoin(app->WS.Root, rel); }
};

}  // namespace

TEST_F(Descargas, VideoWithSoundReportsBothStreamsAndArrives) {
    usar(kClip);
    Download d = bajar({});
    EXPECT_EQ(d.status, "done") << d.error;
    EXPECT_EQ(d.mode, "av");
    EXPECT_EQ(d.quality, "max");
    EXPECT_EQ(d.format, "mp4");
    EXPECT_EQ(d.stage, "");
    EXPECT_EQ(d.output, "Videos importados/Clip [abc].mp4");
    EXPECT_EQ(d.title, "Clip [abc]");
    // The first stream fills the bar up to 0.5 and the second up to 0.97; the second one's 0% adds
    // no new value. The last step to 1 comes when the record is done.
    EXPECT_EQ(vigia.progreso(d.id), (std::vector<double>{0, 0.5, 0.97, 1}));
    // The two fallbacks differ on purpose: if both reads failed, equal defaults would make the
    // comparison pass.
    EXPECT_EQ(readFile(ws(d.output)).value_or("<ninguno>"), readFile(clip).value_or(""));
    // The run's folder goes once the record has ended, and yt-dlp heard the studio's arguments.
    EXPECT_TRUE(waitUntil([&] { return !dirExists(ws(".brenk/tmp/descarga-" + d.id)); }, 30));
    auto args = split(trimSpace(readFile(bin + "/args.txt").value_or("")), "\n");
    ASSERT_GE(args.size(), 2u);
    // The "--" ends the options, so yt-dlp takes what follows as a link even if it begins with a
    // hyphen.
    EXPECT_EQ(args[args.size() - 2], "--");
    EXPECT_EQ(args.back(), "https://videos.example/v/abc");
    EXPECT_NE(std::find(args.begin(), args.end(), "codec:h264,ext:mp4:m4a"), args.end());
    EXPECT_NE(std::find(args.begin(), args.end(), ws(".brenk/tmp/descarga-" + d.id)), args.end());
}

TEST_F(Descargas, VideoAloneArrivesWithoutSoundUnderAFreeName) {
    usar(kClip);
    Download a = bajar({.mode = "video", .quality = "720"});
    Download b = bajar({.mode = "video"});
    EXPECT_EQ(a.output, "Videos importados/Clip [abc] (sin sonido).mp4") << a.error;
    // The second run finds the first one's name taken and gets the next number, after the mark for
    // missing sound.
    EXPECT_EQ(b.output, "Videos importados/Clip [abc] (sin sonido) (2).mp4") << b.error;
    EXPECT_EQ(vigia.progreso(a.id).back(), 1);
    Download audio = bajar({.mode = "audio", .title = "  Mi tema  "});
    EXPECT_EQ(audio.format, "mp3");
    EXPECT_EQ(audio.title, "Mi tema");
    // The fake writes an mp4 whatever it is asked for. The stored name keeps the extension of the
    // file that arrived, not the mp3 of the record, and the title given by the caller does not
    // rename it.
    EXPECT_EQ(audio.output, "Audios/Clip [abc].mp4") << audio.error;
}

TEST_F(Descargas, AFileFinishedOnAnotherFileSystemIsCopiedInWhole) {
    // The runs' folder on the memory file system, the work folder on disk: the
    // finished file cannot be renamed into place.
    struct Otro {
        std::string path = "/dev/shm/tolvane-descargas-" + randHex(8);
        ~Otro() { removeTree(path); }
    } otro;
    auto dev = [](const std::string& p) { return statStamp(p).value_or(FileStamp{}).dev; };
    // A rename fails between file systems, so the test means something only when the two device
    // numbers differ.
    if (!mkdirAll(otro.path, 0755) || dev(otro.path) == dev(app->WS.Root))
        GTEST_SKIP() << "no second file system here";
    // The app's own folder has to go first, since symlink fails when the name is already taken.
    removeTree(ws(".brenk/tmp"));
    ASSERT_TRUE(mkdirAll(ws(".brenk"), 0755));
    ASSERT_EQ(::symlink(otro.path.c_str(), ws(".brenk/tmp").c_str()), 0);
    usar(kClip);
    Download d = bajar({});
    EXPECT_EQ(d.status, "done") << d.error;
    EXPECT_EQ(d.output, "Videos importados/Clip [abc].mp4");
    EXPECT_EQ(readFile(ws(d.output)).value_or("<ninguno>"), readFile(clip).value_or(""));
    // Only the file is there: no partial copy beside it.
    std::vector<std::string> names;
    for (const auto& e : readDir(ws("Videos importados")).value_or(std::vector<DirEntry>{})) names.push_back(e.name);
    EXPECT_EQ(names, (std::vector<std::string>{"Clip [abc].mp4"}));
    EXPECT_TRUE(waitUntil([&] { return !dirExists(otro.path + "/descarga-" + d.id); }, 30));
}

TEST_F(Descargas, ThreeAtOnceAndEndedRecordsMakeRoom) {
    // A link whose last part begins with "g" waits for a file of that name.
    std::string gates = app.dir + "/puertas";
    ASSERT_TRUE(mkdirAll(gates));
    usar("for seg in \"$@\"; do :; done; seg=\"${seg##*/}\"\ncase \"$seg\" in g*) while [ ! -e '" + gates +
         "'/\"$seg\" ]; do sleep 0.05; done;; esac\n" + kClip);
    auto abrir = [&](const std::string& g) { ASSERT_TRUE(writeFile(gates + "/" + g, "")); };
    std::vector<std::string> ids;
    for (const char* g : {"g1", "g2", "g3"}) {
        auto d = dl.Start({.url = std::string("https://videos.example/") + g});
        ASSERT_TRUE(d) << d.error().text();
        ids.push_back(d->id);
    }
    // Each of the three waits at its closed gate, so all the places are sure to be taken when this
    // one asks.
    auto cuarta = dl.Start({.url = "https://videos.example/4"});
    ASSERT_FALSE(cuarta);
    EXPECT_EQ(cuarta.error().text(), "ya hay tres descargas en curso; espera a que termine una");
    // Clearing keeps the running ones; cancelling an unknown one changes nothing.
    dl.Clear();
    dl.Cancel("000000000000");
    EXPECT_EQ(dl.List().size(), 3u);
    // The gate g1 is not opened anywhere in the test, so this download can end only by being
    // cancelled. Its record carries no error text.
    dl.Cancel(ids[0]);
    EXPECT_EQ(vigia.fin(ids[0]).status, "canceled");
    EXPECT_EQ(vigia.fin(ids[0]).error, "");
    abrir("g2");
    EXPECT_EQ(vigia.fin(ids[1]).status, "done");
    // 25 more finish while one still runs: only ended records leave the list.
    for (int i = 0; i < 25; i++) EXPECT_EQ(bajar({}).status, "done");
    auto lista = dl.List();
    EXPECT_EQ(lista.size(), 20u);
    bool sigue = false;
    for (const auto& d : lista) sigue |= d.id == ids[2] && d.status == "running";
    EXPECT_TRUE(sigue);
    EXPECT_EQ(lista.front().status, "done");  // newest first
    abrir("g3");
    EXPECT_EQ(vigia.fin(ids[2]).status, "done");
    EXPECT_EQ(dl.List().size(), 20u);
}

TEST_F(Descargas, ResultOutsideTheRunsFolderIsRefused) {
    std::string fuera = app.dir + "/mio.mp4";
    ASSERT_TRUE(writeFile(fuera, "no se toca"));
    // Announces the file twice: first by its plain absolute path, then by a path that begins with
    // the run's folder and climbs out through "..". The second would pass a check that compared
    // only the beginning of the text.
    usar("echo \"BRENKFILE " + fuera + "\"\necho \"BRENKFILE $dir/../../../" + pathBase(app.dir) + "/mio.mp4\"\n");
    Download d = bajar({});
    EXPECT_EQ(d.status, "error");
    EXPECT_EQ(d.error, "yt-dlp terminó pero no encuentro el archivo descargado");
    // Refusing the result must also leave the file alone, neither moved nor deleted.
    EXPECT_EQ(readFile(fuera).value_or(""), "no se toca");
    // Without an announcement the last finished file of the folder is taken.
    usar("cp \"$TOLVANE_CLIP\" \"$dir/b.mp4\"; printf z > \"$dir/z.mp4.part\"; printf y > \"$dir/y.ytdl\"\n");
    // Both leftovers sort after b.mp4, so taking the last name alone would pick one of them. Files
    // ending in .part or .ytdl are passed over as unfinished.
    EXPECT_EQ(bajar({}).output, "Videos importados/b.mp4");
}

TEST_F(Descargas, FailuresOfTheRun) {
    usar("echo 'ERROR: [youtube] abc: Sign in to confirm you’re not a bot' >&2; exit 1\n");
    Download d = bajar({});
    EXPECT_EQ(d.status, "error");
    EXPECT_EQ(d.error,
              "El sitio pide iniciar sesión para ese video. En «Usar la sesión de» elige el navegador donde "
              "tienes la cuenta abierta e intenta otra vez.");
    app.sandbox.setEnv("BRENK_YTDLP", app.dir + "/no-existe");
    // A path named by the variable is not tried until the run, so Start succeeds and the failure
    // lands in the record. Below, with no yt-dlp to be found, Start itself refuses and makes no
    // record to wait for.
    EXPECT_TRUE(hasPrefix(bajar({}).error, "no pude abrir yt-dlp: "));
    app.sandbox.setEnv("BRENK_YTDLP", std::nullopt);
    app.sandbox.setEnv("BRENK_YTDLP_DIR", app.dir + "/vacia");
    // Nor a yt-dlp of the system on the search path.
    app.sandbox.setEnv("PATH", app.dir + "/vacia");
    auto sin = dl.Start({.url = "https://videos.example/x"});
    ASSERT_FALSE(sin);
    EXPECT_EQ(sin.error().text(), "falta yt-dlp: instálalo desde «Tu equipo» (Descargar de redes)");
}

TEST_F(Descargas, InfoReadsTheLinksMetadata) {
    // The blank uploader makes the channel serve instead. Heights come from the shorter side, so
    // the upright 1080x1920 counts as 1080. The 1916x1076 one is rounded to 1080 and merges with
    // it, and the entry without video is left out.
    usar("", R"({"title":"Una toma","uploader":" ","channel":"Canal","extractor_key":"Youtube","duration":12.5,
        "formats":[{"vcodec":"none","height":0},{"vcodec":"avc1","width":1080,"height":1920},
                   {"vcodec":"vp9","width":1916,"height":1076},{"vcodec":"avc1","width":640,"height":360}]})");
    auto info = dl.Info(Context::background(), " https://videos.example/v ", "Chromium");
    ASSERT_TRUE(info) << info.error().text();
    EXPECT_EQ(info->title, "Una toma");
    EXPECT_EQ(info->uploader, "Canal");
    EXPECT_EQ(info->site, "Youtube");
    EXPECT_EQ(info->duration, 12.5);
    EXPECT_TRUE(info->hasVideo);
    EXPECT_EQ(info->heights, (std::vector<int>{1080, 360}));
    auto args = split(trimSpace(readFile(bin + "/args.txt").value_or("")), "\n");
    // The link arrives trimmed and the browser's name in lower case. The --ignore-config that
    // opens each call is absent because the fake shifts it away before writing the list.
    EXPECT_EQ(args, (std::vector<std::string>{"-J", "--no-playlist", "--skip-download", "--no-warnings", "--no-colors",
                                              "--cookies-from-browser", "chromium", "--", "https://videos.example/v"}));

    auto audio = linkInfoDe(R"({"title":"Tema","vcodec":"none","height":0,"formats":[]})");
    ASSERT_TRUE(audio);
    EXPECT_FALSE(audio->hasVideo);
    EXPECT_TRUE(audio->heights.empty());
    // An empty list of heights is still written as [], while the empty uploader and site and a
    // false live mark are left out.
    EXPECT_EQ(marshal(*audio).value_or(""), R"({"title":"Tema","duration":0,"heights":[],"hasVideo":false})");
    auto suelto = linkInfoDe(R"({"title":"T","height":1075,"is_live":true})");
    ASSERT_TRUE(suelto);
    // With no formats listed, the height at the top level serves, rounded in the same way from
    // 1075 to 1080.
    EXPECT_EQ(suelto->heights, (std::vector<int>{1080}));
    EXPECT_TRUE(suelto->isLive);
    EXPECT_EQ(linkInfoDe("no es json").error().text(),
              "yt-dlp respondió algo que no entiendo; actualízalo desde la Biblioteca");
}

TEST(DescargasReglas, LinksBrowsersAndFormats) {
    const std::vector<std::pair<std::string, std::string>> enlaces{
        {"ftp://x", "pega un enlace que empiece con https://"},
        {"HTTPS://x", "pega un enlace que empiece con https://"},
        {"https://a b", "el enlace no es válido"},
        {"https://x/" + std::string(2000, 'a'), "el enlace no es válido"},
    };
    for (const auto& [url, msg] : enlaces) EXPECT_EQ(cleanURL(url).error().text(), msg) << url;
    // Choosing no browser is a valid answer with no arguments, unlike an unknown name, which is an
    // error.
    EXPECT_EQ(browserFlag("  Ninguno ").value(), std::vector<std::string>{});
    EXPECT_EQ(browserFlag("Firefox").value(), (std::vector<std::string>{"--cookies-from-browser", "firefox"}));
    EXPECT_EQ(browserFlag("safari").error().text(), "navegador: edge, chrome, firefox, brave, opera o vivaldi");

    // The last field holds either the arguments joined by spaces or the text of the error, so one
    // table covers both.
    struct Caso {
        std::string mode, quality, format, joined;
    };
    // Empty fields take the defaults: av, max, and mp4 or mp3. A plain mkv asks for no sorting, as
    // it takes the best streams as they are. Video alone still needs -an, because bv* may pick a
    // format that carries sound. For audio a valid quality has no effect, yet an invalid one is
    // still refused.
    const std::vector<Caso> casos{
        {"", "", "", "-f bv*+ba/b -S codec:h264,ext:mp4:m4a --merge-output-format mp4"},
        {"av", "720", "mp4", "-f bv*+ba/b -S res:720,codec:h264,ext:mp4:m4a --merge-output-format mp4"},
        {"av", "max", "mkv", "-f bv*+ba/b --merge-output-format mkv"},
        {"av", "1080", "mkv", "-f bv*+ba/b -S res:1080 --merge-output-format mkv"},
        {"av", "", "webm", "-f bv*+ba/b -S ext:webm:webm --merge-output-format webm"},
        {"video", "", "", "-f bv*/b -S codec:h264,ext:mp4 --remux-video mp4 --postprocessor-args VideoRemuxer:-an"},
        {"video", "480", "webm", "-f bv*/b -S res:480 --remux-video webm --postprocessor-args VideoRemuxer:-an"},
        {"audio", "", "", "-f ba/b -x --audio-format mp3 --audio-quality 0"},
        {"audio", "2160", "opus", "-f ba/b -x --audio-format opus --audio-quality 0"},
        {"audio", "4k", "mp3", "calidad: max, 2160, 1440, 1080, 720, 480 o 360"},
        {"av", "4k", "", "calidad: max, 2160, 1440, 1080, 720, 480 o 360"},
        {"av", "", "avi", "formato de video: mp4, mkv o webm"},
        {"video", "", "mp3", "formato de video: mp4, mkv o webm"},
        {"audio", "", "flac", "formato de audio: mp3, m4a, wav u opus"},
        {"todo", "", "", "qué bajar: av (video con sonido), video (sin sonido) o audio"},
    };
    for (const auto& c : casos) {
        auto a = ytdlpArgs(c.mode, c.quality, c.format);
        EXPECT_EQ(a ? join(*a, " ") : a.error().text(), c.joined) << c.mode << "/" << c.quality << "/" << c.format;
    }
}

TEST(DescargasReglas, YtdlpErrorsInOneSentence) {
    const std::vector<std::pair<std::string, std::string>> casos{
        {"WARNING: x\nERROR: Unsupported URL: https://a\n", "Ese enlace no es de un sitio que yt-dlp sepa bajar."},
        {"ERROR: [x] Requested format is not available",
         "No hay una versión con esa calidad o formato. Prueba con «La mejor» o con MKV."},
        {"ERROR: HTTP Error 403: Forbidden", "El sitio rechazó la descarga. Actualiza yt-dlp e intenta otra vez."},
        {"ERROR: first\nERROR: Video unavailable", "Ese video ya no está disponible o el enlace está incompleto."},
        {"ERROR: Postprocessing: ffprobe and ffmpeg are missing",
         "yt-dlp necesita ffmpeg para unir el video y el sonido; revisa «Tu equipo»."},
        {"ERROR: algo raro", "yt-dlp: algo raro"},
        {"ERROR: " + std::string(230, 'x'), "yt-dlp: " + std::string(220, 'x') + "…"},
        {"Traceback\n  boom  \n", "yt-dlp falló: boom"},
        {"", "yt-dlp falló sin decir por qué"},
        {std::string(205, 'y'), "yt-dlp falló: " + std::string(200, 'y') + "…"},
    };
    // Known phrases get a sentence of their own, also when they stand on a later ERROR line. Other
    // ERROR text is cut at 220 characters; output with no such line gives its last line that is
    // not blank, cut at 200.
    for (const auto& [out, want] : casos) EXPECT_EQ(ytdlpError(out), want) << out;
}

// The row of the system check and the managed copy.
struct Herramienta : ::testing::Test {
    TempApp app{"gui"};
    std::string dir = app.dir + "/yt";
    // Points the managed copy at a folder of this test, so one installed on the machine plays no
    // part.
    Herramienta() { app.sandbox.setEnv("BRENK_YTDLP_DIR", dir); }
    // Builds the row in two steps, as the check fills in the status and attachFixes adds the
    // repair. Each call looks again, so a test can change the disk or the variables and ask once
    // more.
    CheckItem fila() {
        std::vector<CheckItem> rows{ytdlpCheck(Context::background())};
        app->Fixes->attachFixes(rows);
        return rows[0];
    }
};

TEST_F(Herramienta, RowOfADevelopmentCopyAndOfNone) {
    // No reviewed release is pinned for this system: with no yt-dlp on the
    // search path (nor apt-get to install one) the row says which one serves
    // and offers no download, as there is none to get.
    std::string path = app.dir + "/sin-ytdlp";
    app.sandbox.setEnv("PATH", path);
    const std::string sinFijada =
        "No hay una versión revisada de yt-dlp para este sistema: Tolvane usa el yt-dlp del sistema (el paquete "
        "yt-dlp de Debian, en el camino de búsqueda) o la copia que nombre la variable BRENK_YTDLP.";
    CheckItem nada = fila();
    EXPECT_EQ(nada.Status, "missing");
    EXPECT_EQ(nada.Detail, "No está instalado.");
    EXPECT_EQ(nada.Help, sinFijada);
    ASSERT_TRUE(nada.Fix);
    EXPECT_EQ(nada.Fix->ID + "/" + nada.Fix->Kind + "/" + nada.Fix->Label, "ytdlp/url/Descargar yt-dlp");
    ASSERT_TRUE(mkdirAll(dir, 0755));
    ASSERT_TRUE(writeFile(ytdlpOwnPath(), "#!/bin/sh\necho 2026.12.06\n", 0755));
    CheckItem ajena = fila();
    EXPECT_EQ(ajena.Status, "warn");
    // The script prints the expected version, but that is not enough: without a pinned digest the
    // copy cannot be verified and the row stays at a warning.
    EXPECT_EQ(ajena.Detail, "La copia instalada no es la versión revisada (2026.12.06).");
    EXPECT_EQ(ajena.Help, sinFijada);
    EXPECT_EQ(ajena.Fix->Kind, "url");

    // A yt-dlp on the search path is the system's own and serves, before a
    // managed copy that nothing reviewed can verify; the row says which.
    ASSERT_TRUE(mkdirAll(path));
    std::string sistema = fakeYtdlp(path, "yt-dlp", "");
    EXPECT_EQ(YtdlpBin(), sistema);
    CheckItem delSistema = fila();
    EXPECT_EQ(delSistema.Status, "ok");
    EXPECT_EQ(delSistema.Detail, "2026.12.06 · " + sistema);
    EXPECT_EQ(delSistema.Help, "Es el yt-dlp del sistema. Tolvane guarda lo que baja solo si es un video o un sonido.");
    EXPECT_FALSE(delSistema.Fix);
    EXPECT_EQ(app->Downloads->Update(Context::background()).value_or(""),
              "Tolvane usa el yt-dlp del sistema (" + sistema + "): se actualiza con los paquetes del sistema.");
    // Both copies have to go, or the next row would find one of them and not report it missing.
    ASSERT_EQ(std::remove(sistema.c_str()), 0);
    ASSERT_EQ(std::remove(ytdlpOwnPath().c_str()), 0);

    // With the digest of a reviewed copy named, the row offers its download.
    app.sandbox.setEnv("BRENK_YTDLP_SHA256", std::string(64, 'a'));
    CheckItem sin = fila();
    EXPECT_EQ(sin.Status, "missing");
    EXPECT_TRUE(hasSuffix(sin.Help, "Pesa unos 23 MB."));
    ASSERT_TRUE(sin.Fix);
    EXPECT_EQ(sin.Fix->Label, "Descargar yt-dlp");
    EXPECT_EQ(sin.Fix->Kind, "download");
    // The text is compared at its beginning and its end, leaving the source of the download
    // between them open.
    EXPECT_TRUE(hasPrefix(sin.Fix->Confirm, "Brenk descargará yt-dlp 2026.12.06 (unos 23 MB) de ")) << sin.Fix->Confirm;
    EXPECT_TRUE(hasSuffix(sin.Fix->Confirm,
                          ", comprobará que sea la versión revisada y lo guardará en " + dir +
                              ". Es un programa libre que baja videos de YouTube, Instagram, TikTok y otros sitios."))
        << sin.Fix->Confirm;

    std::string fake = fakeYtdlp(app.dir, "yt-dlp-dev", "");
    app.sandbox.setEnv("BRENK_YTDLP", fake);
    CheckItem ok = fila();
    // The digest set above is still in place and does not match this script. A copy named by
    // BRENK_YTDLP is used without being compared with it.
    EXPECT_EQ(ok.Status, "ok");
    EXPECT_EQ(ok.Detail, "2026.12.06 · " + fake);
    EXPECT_FALSE(ok.Fix);

    app.sandbox.setEnv("BRENK_YTDLP", makeScript(app.dir, "roto", "echo '" + std::string(300, 'e') + "' >&2; exit 3"));
    CheckItem roto = fila();
    EXPECT_EQ(roto.Status, "warn");
    // The row gives the exit status and then what the script wrote, cut from 300 characters to
    // 240.
    EXPECT_EQ(roto.Detail, "No se pudo iniciar yt-dlp. exit status 3 · " + std::string(240, 'e') + "…");
    ASSERT_TRUE(roto.Fix);
    EXPECT_EQ(roto.Fix->Label, "Descargar yt-dlp otra vez");
}

TEST_F(Descargas, TheSystemsYtdlpOnTheSearchPathServesWithTheSameChecks) {
    // Debian's yt-dlp as setup installs it: found on the search path, with
    // no variable naming it and no managed copy.
    std::string sistema = app.dir + "/sistema";
    ASSERT_TRUE(mkdirAll(sistema));
    // The loop leaves url holding the last argument. A link ending in "falso" writes plain text
    // under an mp4 name; others copy the real clip.
    std::string ytdlp = fakeYtdlp(sistema, "yt-dlp", R"(
for url in "$@"; do :; done
case "${url##*/}" in
  falso) printf 'esto no es un video' > "$dir/Falso [f1].mp4"; echo "BRENKFILE $dir/Falso [f1].mp4";;
  *) cp "$TOLVANE_CLIP" "$dir/Clip [abc].mp4"; echo "BRENKFILE $dir/Clip [abc].mp4";;
esac
)");
    const char* path = std::getenv("PATH");
    // The new folder goes in front so its yt-dlp is found first. The rest of the path stays
    // because the script itself needs cp and dirname.
    app.sandbox.setEnv("PATH", sistema + ":" + (path ? path : "/usr/bin:/bin"));
    app.sandbox.setEnv("BRENK_YTDLP", std::nullopt);
    app.sandbox.setEnv("BRENK_YTDLP_DIR", app.dir + "/gestionada");
    ASSERT_EQ(YtdlpBin(), ytdlp);
    Download ok = bajar({.url = "https://videos.example/v/clip"});
    EXPECT_EQ(ok.status, "done") << ok.error;
    EXPECT_EQ(ok.output, "Videos importados/Clip [abc].mp4");
    EXPECT_TRUE(contains(readFile(sistema + "/args.txt").value_or(""), "https://videos.example/v/clip"));
    // What it brings passes the same check as any: a text under a video's name is not kept.
    Download falso = bajar({.url = "https://videos.example/v/falso"});
    EXPECT_EQ(falso.status, "error");
    EXPECT_TRUE(hasPrefix(falso.error, "el enlace no trajo un video ni un sonido, así que no se guardó: ")) << falso.error;
}

TEST_F(Herramienta, ManagedCopyIsInstalledVerifiedAndWatched) {
    // Only the bytes of this script are wanted: the server hands them out as the published
    // program, and their digest is computed further down.
    std::string script = readFile(fakeYtdlp(app.dir, "publicado", "")).value();
    FakeServer releases;
    std::atomic<int> enVuelo{0}, maximo{0};
    // Counts the requests open at the same time and keeps the highest number. The pause of 300 ms
    // holds each one open long enough for a second to overlap it if the two installs did not take
    // turns.
    releases.handle("GET", "/yt-dlp_linux", [&](const FakeRequest&) {
        int n = ++enVuelo;
        maximo = std::max(maximo.load(), n);
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        --enVuelo;
        FakeResponse r = FakeResponse::text(200, script);
        r.contentType = "application/octet-stream";
        return r;
    });
    app.sandbox.setEnv("BRENK_YTDLP_URL", releases.url() + "/yt-dlp_linux");
    auto sinHuella = instalarYtdlp(Context::background());
    ASSERT_FALSE(sinHuella);
    EXPECT_EQ(sinHuella.error().text(), "no hay una versión revisada de yt-dlp para este sistema");
    // With no digest to compare against, the install stops before asking the server for anything.
    EXPECT_EQ(releases.count(), 0u);

    // The digest is given in capitals to check that the comparison ignores case.
    std::string upper;
    for (char c : sha256Hex(script)) upper += char(std::toupper(static_cast<unsigned char>(c)));
    app.sandbox.setEnv("BRENK_YTDLP_SHA256", upper);
    // The repair and an update at the same moment take turns on the same file.
    Result<std::string> actualizada;
    std::thread update([&] { actualizada = app->Downloads->Update(Context::background()); });
    ASSERT_EQ(app->Fixes->RunFix("ytdlp").value_or(""), "download");
    // The thread writes actualizada, so it has to be joined before the result is read.
    update.join();
    // RunFix returns once the repair has begun, so its end shows in the state and has to be waited
    // for.
    EXPECT_TRUE(waitUntil([&] { return !app->Fixes->state("ytdlp")->Running; }, 60));
    EXPECT_EQ(app->Fixes->state("ytdlp")->Error, "");
    ASSERT_TRUE(actualizada) << actualizada.error().text();
    EXPECT_EQ(maximo.load(), 1);
    EXPECT_EQ(readFile(ytdlpOwnPath()).value_or(""), script);
    EXPECT_EQ(YtdlpBin(), ytdlpOwnPath());
    EXPECT_EQ(fila().Status, "ok");
    EXPECT_EQ(app->Downloads->Update(Context::background()).value_or(""),
              "Ya tienes la versión revisada de yt-dlp (2026.12.06).");

    // A changed copy is not run.
    ASSERT_TRUE(writeFile(ytdlpOwnPath(), script + "\necho otra\n", 0755));
    CheckItem cambiada = fila();
    EXPECT_EQ(cambiada.Status, "warn");
    EXPECT_EQ(cambiada.Detail, "La copia instalada no es la versión revisada (2026.12.06). Vuelve a instalarla.");
    auto d = app->Downloads->Start({.url = "https://videos.example/x"});
    // Start still accepts the download; the changed copy is noticed in the run and the reason ends
    // up in the record.
    ASSERT_TRUE(d);
    Vigia vigia(*app->Downloads);
    (void)vigia;
    EXPECT_TRUE(waitUntil([&] { return app->Downloads->List().front().status != "running"; }, 60));
    EXPECT_EQ(app->Downloads->List().front().error,
              "yt-dlp cambió desde que Tolvane lo instaló, así que no se usa: vuelve a instalarlo desde «Tu equipo»");
}

// Debian's yt-dlp on a plain video file served on loopback.
TEST_F(Descargas, RealYtdlpBringsADirectVideo) {
    auto real = lookPath("yt-dlp");
    ASSERT_TRUE(real) << "yt-dlp (Debian package) is needed";
    std::string video = makeTestVideo(app.dir, 1, 320, 240, {.audio = true, .name = "toma.mp4"});
    ASSERT_FALSE(video.empty());
    FakeServer web;
    FakeResponse r = FakeResponse::text(200, readFile(video).value());
    r.contentType = "video/mp4";
    web.script("*", "/clips/toma.mp4", r);
    app.sandbox.setEnv("BRENK_YTDLP", *real);
    Download d = bajar({.url = web.url() + "/clips/toma.mp4"});
    ASSERT_EQ(d.status, "done") << d.error;
    // Only the start of the name is checked, as yt-dlp decides what follows it.
    EXPECT_TRUE(hasPrefix(d.output, "Videos importados/toma")) << d.output;
    ProcessSpec spec;
    spec.path = testFFprobe();
    // Asks ffprobe for one line per stream giving its type, so the checks below see what the file
    // holds and do not rely on its extension.
    spec.args = {"-v", "error", "-show_entries", "stream=codec_type", "-of", "csv=p=0", ws(d.output)};
    ProcessResult probe = runProcess(Context::background(), std::move(spec));
    ASSERT_TRUE(probe.ok()) << probe.err;
    EXPECT_TRUE(contains(probe.out, "video")) << probe.out;
    EXPECT_TRUE(contains(probe.out, "audio")) << probe.out;
}
