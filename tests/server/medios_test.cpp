// The media, shell and library routes over real HTTP on loopback, with real
// ffmpeg on generated media and a fake desktop opener.
#include <arpa/inet.h>
#include <dirent.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

#include "app/app.h"
#include "base/filepath.h"
#include "base/files.h"
#include "base/json.h"
#include "base/strings.h"
#include "platform/desktop.h"
#include "server/project_api.h"
#include "server/server_medios.h"
#include "support/fakes.h"
#include "support/media.h"
#include "support/procs.h"
#include "support/tempdir.h"

using namespace studio;

namespace {

// Delimiters in the body are this value with two more dashes in front, which filePart and closing
// add.
constexpr const char* kBoundary = "----tolvane-prueba";

// Fixture for the routes that touch files. It replaces xdg-open with a fake that logs its calls,
// and adds helpers for JSON posts, multipart posts and paths in the work folder. The base class is
// built first, so app.dir is ready when opened is initialised.
struct Medios : testsupport::ProjectApi {
    std::string opened = app.dir + "/abiertos.txt";
    Medios() {
        studio::testing::fakesOnPath(app.sandbox, {"xdg-open"});
        app.sandbox.setEnv("TOLVANE_FAKE_ABRIR", opened);
        // No session bus: "show in folder" opens the folder with xdg-open.
        app.sandbox.setEnv("DBUS_SESSION_BUS_ADDRESS", std::nullopt);
        // The session bus can also be found through this directory, so clearing the bus address
        // alone would not be enough.
        app.sandbox.setEnv("XDG_RUNTIME_DIR", std::nullopt);
    }
    testsupport::HttpAnswer post(const std::string& target, const Json& body) {
        return api("POST", target, body.dump());
    }
    // The body goes out exactly as given, with nothing appended, so a test can leave out the
    // closing delimiter to imitate an upload that was cut off.
    testsupport::HttpAnswer form(const std::string& target, const std::string& body) {
        return testsupport::call(
            srv.port(),
            {"POST",
             target,
             {{"X-Token", srv.token()}, {"Content-Type", std::string("multipart/form-data; boundary=") + kBoundary}},
             body,
             ""});
    }
    // What the fake opener was asked to open, one entry per call (it starts detached).
    std::vector<std::string> openedList(size_t atLeast) {
        // The result of the wait is dropped on purpose: after a timeout the list is just shorter,
        // and the caller's comparison reports the difference.
        waitUntil([&] { return split(trimSpace(readFile(opened).value_or("")), "\n").size() >= atLeast; }, 5);
        std::string all = trimSpace(readFile(opened).value_or(""));
        // An empty log is an empty list here, whatever split would make of an empty string.
        return all.empty() ? std::vector<std::string>{} : split(all, "\n");
    }
    std::string ws(const std::string& rel) { return app->WS.Root + "/" + rel; }
    // Names left in the hidden tmp folder. A folder that can't be opened also gives an empty list,
    // so an empty result means no leftovers or no folder at all.
    std::vector<std::string> tmpFiles() {
        std::vector<std::string> out;
        std::string dir = app->WS.Hidden("tmp");
        if (auto* d = ::opendir(dir.c_str())) {
            while (auto* e = ::readdir(d)) {
                std::string n = e->d_name;
                if (n != "." && n != "..") out.push_back(n);
            }
            ::closedir(d);
        }
        return out;
    }
};

// The "error" text of a JSON answer, or an empty string when the object has no such field.
// Comparing with the exact message therefore also fails when the request succeeded.
std::string err(const testsupport::HttpAnswer& a) {
    return Medios::json(a).value("error", "");
}

// One multipart part: delimiter, headers, blank line, content and a final line break. That last
// break belongs to the next delimiter, not to the content, so another part or closing() has to
// follow for the part to be complete. An empty fileName leaves the attribute out, which makes the
// part a plain form field.
std::string filePart(const std::string& name, const std::string& fileName, const std::string& content) {
    std::string p = std::string("--") + kBoundary + "\r\nContent-Disposition: form-data; name=\"" + name + "\"";
    if (!fileName.empty()) p += "; filename=\"" + fileName + "\"";
    return p + "\r\nContent-Type: application/octet-stream\r\n\r\n" + content + "\r\n";
}
std::string closing() {
    return std::string("--") + kBoundary + "--\r\n";
}

// A fatal assertion only leaves the function it is in, so a failed symlink marks the test as
// failed but the calling test still goes on.
void plant(const std::string& target, const std::string& link) {
    ASSERT_EQ(::symlink(target.c_str(), link.c_str()), 0);
}

}  // namespace

