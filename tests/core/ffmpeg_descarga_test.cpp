// The ffmpeg repair against a fake download host on loopback, with archives
// the test builds.
#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <map>

#include "base/context.h"
#include "base/digest.h"
#include "base/files.h"
#include "base/strings.h"
#include "core/ffmpeg_descarga.h"
#include "support/archivos.h"
#include "support/fake_server.h"
#include "support/tempdir.h"

using namespace studio;
using studio::testing::FakeResponse;
using studio::testing::FakeServer;
using studio::testing::archiveOf;

namespace {

// Runs the ffmpeg repair against a loopback server that hands out archives built in memory, and
// checks what ends up on disk. A download passes through the transfer, the comparison of its
// SHA-256 and the unpacking, and the tests break one stage at a time. After a failure the programs
// already in place must be untouched, with nothing left beside them. The last test covers the step
// before, where two environment variables name the build to fetch.
std::string upper(std::string s) {
    for (char& c : s) c = char(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

// With the error code a missing folder gives an empty list instead of an exception. The names are
// sorted because directory order is not defined, and subfolders are listed too, which exposes
// leftover work folders.
std::vector<std::string> namesIn(const std::string& dir) {
    std::vector<std::string> out;
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(dir, ec)) out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
}

// Of these five files three are wanted: the two programs and the licence. The page and the library
// are there to be left out, and the nested folders to be flattened.
const std::map<std::string, std::string> kBuild{{"ffmpeg-7/bin/ffmpeg", "#!/bin/sh\necho nuevo\n"},
                                                {"ffmpeg-7/bin/ffprobe", "#!/bin/sh\necho nuevo\n"},
                                                {"ffmpeg-7/LICENSE.txt", "GPL"},
                                                {"ffmpeg-7/doc/ffmpeg.html", "<html>"},
                                                {"ffmpeg-7/lib/libextra.dll", "MZ"}};

}  // namespace

TEST(FFmpegDownload, OnlyTheVerifiedBuildLandsAndOnlyWhole) {
    FakeServer host;
    TempDir dir;
    std::string dest = dir.join("ffmpeg");
    std::string zip = archiveOf(kBuild);
    host.script("GET", "/ffmpeg.zip", FakeResponse{200, zip, "application/zip"});
    std::vector<double> seen;
    // The digest is given in capitals to show that the comparison ignores case.
    auto r = bajarFFmpeg(Context::background(), {{host.url() + "/ffmpeg.zip", upper(sha256Hex(zip))}}, dest,
                         [&](double p) { seen.push_back(p); });
    ASSERT_TRUE(r) << r.error().text();
    EXPECT_EQ(namesIn(dest), (std::vector<std::string>{"LICENSE.txt", "ffmpeg", "ffprobe"}));
    EXPECT_EQ(readFile(dest + "/ffmpeg").value_or(""), "#!/bin/sh\necho nuevo\n");
    EXPECT_EQ(namesIn(dir.path()), (std::vector<std::string>{"ffmpeg"}));  // no temporary file or folder left
    ASSERT_FALSE(seen.empty());
    // Compared exactly: a finished run must end on 1.0, not near it.
    EXPECT_EQ(seen.back(), 1.0);

    // A build that is not the pinned one is refused before anything is taken out.
    ASSERT_TRUE(writeFile(dest + "/ffmpeg", "viejo", 0755));
    // Sixty-four letters have the length of a real SHA-256, so the refusal comes from the mismatch
    // and not from a malformed value.
    auto wrong = bajarFFmpeg(Context::background(), {{host.url() + "/ffmpeg.zip", std::string(64, 'a')}}, dest);
    ASSERT_FALSE(wrong);
    EXPECT_EQ(wrong.error().text(),
              "el ffmpeg que llegó de 127.0.0.1 no es el esperado (huella distinta); no se instaló");
    // "viejo" was written over the program just before, so reading it back proves that the failed
    // run replaced nothing.
    EXPECT_EQ(readFile(dest + "/ffmpeg").value_or(""), "viejo");
    EXPECT_EQ(namesIn(dir.path()), (std::vector<std::string>{"ffmpeg"}));

    // A download cut half way leaves the programs in use as they were.
    host.script("GET", "/cortado.zip", FakeResponse{200, zip, "application/zip", {}, 0, true});
    // The digest is that of the full archive, so the fault lies in the transfer alone, and the
    // message must speak of the cut and not of a wrong digest.
    auto cut = bajarFFmpeg(Context::background(), {{host.url() + "/cortado.zip", sha256Hex(zip)}}, dest);
    ASSERT_FALSE(cut);
    EXPECT_TRUE(hasPrefix(cut.error().text(), "la descarga se cortó")) << cut.error().text();
    EXPECT_EQ(readFile(dest + "/ffmpeg").value_or(""), "viejo");
    EXPECT_EQ(namesIn(dir.path()), (std::vector<std::string>{"ffmpeg"}));

    // A build without ffprobe changes nothing either.
    std::string half = archiveOf({{"bin/ffmpeg", "x"}, {"LICENSE.txt", "GPL"}}, false);
    host.script("GET", "/medio.tar", FakeResponse{200, half, "application/x-tar"});
    // The digest matches this time, so the archive gets past verification and is refused for its
    // contents.
    auto noProbe = bajarFFmpeg(Context::background(), {{host.url() + "/medio.tar", sha256Hex(half)}}, dest);
    ASSERT_FALSE(noProbe);
    EXPECT_EQ(noProbe.error().text(), "lo descargado no trae ffmpeg y ffprobe");
    EXPECT_EQ(readFile(dest + "/ffmpeg").value_or(""), "viejo");

    host.script("GET", "/no-esta.zip", FakeResponse{404, "no", "text/plain"});
    EXPECT_EQ(bajarFFmpeg(Context::background(), {{host.url() + "/no-esta.zip", sha256Hex(zip)}}, dest).error().text(),
              "no pude descargar ffmpeg: 404 Not Found");
    // An empty list is an error of its own, not a success with nothing to do. The expected text
    // names linux/amd64, which ties this check to that platform.
    EXPECT_EQ(bajarFFmpeg(Context::background(), {}, dest).error().text(),
              "no hay un ffmpeg fijado para este equipo (linux/amd64)");
}

TEST(FFmpegDownload, TwoPiecesShareTheProgress) {
    FakeServer host;
    TempDir dir;
    // Neither archive is enough alone: the tar brings ffmpeg, the zip brings ffprobe and the
    // licence. The check for both programs must therefore wait until all pieces are in.
    std::string a = archiveOf({{"bin/ffmpeg", "1"}}, false);
    std::string b = archiveOf({{"bin/ffprobe", "2"}, {"LICENSE.txt", "GPL"}});
    host.script("GET", "/a.tar", FakeResponse{200, a, "application/x-tar"});
    host.script("GET", "/b.zip", FakeResponse{200, b, "application/zip"});
    std::vector<double> seen;
    auto r = bajarFFmpeg(Context::background(),
                         {{host.url() + "/a.tar", sha256Hex(a)}, {host.url() + "/b.zip", sha256Hex(b)}},
                         dir.join("ffmpeg"), [&](double p) { seen.push_back(p); });
    ASSERT_TRUE(r) << r.error().text();
    // Each of the two pieces owns half of the bar, and its download fills 95% of that half: (0 +
    // 0.95) / 2 = 0.475, then (1 + 0.95) / 2 = 0.975. The closing 1.0 comes once everything is in
    // place.
    std::vector<double> want{0.475, 0.975, 1.0};
    // A fatal check, because the loop below indexes seen by the length of want.
    ASSERT_EQ(seen.size(), want.size());
    for (size_t i = 0; i < want.size(); i++) EXPECT_NEAR(seen[i], want[i], 1e-9) << i;
    EXPECT_EQ(namesIn(dir.join("ffmpeg")), (std::vector<std::string>{"LICENSE.txt", "ffmpeg", "ffprobe"}));
}

TEST(FFmpegDownload, OnlyAPinnedPairOfVariablesNamesABuild) {
    TempDir dir;
    // No value means the variable is unset, which is a different case from one set to blanks.
    struct Case {
        std::optional<std::string> url, sha;
        size_t pieces;
    };
    // An address without a digest, or with a blank one, yields nothing, so an unverifiable
    // download is never offered. "ABC" is accepted, so the digest's length is not judged at this
    // point.
    for (const Case& c : std::vector<Case>{{std::nullopt, std::nullopt, 0},
                                           {"http://127.0.0.1:1/f.zip", std::nullopt, 0},
                                           {"http://127.0.0.1:1/f.zip", "  ", 0},
                                           {std::nullopt, "abc", 0},
                                           {"http://127.0.0.1:1/f.zip", "ABC", 1}}) {
        // The environment outlives each round, so a missing value has to be unset or the previous
        // case would leak into this one.
        if (c.url) ::setenv("BRENK_FFMPEG_URL", c.url->c_str(), 1);
        else ::unsetenv("BRENK_FFMPEG_URL");
        if (c.sha) ::setenv("BRENK_FFMPEG_SHA256", c.sha->c_str(), 1);
        else ::unsetenv("BRENK_FFMPEG_SHA256");
        EXPECT_EQ(ffmpegDescarga().size(), c.pieces);
    }
    ::unsetenv("BRENK_FFMPEG_URL");
    ::unsetenv("BRENK_FFMPEG_SHA256");
}