TEST(OpenRoute, EachKindOfTargetByItsRule) {
    Medios f;
    ASSERT_TRUE(writeFile(f.ws("Videos importados/x.exe"), "MZ"));
    // The capital extension checks that letter case doesn't matter when the type of a file is
    // decided.
    ASSERT_TRUE(writeFile(f.ws("Videos importados/x.SRT"), "1\n00:00:00,000 --> 00:00:01,000\nhola\n"));
    std::string outside = f.app.dir + "/fuera.mp4";
    ASSERT_TRUE(writeFile(outside, "x"));
    // The link has a permitted name in a permitted folder; only its target lies outside. A check
    // on the path's text alone would let it through.
    plant(outside, f.ws("Videos importados/enlace.mp4"));

    struct Case {
        Json body;
        std::string error;  // empty: opened
    };
    // Neighbouring cases differ in one detail to show where each rule ends. x.exe is refused as a
    // file, yet its folder opens. nodejs.org.ejemplo.com begins with the permitted host name but
    // is another host, and a leading blank makes a good link invalid instead of being trimmed.
    // Nueva/carpeta is not created by the test: the request itself has to make it, as checked at
    // the end.
    std::vector<Case> cases{
        {{{"what", "file"}, {"path", "Videos importados/x.exe"}},
         "ese tipo de archivo no se abre desde Tolvane; usa «Mostrar en la carpeta»"},
        {{{"what", "file"}, {"path", "Videos importados/x.SRT"}}, ""},
        {{{"what", "folder"}, {"path", "Videos importados/x.exe"}}, ""},
        {{{"what", "dir"}, {"path", "Nueva/carpeta"}}, ""},
        {{{"what", "workspace"}}, ""},
        {{{"what", "url"}, {"url", "https://nodejs.org/es/download"}}, ""},
        {{{"what", "url"}, {"url", "https://nodejs.org.ejemplo.com/"}}, "enlace no permitido"},
        {{{"what", "url"}, {"url", " https://nodejs.org/"}}, "enlace no permitido"},
        {{{"what", "url"}, {"url", "ms-settings:privacy-webcam"}}, "enlace no permitido"},
        {{{"what", "url"}, {"url", "ms-settings:privacy-microphone"}}, "enlace no permitido"},
        {{{"what", "file"}, {"path", "/etc/passwd"}}, "la ruta está fuera de la carpeta de trabajo"},
        {{{"what", "file"}, {"path", "../fuera.mp4"}}, "la ruta está fuera de la carpeta de trabajo"},
        {{{"what", "file"}, {"path", "Videos importados/enlace.mp4"}}, "la ruta está fuera de la carpeta de trabajo"},
        {{{"what", "file"}, {"path", "Videos importados/no-esta.mp4"}}, "el archivo ya no existe"},
        {{{"what", "file"}, {"path", ""}}, "ruta vacía"},
        {{{"what", "abrir"}}, "acción desconocida"},
        {Json::object(), "acción desconocida"},
    };
    // Counts the accepted cases, five here, so that openedList knows how many log entries to wait
    // for.
    size_t opens = 0;
    for (const auto& c : cases) {
        auto a = f.post("/api/open", c.body);
        if (c.error.empty()) {
            EXPECT_EQ(a.status, 200) << c.body.dump() << a.body;
            opens++;
        } else {
            EXPECT_EQ(a.status, 400) << c.body.dump();
            EXPECT_EQ(err(a), c.error) << c.body.dump();
        }
    }
    // The file manager is started without waiting, so the order of the calls may vary.
    auto got = f.openedList(opens);
    // The "folder" request for x.exe is expected as its parent folder. Comparing the whole list
    // also catches a refused target that was launched anyway and logged by then.
    std::vector<std::string> want{f.ws("Videos importados/x.SRT"), f.ws("Videos importados"), f.ws("Nueva/carpeta"),
                                  f.app->WS.Root, "https://nodejs.org/es/download"};
    std::sort(got.begin(), got.end());
    std::sort(want.begin(), want.end());
    EXPECT_EQ(got, want);
    EXPECT_TRUE(dirExists(f.ws("Nueva/carpeta")));
    // A body that isn't JSON is a 400 as well.
    EXPECT_EQ(f.api("POST", "/api/open", "{roto").status, 400);
}

TEST(OpenRoute, OnlyRegularMediaAndSubtitleFilesOpenWithTheirProgram) {
    studio::TempDir dir;
    struct Case {
        std::string name;
        bool opens;
    };
    for (const Case& c : std::vector<Case>{{"a.mp4", true},
                                           {"b.PNG", true},
                                           {"c.wav", true},
                                           {"d.ass", true},
                                           {"e.vtt", true},
                                           {"f.sh", false},
                                           {"g.desktop", false},
                                           {"h", false}}) {
        std::string p = dir.join(c.name);
        ASSERT_TRUE(writeFile(p, "x"));
        EXPECT_EQ(canOpenWithApp(p), c.opens) << c.name;
    }
    // A good extension is not enough: a directory named like a video and a path that doesn't exist
    // are both refused.
    ASSERT_TRUE(mkdirAll(dir.join("carpeta.mp4"), 0755));
    EXPECT_FALSE(canOpenWithApp(dir.join("carpeta.mp4")));
    EXPECT_FALSE(canOpenWithApp(dir.join("no-esta.mp4")));
}

TEST(PickFolderRoute, WithoutAWindowThePersonIsTold) {
    Medios f;
    // The second body isn't valid JSON and still gets the 409, so the absence of a window decides
    // the answer whatever the body holds.
    for (const std::string& body : {std::string(R"({"title":"Carpeta","initial":"/tmp"})"), std::string("{roto")}) {
        auto a = f.api("POST", "/api/pick-folder", body);
        EXPECT_EQ(a.status, 409);
        EXPECT_NE(a.body.find("no hay una ventana donde mostrar el selector de carpetas: escribe la ruta de la carpeta"),
                  std::string::npos)
            << a.body;
    }
}

// The settings offer the picker exactly where it can show: over a window.
TEST(PickFolderRoute, TheSettingsSayWhetherThePickerCanShow) {
    Medios f;
    // Asks the server again at each call, so the three expectations follow the hooks as they
    // change while the same server runs.
    auto puede = [&] { return Medios::json(f.api("GET", "/api/state"))["config"]["canPickFolder"]; };
    EXPECT_EQ(puede(), false);
    SetUIHooks(1, [](std::function<void()>) {});
    EXPECT_EQ(puede(), true);
    // SetUIHooks takes no app, so the hooks are not part of the fixture and would outlast it.
    // Putting the empty ones back keeps later tests without a window, and shows that the setting
    // turns off again.
    SetUIHooks(UIHooks{});
    EXPECT_EQ(puede(), false);
}

TEST(MediaRoutes, FilesThumbnailsAndFramesStayInsideTheWorkFolder) {
    Medios f;
    std::string video = makeTestVideo(f.ws("Videos importados"), 1.0, 160, 90);
    ASSERT_FALSE(video.empty());
    std::string rel = "Videos importados/" + pathBase(video);
    std::string outside = f.app.dir + "/secreto.txt";
    ASSERT_TRUE(writeFile(outside, "no debe salir"));
    // The link has an image's name inside the images folder, so only resolving it reveals the text
    // file outside.
    plant(outside, f.ws("Imágenes/secreto.jpg"));
    ASSERT_TRUE(writeFile(f.ws("Videos importados/roto.mp4"), "esto no es un video"));

    auto whole = f.api("GET", "/api/media?path=" + replaceAll(rel, " ", "%20"));
    EXPECT_EQ(whole.status, 200);
    EXPECT_EQ(whole.body, readFile(video).value_or("?"));
    // Here the token travels in the query as k instead of a header. Both ends of a byte range are
    // included, so 0-9 is ten bytes.
    auto part = testsupport::get(f.srv.port(), "/api/media?path=" + replaceAll(rel, " ", "%20") + "&k=" + f.srv.token(),
                                 {{"Range", "bytes=0-9"}});
    EXPECT_EQ(part.status, 206);
    EXPECT_EQ(part.body.size(), 10u);

    // Every route gets a link that leads out, an absolute path and an empty path. The answers are
    // identical to the byte, so they don't tell the caller which reason applied.
    for (const char* route : {"media", "thumb", "frame"}) {
        for (const std::string& bad :
             {std::string("Im%C3%A1genes/secreto.jpg"), std::string("/etc/hostname"), std::string("")}) {
            auto a = f.api("GET", std::string("/api/") + route + "?path=" + bad);
            EXPECT_EQ(a.status, 404) << route << " " << bad;
            EXPECT_EQ(a.body, "404 page not found\n") << route << " " << bad;
        }
    }

    auto th = f.api("GET", "/api/thumb?path=" + replaceAll(rel, " ", "%20"));
    EXPECT_EQ(th.status, 200);
    EXPECT_EQ(th.header("Content-Type"), "image/jpeg");
    EXPECT_EQ(th.header("Cache-Control"), "private, max-age=3600");
    // The file exists inside the work folder but holds no video, so making the thumbnail fails,
    // and that too ends as a plain 404.
    EXPECT_EQ(f.api("GET", "/api/thumb?path=Videos%20importados/roto.mp4").body, "404 page not found\n");

    // The clip lasts one second, so 0.5 falls inside it.
    auto frame = f.api("GET", "/api/frame?path=" + replaceAll(rel, " ", "%20") + "&t=0.5&w=80");
    EXPECT_EQ(frame.status, 200);
    EXPECT_EQ(frame.header("Content-Type"), "image/jpeg");
    // FF D8 is the marker that starts a JPEG.
    EXPECT_TRUE(hasPrefix(frame.body, "\xFF\xD8"));
    // Second 30 is far beyond the one-second clip. Unlike a bad path, this gives a 400 with a
    // message the person can act on.
    auto late = f.api("GET", "/api/frame?path=" + replaceAll(rel, " ", "%20") + "&t=30");
    EXPECT_EQ(late.status, 400);
    EXPECT_EQ(err(late), "ffmpeg no produjo el fotograma (¿tiempo fuera del video?)");
    // Checked after both a good frame and a failed one, so neither way out may leave a temporary
    // file behind.
    EXPECT_TRUE(f.tmpFiles().empty());
}

TEST(LibraryRoutes, ListTrashAndRenameThroughTheWorkFolder) {
    Medios f;
    auto empty = f.api("GET", "/api/library");
    EXPECT_EQ(empty.status, 200);
    EXPECT_EQ(Medios::json(empty)["items"], Json::array());
    EXPECT_EQ(Medios::json(empty)["ffmpeg"], true);
    // An unknown folder is an error, not an empty list that would look like a folder with no
    // files.
    EXPECT_EQ(err(f.api("GET", "/api/library?folder=nada")), "carpeta desconocida");

    std::string tone = makeTestTone(f.ws("Audios"), 0.5, 440, "tono.wav");
    ASSERT_FALSE(tone.empty());
    Json items = Medios::json(f.api("GET", "/api/library?folder=audios"))["items"];
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].value("path", ""), "Audios/tono.wav");

    // A new name may leave the extension out but not change it: "tono.mp3" is refused for a .wav,
    // while "la nota" keeps the old extension and becomes "la nota.wav".
    auto same = f.post("/api/library/rename", Json{{"path", "Audios/tono.wav"}, {"name", "tono.mp3"}});
    EXPECT_EQ(err(same), "no cambies la extensión del archivo");
    auto renamed = f.post("/api/library/rename", Json{{"path", "Audios/tono.wav"}, {"name", "la nota"}});
    ASSERT_EQ(renamed.status, 200) << renamed.body;
    EXPECT_EQ(Medios::json(renamed).value("path", ""), "Audios/la nota.wav");

    // A link planted in the work folder never reaches the file it points to.
    std::string outside = f.app.dir + "/mio.wav";
    ASSERT_TRUE(writeFile(outside, "RIFF"));
    plant(outside, f.ws("Audios/enlace.wav"));
    // One body serves both routes; the name matters for renaming.
    for (const char* route : {"/api/library/trash", "/api/library/rename"}) {
        auto a = f.post(route, Json{{"path", "Audios/enlace.wav"}, {"name", "otro"}});
        EXPECT_EQ(err(a), "la ruta está fuera de la carpeta de trabajo") << route;
    }
    EXPECT_TRUE(fileExists(outside));

    // Uses the new name, so this step depends on the rename above having worked.
    auto trashed = f.post("/api/library/trash", Json{{"path", "Audios/la nota.wav"}});
    EXPECT_EQ(trashed.status, 200) << trashed.body;
    EXPECT_FALSE(fileExists(f.ws("Audios/la nota.wav")));
    EXPECT_EQ(err(f.post("/api/library/trash", Json{{"path", ""}})), "ruta vacía");
}

TEST(LibraryRoutes, ExtractAndEnhanceAnswerWorkFolderPaths) {
    Medios f;
    std::string video =
        makeTestVideo(f.ws("Videos importados"), 1.0, 160, 90, {.audio = true, .name = "con sonido.mp4"});
    // Made without the audio option, to reach the "no sound" refusal below.
    std::string mute = makeTestVideo(f.ws("Videos importados"), 1.0, 160, 90, {.name = "mudo.mp4"});
    ASSERT_FALSE(video.empty());
    // An empty format means mp3, as the suffix check below shows.
    auto a = f.post("/api/library/extract-audio", Json{{"path", "Videos importados/con sonido.mp4"}, {"format", ""}});
    ASSERT_EQ(a.status, 200) << a.body;
    std::string audio = Medios::json(a).value("path", "");
    // Only the beginning and the end of the name are pinned, leaving room for something between
    // them.
    EXPECT_TRUE(hasPrefix(audio, "Audios/con sonido (audio)")) << audio;
    EXPECT_TRUE(hasSuffix(audio, ".mp3")) << audio;
    EXPECT_EQ(err(f.post("/api/library/extract-audio", Json{{"path", "Videos importados/mudo.mp4"}})),
              "ese video no tiene sonido");
    EXPECT_EQ(err(f.post("/api/library/extract-audio",
                         Json{{"path", "Videos importados/con sonido.mp4"}, {"format", "ogg"}})),
              "formato de audio: mp3, m4a o wav");

    // Feeds the path just returned into the next route, which shows that the answers are relative
    // to the work folder and can be used again as they are.
    auto e = f.post("/api/audio/enhance", Json{{"src", audio}});
    ASSERT_EQ(e.status, 200) << e.body;
    EXPECT_TRUE(hasSuffix(Medios::json(e).value("path", ""), "(mejorada).wav"));
}

TEST(UploadRoutes, RecordingsArriveAsAStreamedPart) {
    Medios f;
    std::string tone = makeTestTone(f.app.dir, 1.0, 440, "toma.wav");
    ASSERT_FALSE(tone.empty());
    std::string take = readFile(tone).value_or("");

    // Four refusals with one cause each: the bytes sent raw instead of in parts, a part that isn't
    // called "file", a body that ends without the closing delimiter, and an unknown kind. The
    // messages differ, so each expectation proves which check answered.
    EXPECT_EQ(err(f.api("POST", "/api/record?kind=voz", take)), "envío inválido");
    EXPECT_EQ(err(f.form("/api/record?kind=voz", filePart("otra", "a.wav", "x") + closing())), "no llegó la toma");
    EXPECT_EQ(err(f.form("/api/record?kind=voz", filePart("file", "toma.wav", take.substr(0, 1000)))),
              "el envío se cortó antes de terminar");
    EXPECT_EQ(err(f.form("/api/record?kind=radio", filePart("file", "toma.wav", take) + closing())),
              "tipo de grabación: voz, camara o pantalla");

    // The plain field before the take has to be skipped. The part is named .webm but carries WAV
    // data, and the duration near 1.0 is that of the generated tone, so a misleading name does no
    // harm.
    auto a = f.form("/api/record?kind=voz",
                    filePart("campo", "", "valor") + filePart("file", "toma.webm", take) + closing());
    ASSERT_EQ(a.status, 200) << a.body;
    Json j = Medios::json(a);
    // The rest of the name is left open.
    EXPECT_TRUE(hasPrefix(j.value("path", ""), "Grabaciones/Voz ")) << a.body;
    EXPECT_NEAR(j.value("duration", 0.0), 1.0, 0.05);
}

TEST(UploadRoutes, ImportsKeepTheFilesBeforeARefusedOne) {
    Medios f;
    std::string png = makeTestPNG(f.app.dir, 32, 24);
    // The order matters. The photo is stored, the plain field and the part without a file name are
    // passed over, and .xyz is refused last. The answer is a 400, but the photo already written
    // stays.
    std::string body = filePart("file", "foto.png", readFile(png).value_or("")) + filePart("nota", "", "sin archivo") +
                       filePart("file", "", "sin nombre") + filePart("file", "datos.xyz", "???") + closing();
    auto a = f.form("/api/library/import", body);
    EXPECT_EQ(a.status, 400);
    EXPECT_EQ(err(a), "formato no soportado: .xyz");
    // The two fallbacks differ so that two failed reads can't count as equal contents.
    EXPECT_EQ(readFile(f.ws("Imágenes/foto.png")).value_or(""), readFile(png).value_or("?"));

    // A folder in the part's file name is dropped: "fotos/foto.png" arrives as foto.png. The
    // folder parameter moves the image to Referencias, while the sound still goes to Audios.
    std::string two = filePart("file", "fotos/foto.png", readFile(png).value_or("")) +
                      filePart("file", "voz.wav", readFile(makeTestTone(f.app.dir, 0.3)).value_or("")) + closing();
    auto b = f.form("/api/library/import?folder=referencias", two);
    ASSERT_EQ(b.status, 200) << b.body;
    Json items = Medios::json(b)["items"];
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0].value("path", ""), "Referencias/foto.png");
    EXPECT_EQ(items[1].value("path", ""), "Audios/voz.wav");
    // A form with no parts gives an empty list of items, not an error.
    EXPECT_EQ(Medios::json(f.form("/api/library/import", closing()))["items"], Json::array());

    // Data that looks like the start of a boundary is data.
    std::string tricky = "a\r\n--" + std::string(kBoundary).substr(0, 10) + "\r\n--" + kBoundary + "x--\r\nz";
    // The content holds two near misses: the delimiter's first characters followed by a line
    // break, and the whole delimiter followed by an x. A parser that stopped at either would store
    // a shorter file. The bytes aren't a picture either, so the import goes by the extension.
    auto c = f.form("/api/library/import", filePart("file", "casi.png", tricky) + closing());
    ASSERT_EQ(c.status, 200) << c.body;
    EXPECT_EQ(readFile(f.ws("Imágenes/casi.png")).value_or(""), tricky);
    EXPECT_EQ(err(f.api("POST", "/api/library/import", "x")), "envío inválido");
}

namespace {

// VmHWM of this process in KiB: the peak of its resident memory.
int64_t peakKiB() {
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line)) {
        // Skips the six characters of the label; stoll then stops at the unit, so "VmHWM:   5120
        // kB" gives 5120. The -1 below means the line was not found.
        if (hasPrefix(line, "VmHWM:")) return std::stoll(trimSpace(line.substr(6)));
    }
    return -1;
}

// Posts a body whose bytes come from gen (false: the end) on a connection of
// its own; returns the answer's status line and body.
std::string postStreamed(int port, const std::string& head, const std::function<bool(std::string&)>& gen) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(uint16_t(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // An empty answer stands for a failed connection, and the callers' check for "HTTP/1.1 200"
    // then fails.
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) return "";
    // Loops because send may take only part of the data. MSG_NOSIGNAL turns a connection closed by
    // the server into an error return; without it, SIGPIPE would end the whole test program.
    auto sendAll = [&](const std::string& s) {
        for (size_t off = 0; off < s.size();) {
            ssize_t n = ::send(fd, s.data() + off, s.size() - off, MSG_NOSIGNAL);
            if (n <= 0) return false;
            off += size_t(n);
        }
        return true;
    };
    std::string chunk;
    // A failed send stops the body but not the call: the answer is still read, since a server may
    // reply and close before it has taken everything.
    bool ok = sendAll(head);
    while (ok && gen(chunk)) ok = sendAll(chunk);
    std::string answer;
    char buf[4096];
    // Reads until the server closes the connection, so the head has to ask for "Connection:
    // close"; otherwise this loop would go on waiting after the answer.
    for (ssize_t n; (n = ::recv(fd, buf, sizeof buf, 0)) > 0;) answer.append(buf, size_t(n));
    ::close(fd);
    return answer;
}

}  // namespace

TEST(UploadRoutes, AGigabyteImportIsStreamedToDisk) {
    Medios f;
    const int64_t size = int64_t(1) << 30;
    const std::string start = filePart("file", "grande.mp4", "");
    // With empty content, filePart ends in the blank line after the headers plus the two-byte
    // break that closes the part. Cutting those two bytes leaves the exact point where data
    // begins; end puts the break back after the data.
    const std::string prefix = start.substr(0, start.size() - 2);  // up to the part's data
    const std::string end = "\r\n" + closing();
    // Content-Length must equal what is sent after the headers: the prefix, which travels with the
    // head, then the gigabyte, then end.
    std::string head = "POST /api/library/import HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(f.srv.port()) +
                       "\r\nX-Token: " + f.srv.token() +
                       "\r\nContent-Type: multipart/form-data; boundary=" + kBoundary +
                       "\r\nContent-Length: " + std::to_string(int64_t(prefix.size()) + size + int64_t(end.size())) +
                       "\r\nConnection: close\r\n\r\n" + prefix;

    // The peak so far is forgotten, so that only this upload counts.
    { std::ofstream("/proc/self/clear_refs") << "5"; }
    // The stream above has its own braces so that the write is flushed and done before this
    // reading. The server runs in this same process, so its buffers count in the figure.
    int64_t before = peakKiB();
    // One MiB divides the total evenly: 1024 blocks make exactly 1 GiB, so sent lands on size and
    // agrees with Content-Length.
    std::string block(1 << 20, '\0');
    // The pattern runs from a to w, with no line breaks or dashes, so the data can't contain a
    // delimiter.
    for (size_t i = 0; i < block.size(); i++) block[i] = char('a' + i % 23);
    int64_t sent = 0;
    bool closed = false;
    // Hands out the blocks first, then the closing bytes once, and then false to finish.
    std::string answer = postStreamed(f.srv.port(), head, [&](std::string& out) {
        if (sent < size) {
            out = block;
            sent += int64_t(block.size());
            return true;
        }
        if (closed) return false;
        closed = true;
        out = end;
        return true;
    });
    int64_t after = peakKiB();
    ASSERT_TRUE(hasPrefix(answer, "HTTP/1.1 200")) << answer.substr(0, 300);
    // The figures are in KiB, so the allowance is 64 MiB against an upload of 1024 MiB. Holding
    // the body in memory would go far beyond it; the block made after the first reading is a small
    // part of it.
    EXPECT_LT(after - before, 64 * 1024) << "peak grew from " << before << " KiB to " << after << " KiB";
    std::string stored = f.ws("Videos importados/grande.mp4");
    EXPECT_EQ(int64_t(std::filesystem::file_size(stored)), size);
    // Gives the gigabyte back at once.
    std::remove(stored.c_str());
}

TEST(UploadRoutes, ABodyArrivingByteByByteIsReadTheSame) {
    Medios f;
    // The content starts like a delimiter and then goes on differently. Arriving a byte at a time,
    // that partial match has to be kept across reads and then given back as data.
    std::string content = "datos\r\n--" + std::string(kBoundary).substr(0, 8) + " y más\r\n";
    std::string body = filePart("nota", "", "hola") + filePart("file", "trozos.png", content) + closing();
    std::string head = "POST /api/library/import HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(f.srv.port()) +
                       "\r\nX-Token: " + f.srv.token() + "\r\nContent-Type: multipart/form-data; boundary=" + kBoundary +
                       "\r\nContent-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n";
    size_t at = 0;
    std::string answer = postStreamed(f.srv.port(), head, [&](std::string& out) {
        if (at >= body.size()) return false;
        out = body.substr(at++, 1);
        // The index has already moved on, so the pause comes at every 64th byte; it gives the
        // server time to read what has arrived in small pieces.
        if (at % 64 == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return true;
    });
    ASSERT_TRUE(hasPrefix(answer, "HTTP/1.1 200")) << answer;
    EXPECT_EQ(readFile(f.ws("Imágenes/trozos.png")).value_or(""), content);
}

TEST(UploadRoutes, ABodyOverTheLimitIsRefusedWhileStreamed) {
    studio::testing::TempApp app{"gui"};
    // Adds a route that runs the ordinary import handler with a limit of 4096 bytes, so a body of
    // little more than 10,000 is enough to pass it.
    testsupport::LiveServer srv(app.app.get(), [](Server& s) {
        s.route("POST /api/prueba/import", Access::Token, 4096, [&s](Response& w, Request& r) { libImport(s, w, r); });
    });
    std::string body = filePart("file", "grande.png", std::string(10000, 'x')) + closing();
    auto a = testsupport::call(srv.port(), {"POST", "/api/prueba/import",
                                            {{"X-Token", srv.token()},
                                             {"Content-Type", std::string("multipart/form-data; boundary=") + kBoundary}},
                                            body, ""});
    EXPECT_EQ(a.status, 400);
    EXPECT_EQ(Medios::json(a).value("error", ""), "el envío pasa del máximo de 4096 bytes");
    // Neither the finished file nor its .part may remain, although the part's headers and some
    // data can arrive before the limit is reached.
    EXPECT_FALSE(fileExists(app->WS.Folder("imagenes") + "/grande.png"));
    EXPECT_FALSE(fileExists(app->WS.Folder("imagenes") + "/grande.png.part"));
}
