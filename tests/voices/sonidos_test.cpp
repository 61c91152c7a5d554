// The sound library against a fake Openverse on loopback: the search's
// query values and errors, downloads (through a redirect, the size cap, the
// reuse, two programs at once), the licence rules, the credits text, and an
// export that writes the credits of a used sound beside the file.
#include <gtest/gtest.h>

#include <atomic>
#include <barrier>
#include <set>
#include <thread>

#include "app/app.h"
#include "base/files.h"
#include "base/filepath.h"
#include "base/gofmt.h"
#include "base/strings.h"
#include "core/jsonfile.h"
#include "render/fixture.h"
#include "render/renderer.h"
#include "support/fake_server.h"
#include "support/http_test.h"
#include "support/media.h"
#include "support/tempapp.h"
#include "voices/sonidos.h"

using namespace studio;
using studio::testing::FakeRequest;
using studio::testing::FakeResponse;
using studio::testing::FakeServer;
using studio::testing::TempApp;

namespace {

// The query values of a request, decoded (a "+" is a space).
std::map<std::string, std::string> queryOf(const FakeRequest& r) {
    // A piece without "=" becomes a key with an empty value, and empty pieces from a doubled or
    // trailing "&" are skipped. A key sent twice keeps its last value, so comparing maps shows
    // wrong or extra keys but not repeats.
    std::map<std::string, std::string> out;
    for (const auto& kv : split(r.query, "&")) {
        if (kv.empty()) continue;
        auto eq = kv.find('=');
        auto decode = [](std::string s) {
            std::string o;
            for (size_t i = 0; i < s.size(); i++) {
                // "+" is handled before the escapes, so an encoded plus ("%2B") comes out as a
                // real "+" and not as a space. The escape branch needs two characters after the
                // "%"; a "%" too near the end is copied as it stands.
                if (s[i] == '+') o += ' ';
                else if (s[i] == '%' && i + 2 < s.size()) {
                    // One escape gives one byte, so "%C3%BA" takes two rounds and joins into the
                    // UTF-8 "ú". Text that is not hexadecimal makes stoi throw, which fails the
                    // test.
                    o += char(std::stoi(s.substr(i + 1, 2), nullptr, 16));
                    i += 2;
                } else o += s[i];
            }
            return o;
        };
        // With no "=", eq is npos, and substr(0, npos) takes the whole piece as the key. The value
        // has to be guarded, because eq + 1 would wrap round to 0 and return the key again.
        out[decode(kv.substr(0, eq))] = eq == std::string::npos ? "" : decode(kv.substr(eq + 1));
    }
    return out;
}

// An ovAudio record of the fake catalogue.
std::string record(const std::string& id, const std::string& url, const std::string& license = "by",
                   const std::string& title = "Lluvia sobre tejado", const std::string& filetype = "") {
    // The null fields and the empty tag are deliberate input: the reader has to accept null where
    // a text or a number could stand, and to drop the nameless tag. The duration is in
    // milliseconds, so 2345 is read as 2.345 seconds.
    Json j{{"id", id},
           {"title", title},
           {"foreign_landing_url", "https://freesound.org/s/" + id},
           {"url", url},
           {"creator", "Ana"},
           {"creator_url", nullptr},
           {"license", license},
           {"license_version", "4.0"},
           {"license_url", "https://creativecommons.org/licenses/by/4.0/"},
           {"source", "freesound"},
           {"category", "sound_effect"},
           {"filesize", nullptr},
           {"filetype", filetype.empty() ? Json(nullptr) : Json(filetype)},
           {"attribution", nullptr},
           {"duration", 2345},
           {"tags", Json::array({Json{{"name", "lluvia"}}, Json{{"name", ""}}, Json{{"name", "tejado"}}})}};
    return j.dump();
}

// A work folder of its own pointed at a fake catalogue that serves an MP3
// made by ffmpeg.
struct Catalogo {
    // The constructor body uses both the sandbox and the server, so both must be members built
    // before it runs. Destruction goes the other way: the server ends before the app and its
    // folder.
    TempApp t{"cli"};
    FakeServer fake;
    std::string mp3;
    Catalogo() {
        // The base ends in a slash while the scripted paths read "/v1/audio/", so the client must
        // join the two without doubling it.
        t.sandbox.setEnv("OPENVERSE_API_BASE", fake.url() + "/v1/");
        mp3 = readFile(makeTestTone(t.sandbox.sub(""), 1, 440, "tono.mp3")).value_or("");
        // A constructor cannot use ASSERT, which returns from the function. If the tone could not
        // be made, this records the failure and the test goes on with an empty body.
        EXPECT_FALSE(mp3.empty());
        // The content type says nothing about audio, and neither the record nor the "/go/" address
        // names a format. Apart from the bytes, only the redirect's target says MP3, in capitals,
        // while the stored file is expected to end in ".mp3".
        FakeResponse file{200, mp3, "application/octet-stream"};
        fake.script("GET", "/files/lluvia.MP3", file);
        // The Location is relative, so the client has to resolve it against the address it has
        // just asked.
        fake.script("GET", "/go/8c2d1e99", FakeResponse{302, "", "text/plain", {{"Location", "/files/lluvia.MP3"}}});
    }
    Sounds& s() { return *t->Sounds; }
    // Counts the requests logged since the last clearRequests whose path starts with the prefix;
    // each match adds 1 through the bool.
    size_t hits(const std::string& prefix) {
        size_t n = 0;
        for (const auto& r : fake.requests()) n += hasPrefix(r.path, prefix);
        return n;
    }
};

}  // namespace

// Search is checked from both ends: first what it makes of an answer, then the exact query it
// sent, and last a table of words that either map to query values or are refused.
TEST(Sonidos, SearchSendsTheQueryValues) {
    Catalogo c;
    // Three records go out and one is usable: the second has no id and the third no address. The
    // count of 41 is the catalogue's own and has nothing to do with how many records survive.
    c.fake.script("GET", "/v1/audio/",
                  FakeResponse::json(200, R"({"result_count":41,"page_count":3,"page":3,"results":[)" +
                                              record("8c2d1e99", c.fake.url() + "/go/8c2d1e99") + "," +
                                              record("", "http://x/y.mp3") + "," + record("sinurl", "") + "]}"));
    // The arguments carry outer spaces, an accent and mixed case, so the expected query further
    // down shows that each is normalised before it is sent.
    auto page = c.s().Search(Context::background(), "  lluvia ", "Música", "Muy-Corta", false, 3);
    ASSERT_TRUE(page) << page.error().text();
    EXPECT_EQ(page->total, 41);
    EXPECT_EQ(page->page, 3);
    EXPECT_EQ(page->pages, 3);
    ASSERT_EQ(page->results.size(), 1u);  // no id, no address: skipped
    const Sound& s = page->results[0];
    EXPECT_EQ(s.title, "Lluvia sobre tejado");
    EXPECT_EQ(s.duration, 2.345);
    EXPECT_EQ(s.tags, (std::vector<std::string>{"lluvia", "tejado"}));
    EXPECT_TRUE(s.commercial);
    EXPECT_TRUE(s.needsCredit);
    // The path stays empty because nothing has been downloaded in this folder yet. The Routes test
    // shows the same search result with its path filled in after a download.
    EXPECT_EQ(s.path, "");

    auto reqs = c.fake.requests();
    ASSERT_EQ(reqs.size(), 1u);
    EXPECT_EQ(reqs[0].header("User-Agent"), "Tolvane/6.2.0 (programa de escritorio para Linux)");
    EXPECT_EQ(reqs[0].header("Accept"), "application/json");
    // The whole map is compared, so a parameter too many fails as surely as a missing one.
    // "Música" becomes "music" and "Muy-Corta" becomes "shortest".
    EXPECT_EQ(queryOf(reqs[0]), (std::map<std::string, std::string>{{"q", "lluvia"},
                                                                     {"page_size", "20"},
                                                                     {"mature", "false"},
                                                                     {"page", "3"},
                                                                     {"license_type", "commercial"},
                                                                     {"category", "music"},
                                                                     {"length", "shortest"}}));

    // Category, length, page and licence words, each case by what the catalogue sees.
    struct Case {
        std::string text, category, length;
        // True asks for every licence, which leaves license_type out of the query; false sends
        // "commercial".
        bool all;
        // Pages 0 and 1 both mean the first page and send no page value; from the table, 2 is sent
        // as it is.
        int64_t page;
        std::map<std::string, std::string> extra;  // beyond q, page_size and mature
        // Empty when the search must succeed. Otherwise it is the full error text, and the search
        // must stop before it sends anything.
        std::string err;
    };
    // Each "ñ" takes two bytes in UTF-8, so this text is 400 bytes long and still allowed. It
    // shows that the limit of 200 counts characters; one more "ñ" makes 201 and is refused.
    std::string long200 = repeat("ñ", 200);
    std::vector<Case> cases{
        {"lluvia", "efectos", "", false, 1, {{"license_type", "commercial"}, {"source", "freesound"}}, ""},
        {"lluvia", "todo", "cualquiera", true, 0, {}, ""},
        {"lluvia", "Cualquiera", "", true, 2, {{"page", "2"}}, ""},
        {"lluvia", "Todo", "", false, 1, {}, "categoría: efecto o musica"},
        {"lluvia", "", "eterna", false, 1, {}, "duración: muy-corta, corta, media o larga"},
        {"   ", "", "", false, 1, {}, "escribe qué sonido buscas"},
        {long200 + "ñ", "", "", false, 1, {}, "la búsqueda tiene más de 200 caracteres"},
        {long200, "", "larga", true, 1, {{"length", "long"}}, ""},
    };
    for (const auto& k : cases) {
        // The log is emptied for each case, so the counts of 0 and 1 below belong to that case
        // alone.
        c.fake.clearRequests();
        auto r = c.s().Search(Context::background(), k.text, k.category, k.length, k.all, k.page);
        if (!k.err.empty()) {
            ASSERT_FALSE(r) << k.category << k.length;
            EXPECT_EQ(r.error().text(), k.err);
            // A refused word costs no request: the check comes before the network.
            EXPECT_EQ(c.fake.count(), 0u);
            continue;
        }
        ASSERT_TRUE(r) << r.error().text();
        // The case lists only what varies; the three values sent with every search in this test
        // are added to a copy, with the text trimmed as Search must trim it.
        auto want = k.extra;
        want["q"] = trimSpace(k.text);
        want["page_size"] = "20";
        want["mature"] = "false";
        ASSERT_EQ(c.fake.count(), 1u);
        EXPECT_EQ(queryOf(c.fake.requests()[0]), want) << k.category << "/" << k.length;
    }
}

TEST(Sonidos, CatalogueAnswersAndErrors) {
    Catalogo c;
    struct Case {
        FakeResponse answer;
        std::string err;
        int64_t page;
    };
    // An answer with page 0 is reported as page 1. A 429 gets a message of its own and drops the
    // detail. Other failures add the detail, as text if it is a string or as compact JSON if it is
    // an object, and a body that is not JSON leaves just the status.
    std::vector<Case> cases{
        {FakeResponse::json(200, R"({"result_count":0,"page_count":0,"page":0,"results":[]})"), "", 1},
        {FakeResponse::json(429, R"({"detail":"slow down"})"),
         "Openverse limita las búsquedas sin cuenta; espera un minuto y vuelve a intentarlo", 0},
        {FakeResponse::json(500, R"({"detail":"x"})"), "Openverse respondió 500: x", 0},
        {FakeResponse::json(503, R"({"detail":{"code":7}})"), R"(Openverse respondió 503: {"code":7})", 0},
        {FakeResponse::text(502, "<html>"), "Openverse respondió 502", 0},
    };
    for (const auto& k : cases) {
        // Each round puts a new handler on the same path, so one app meets all the answers in
        // turn.
        c.fake.handle("GET", "/v1/audio/", [&](const FakeRequest&) { return k.answer; });
        auto r = c.s().Search(Context::background(), "lluvia", "", "", false, 1);
        if (k.err.empty()) {
            ASSERT_TRUE(r) << r.error().text();
            EXPECT_EQ(r->page, k.page);
            EXPECT_TRUE(r->results.empty());
        } else {
            ASSERT_FALSE(r);
            EXPECT_EQ(r.error().text(), k.err);
        }
    }
    // The script is for the trimmed id, while the call below passes it with spaces around it.
    c.fake.script("GET", "/v1/audio/nada/", FakeResponse::json(404, R"({"detail":"Not found."})"));
    auto missing = c.s().Get(Context::background(), " nada ");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().text(), "Openverse no encontró ese sonido");
    // The id becomes part of the request's path, so an empty one, or one with a slash, a
    // backslash, "?" or "#", is refused: such characters could turn it into another path or a
    // query.
    for (std::string bad : {"", "  ", "a/b", "a?b", "a#b", "a\\b"}) {
        auto r = c.s().Get(Context::background(), bad);
        ASSERT_FALSE(r) << bad;
        EXPECT_EQ(r.error().text(), "id de Openverse inválido");
    }
    // Nothing listens there any more.
    c.t.sandbox.setEnv("OPENVERSE_API_BASE", "http://127.0.0.1:1");
    auto down = c.s().Search(Context::background(), "lluvia", "", "", false, 1);
    ASSERT_FALSE(down);
    // Only the start of the message is fixed; the rest is the cause given by the connection and is
    // not pinned here.
    EXPECT_TRUE(hasPrefix(down.error().text(), "no pude conectar con Openverse: ")) << down.error().text();
}

TEST(Sonidos, DownloadThroughARedirectAndReuse) {
    Catalogo c;
    c.fake.script("GET", "/v1/audio/8c2d1e99/",
                  FakeResponse::json(200, record("8c2d1e99", c.fake.url() + "/go/8c2d1e99")));
    // Download returns the sound and a result together. Despite its name, err is true when the
    // download succeeded, here and in the tests below; it holds an error only when it is false.
    auto [got, err] = c.s().Download(Context::background(), "8c2d1e99");
    ASSERT_TRUE(err) << err.error().text();
    ASSERT_TRUE(got);
    // The name is built from the title, "_openverse-", the first six characters of the id
    // (8c2d1e99 gives 8c2d1e) and the format's extension.
    EXPECT_EQ(got->path, "Audios/Lluvia sobre tejado_openverse-8c2d1e.mp3");
    EXPECT_FALSE(got->savedAt.isZero());
    std::string file = c.t->WS.Root + "/" + got->path;
    EXPECT_EQ(readFile(file).value_or(""), c.mp3);
    // The ".part" name is where a transfer would be kept before it is complete; none may remain
    // beside the finished file.
    EXPECT_FALSE(fileExists(file + ".part"));
    auto reqs = c.fake.requests();
    // Three requests make one download: the record, the "/go/" address and the file it redirects
    // to. The transfer uses a shorter User-Agent than the catalogue search does.
    ASSERT_EQ(reqs.size(), 3u);
    EXPECT_EQ(reqs[1].path, "/go/8c2d1e99");
    EXPECT_EQ(reqs[1].header("User-Agent"), "Tolvane/6.2.0");

    SoundIndex idx = c.s().index();
    ASSERT_EQ(idx.count(got->path), 1u);
    // The path is stored twice, as the key and inside the entry, and the two must agree.
    EXPECT_EQ(idx[got->path].path, got->path);
    EXPECT_EQ(idx[got->path].license, "by");
    std::string text = readFile(c.t->WS.Hidden("sonidos.json")).value_or("");
    // The text on disk is pinned too: two-space indentation, the path as key and "id" as the first
    // field of the entry.
    EXPECT_TRUE(hasPrefix(text, "{\n  \"Audios/Lluvia sobre tejado_openverse-8c2d1e.mp3\": {\n    \"id\": \"8c2d1e99\","))
        << text;

    // While the file is there, the second download asks nothing.
    c.fake.clearRequests();
    auto [again, err2] = c.s().Download(Context::background(), "8c2d1e99");
    ASSERT_TRUE(err2);
    EXPECT_EQ(again->path, got->path);
    // Not even the record is asked for again: the index entry and the file on disk are enough to
    // answer.
    EXPECT_EQ(c.fake.count(), 0u);

    // Info by either slash; a path never downloaded has none.
    auto info = c.s().Info("Audios\\Lluvia sobre tejado_openverse-8c2d1e.mp3");
    ASSERT_TRUE(info);
    // The backslashes are turned round for the lookup only; the sound comes back with the path
    // exactly as the caller wrote it.
    EXPECT_EQ(info->path, "Audios\\Lluvia sobre tejado_openverse-8c2d1e.mp3");
    EXPECT_EQ(info->LicenseName(), "CC BY 4.0");
    EXPECT_FALSE(c.s().Info("Audios/otro.mp3"));

    // The file deleted: the next download fetches a new copy.
    ASSERT_EQ(::unlink(file.c_str()), 0);
    auto [fresh, err3] = c.s().Download(Context::background(), "8c2d1e99");
    ASSERT_TRUE(err3) << err3.error().text();
    EXPECT_TRUE(fileExists(file));
    // The log was cleared before the second download, which asked nothing, so the single hit on
    // the file comes from this third one.
    EXPECT_EQ(c.hits("/files/"), 1u);
}

TEST(Sonidos, DownloadFailuresLeaveNothing) {
    Catalogo c;
    std::string base = c.fake.url();
    // One byte over the cap, the smallest size that must be refused.
    c.fake.script("GET", "/big.mp3", FakeResponse{.status = 200, .contentType = "audio/mpeg", .size = kMaxSonido + 1});
    c.fake.script("GET", "/exact.mp3", FakeResponse{200, c.mp3, "audio/mpeg"});
    c.fake.script("GET", "/empty.mp3", FakeResponse{200, "", "audio/mpeg"});
    c.fake.script("GET", "/gone.mp3", FakeResponse::text(403, "no"));
    std::string wav = readFile(makeTestTone(c.t.sandbox.sub(""), 0.3, 440, "ruido.wav")).value_or("");
    // The address has no extension and the record no filetype, so the content type is the label
    // that names the format. Its "; charset=binary" must not keep it from being read as WAV.
    c.fake.script("GET", "/sound", FakeResponse{200, wav, "audio/x-wav; charset=binary"});
    c.fake.script("GET", "/page.html", FakeResponse{200, "<html>", "text/html"});
    // A record that says mp3 over a site's page: the page is no sound.
    c.fake.script("GET", "/page.mp3", FakeResponse{200, "<html><body>404</body></html>", "text/html"});
    struct Case {
        // An empty file means that the download must fail. An err that ends in ": " is compared as
        // a prefix, because what follows depends on the bytes that arrived.
        std::string id, url, filetype, err, file;
    };
    std::vector<Case> cases{
        {"big00001", base + "/big.mp3", "mp3", "el archivo pesa más de 300 MB", ""},
        {"vacio001", base + "/empty.mp3", "", "el archivo llegó vacío", ""},
        {"gone0001", base + "/gone.mp3", "", "el sitio de origen (freesound) respondió 403 al bajar el sonido", ""},
        {"html0001", base + "/page.html", "", "el archivo de ese sonido no es de un formato de audio conocido", ""},
        {"html0002", base + "/page.mp3", "mp3", "el archivo descargado no es un sonido: ", ""},
        {"nourl001", "", "", "", ""},
        {"wav00001", base + "/sound", "", "", "Audios/Ruido_openverse-wav000.wav"},
        {"exact001", base + "/exact.mp3", "MP3", "", "Audios/Ruido_openverse-exact0.mp3"},
    };
    for (const auto& k : cases) {
        // All these records are cc0, which is why the sounds that do get stored must not need
        // credit.
        std::string rec = record(k.id, k.url, "cc0", "Ruido", k.filetype);
        // The key is removed altogether, where the search test sends an empty address. This case
        // leaves err empty in the table; its message stands in the comparison below.
        if (k.url.empty()) {
            auto j = *parseJson(rec);
            j.erase("url");
            rec = j.dump();
        }
        c.fake.script("GET", "/v1/audio/" + k.id + "/", FakeResponse::json(200, rec));
        auto [got, err] = c.s().Download(Context::background(), k.id);
        if (k.file.empty()) {
            ASSERT_FALSE(err) << k.id;
            if (hasSuffix(k.err, ": "))
                EXPECT_TRUE(hasPrefix(err.error().text(), k.err)) << err.error().text();
            else
                EXPECT_EQ(err.error().text(),
                          k.url.empty() ? "Openverse no tiene un enlace de descarga para ese sonido" : k.err);
        } else {
            ASSERT_TRUE(err) << k.id << ": " << err.error().text();
            EXPECT_EQ(got->path, k.file);
            EXPECT_FALSE(got->needsCredit);
        }
    }
    // Only the two stored sounds are left, and no partial file.
    std::vector<std::string> left;
    for (const auto& e : std::filesystem::directory_iterator(c.t->WS.Folder("audios")))
        left.push_back(e.path().filename().string());
    // A directory listing has no fixed order, so the names are sorted before they are compared.
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{"Ruido_openverse-exact0.mp3", "Ruido_openverse-wav000.wav"}));
    // The index agrees with the folder: none of the failed downloads left an entry.
    EXPECT_EQ(c.s().index().size(), 2u);
}

TEST(Sonidos, TwoProgramsDownloadingAtOnceKeepBothEntries) {
    Catalogo c;
    // A second program on the same work folder: its own service, its own lock.
    auto other = NewAppWithStore(c.t->Store, "cli");
    ASSERT_TRUE(other) << other.error().text();
    constexpr int kN = 6;  // fewer than the fake server's threads, which all wait together
    // The barrier opens only when all kN transfers have arrived. A download that stopped before
    // its transfer would leave the others waiting, so each thread must reach the file exactly
    // once.
    std::barrier together(kN);
    for (int i = 0; i < kN; i++) {
        // The ids run from ab000000 to ab000005 and share their first six characters, the part
        // that goes into the file name. The different titles are what keep the six files apart.
        std::string id = Sprintf("ab%06d", i);
        c.fake.script("GET", "/v1/audio/" + id + "/",
                      FakeResponse::json(200, record(id, c.fake.url() + "/files/" + id + ".mp3", "by",
                                                     Sprintf("Sonido %d", i))));
    }
    // Every transfer waits for the others, so that the index writes meet.
    c.fake.handle("GET", "/files/*", [&](const FakeRequest&) {
        together.arrive_and_wait();
        return FakeResponse{200, c.mp3, "audio/mpeg"};
    });
    std::vector<std::thread> runs;
    // The threads only count failures; an ASSERT inside one would end that lambda and not the
    // test.
    std::atomic<int> failed{0};
    for (int i = 0; i < kN; i++) {
        // Even numbers use the first program and odd ones the second, three downloads each.
        Sounds& s = i % 2 ? *(*other)->Sounds : c.s();
        // The number is copied because the loop goes on changing it. Capturing s by reference is
        // sound, since it refers to the service itself, which outlives the threads.
        runs.emplace_back([&s, &failed, i] {
            auto [got, err] = s.Download(Context::background(), Sprintf("ab%06d", i));
            if (!err) failed++;
        });
    }
    // Joining comes before the checks, so every index write is over, and before the barrier and
    // the server go out of scope.
    for (auto& r : runs) r.join();
    EXPECT_EQ(failed.load(), 0);
    // A program that wrote back its own older copy of the index would lose entries of the other,
    // and the count would fall below six.
    EXPECT_EQ(c.s().index().size(), size_t(kN));
}

TEST(Sonidos, LicenceRules) {
    struct Case {
        std::string code, version;
        bool commercial, credit;
        std::string name;
    };
    // "nc" bars commercial use both at the start of a code and inside it. Only cc0 and pdm do
    // without credit, and both have names that ignore the version: "CC0" stays so even with "1.0".
    for (const auto& k : std::vector<Case>{
             {"by-nc-sa", "4.0", false, true, "CC BY-NC-SA 4.0"},
             {"by-nc", "3.0", false, true, "CC BY-NC 3.0"},
             {"nc-sampling+", "", false, true, "CC NC-SAMPLING+ "},
             {"sampling+", "1.0", true, true, "CC SAMPLING+ 1.0"},
             {"cc0", "1.0", true, false, "CC0"},
             {"pdm", "", true, false, "Dominio público"},
             {"by", "4.0", true, true, "CC BY 4.0"},
             {"by-sa", "", true, true, "CC BY-SA"},
         }) {
        auto [commercial, credit] = licenseFlags(k.code);
        EXPECT_EQ(commercial, k.commercial) << k.code;
        EXPECT_EQ(credit, k.credit) << k.code;
        Sound s;
        s.license = k.code;
        s.licenseVersion = k.version;
        EXPECT_EQ(s.LicenseName(), k.name) << k.code;
    }
    // This record has no title, so the name is made from the first eight characters of the id.
    // Codes in capitals are lowered, and of the 15 tags 12 are kept.
    ovAudio a;
    a.id = "0123456789";
    a.license = "BY-NC";
    a.filetype = "MP3";
    a.duration = 1500;
    for (int i = 0; i < 15; i++) a.tags.push_back({Sprintf("t%d", i)});
    Sound s = a.sound();
    EXPECT_EQ(s.title, "Sonido 01234567");
    EXPECT_EQ(s.license, "by-nc");
    EXPECT_EQ(s.filetype, "mp3");
    EXPECT_EQ(s.tags.size(), 12u);
    // The licence arrived as "BY-NC", so this also shows that the capitals do not hide the "nc".
    EXPECT_FALSE(s.commercial);
    // A sound never downloaded still carries its savedAt.
    EXPECT_TRUE(contains(marshal(s).value_or(""), R"("savedAt":"0001-01-01T00:00:00Z")"));
}

TEST(Sonidos, CreditsOfAProject) {
    Catalogo c;
    Sound lluvia;
    lluvia.id = "1";
    lluvia.title = "Lluvia";
    lluvia.creator = "Ana";
    lluvia.license = "by";
    lluvia.licenseVersion = "4.0";
    lluvia.landing = "https://freesound.org/s/1";
    lluvia.path = "Audios/lluvia.mp3";
    // The copies keep whatever is not set again, so all three sounds are CC BY 4.0. A blank
    // creator must read as unknown, and an empty landing page must give no address line.
    Sound trueno = lluvia;
    trueno.id = "2";
    trueno.title = "Trueno";
    trueno.creator = " ";
    trueno.landing = "";
    trueno.path = "Audios/trueno.mp3";
    Sound aplauso = lluvia;
    aplauso.id = "3";
    aplauso.title = "Aplauso";
    // A ready-made attribution takes the place of the line built from title, creator and licence,
    // trimmed at both ends. The landing page copied from the first sound still follows it.
    aplauso.attribution = " \"Aplauso\" by Bea is licensed under CC BY 4.0. ";
    aplauso.path = "Audios/aplauso.mp3";
    // The index is written by hand and no audio file is made, so Credits has to work from the
    // index alone.
    ASSERT_TRUE(writeJSONAtomic(c.t->WS.Hidden("sonidos.json"),
                                SoundIndex{{lluvia.path, lluvia}, {trueno.path, trueno}, {aplauso.path, aplauso}}));

    // Five paths give three sounds: the repeated one counts once and the imported voice, which is
    // not in the index, is passed over. The result is sorted by title, not in the order asked.
    auto list = c.s().Credits({"Audios/trueno.mp3", "Audios/lluvia.mp3", "Importados/voz.wav", "Audios/trueno.mp3",
                               "Audios/aplauso.mp3"});
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[0].title, "Aplauso");
    EXPECT_EQ(list[2].title, "Trueno");
    EXPECT_EQ(CreditsText("Tormenta", list),
              "Créditos de sonido de «Tormenta»\r\n"
              "\r\n"
              "- \"Aplauso\" by Bea is licensed under CC BY 4.0.\r\n"
              "  https://freesound.org/s/1\r\n"
              "- «Lluvia» de Ana, CC BY 4.0\r\n"
              "  https://freesound.org/s/1\r\n"
              "- «Trueno» de autor desconocido, CC BY 4.0\r\n"
              "\r\n"
              "Sonidos encontrados en Openverse (https://openverse.org). Copia estas líneas en la descripción del "
              "video cuando publiques.\r\n");
    // With no sounds the heading and the closing line remain, with both blank lines between them.
    // Leaving the file out altogether is up to the caller, as the export test shows.
    EXPECT_EQ(CreditsText("Nada", {}),
              "Créditos de sonido de «Nada»\r\n"
              "\r\n"
              "\r\n"
              "Sonidos encontrados en Openverse (https://openverse.org). Copia estas líneas en la descripción del "
              "video cuando publiques.\r\n");
}

namespace {
// TEST_F needs a class derived from Test; the second base brings the app and the project helpers.
struct ExportCredits : ::testing::Test, studio::testing::RenderFixture {};
}  // namespace

TEST_F(ExportCredits, AnExportWritesTheCreditsOfAUsedSound) {
    FakeServer fake;
    // This base has no "/v1/", so the records are scripted directly under "/audio/".
    app.sandbox.setEnv("OPENVERSE_API_BASE", fake.url());
    std::string mp3 = readFile(makeTestTone(scratch(""), 1, 440, "tono.mp3")).value_or("");
    // Both records point at the same MP3; the id and the title are what make them two sounds.
    fake.script("GET", "/audio/8c2d1e99/", FakeResponse::json(200, record("8c2d1e99", fake.url() + "/a.mp3")));
    fake.script("GET", "/audio/cc000001/",
                FakeResponse::json(200, record("cc000001", fake.url() + "/a.mp3", "cc0", "Libre")));
    fake.script("GET", "/a.mp3", FakeResponse{200, mp3, "audio/mpeg"});
    auto [by, e1] = app->Sounds->Download(Context::background(), "8c2d1e99");
    ASSERT_TRUE(e1) << e1.error().text();
    auto [libre, e2] = app->Sounds->Download(Context::background(), "cc000001");
    ASSERT_TRUE(e2) << e2.error().text();

    std::string v = makeTestVideo(media(), 1, 160, 90, {.fps = 25, .audio = true});
    Project p = project("Tormenta", 160, 90, 25);
    p.clips = {clip(v, 0, 1)};
    // Each item plays the whole one-second tone from the start of the timeline, so the tests
    // differ only in which sounds are used.
    auto audio = [&](const std::string& id, const std::string& src) {
        AudioItem a;
        a.id = id;
        a.src = src;
        a.start = 0;
        a.in = 0;
        a.out = 1;
        a.volume = 1;
        return a;
    };
    p.audio = {audio("a1", libre->path)};
    save(p);
    ExportOpts o;
    o.Format = "mp3";
    // Only a sound that asks for credit writes the file.
    ASSERT_TRUE(app->Renderer->Render(Context::background(), p.id, "", "tú", o));
    EXPECT_FALSE(fileExists(editados() + "/Tormenta_v1_creditos.txt"));

    // The first export added a version to the stored project, and the local copy is older than
    // that. The edit therefore starts from a fresh load.
    p = load(p.id);
    // The CC BY sound is used twice and must be credited once. Now that one sound asks for credit,
    // the cc0 one is listed as well.
    p.audio = {audio("a1", libre->path), audio("a2", by->path), audio("a3", by->path)};
    save(p);
    auto out = app->Renderer->Render(Context::background(), p.id, "", "tú", o);
    ASSERT_TRUE(out) << out.error().text();
    // The file opens with the UTF-8 byte order mark, which CreditsText does not return; the export
    // adds it when it writes the text.
    EXPECT_EQ(readFile(editados() + "/Tormenta_v2_creditos.txt").value_or(""),
              "\xEF\xBB\xBF"
              "Créditos de sonido de «Tormenta»\r\n"
              "\r\n"
              "- «Libre» de Ana, CC0\r\n"
              "  https://freesound.org/s/cc000001\r\n"
              "- «Lluvia sobre tejado» de Ana, CC BY 4.0\r\n"
              "  https://freesound.org/s/8c2d1e99\r\n"
              "\r\n"
              "Sonidos encontrados en Openverse (https://openverse.org). Copia estas líneas en la descripción del "
              "video cuando publiques.\r\n");
    // The version keeps the path relative to the work folder. Its number, v2, counts the earlier
    // export that wrote no credits.
    EXPECT_EQ(load(p.id).versions.back().credits, "Editados/Tormenta_v2_creditos.txt");
}

TEST(Sonidos, Routes) {
    Catalogo c;
    testsupport::LiveServer live(c.t.app.get());
    // The API expects this token as a header; the last request of the test leaves it out and must
    // get a 401.
    std::vector<std::pair<std::string, std::string>> tok{{"X-Token", live.token()}};
    c.fake.script("GET", "/v1/audio/",
                  FakeResponse::json(200, R"({"result_count":1,"page_count":1,"page":1,"results":[)" +
                                              record("8c2d1e99", c.fake.url() + "/go/8c2d1e99") + "]}"));
    c.fake.script("GET", "/v1/audio/8c2d1e99/",
                  FakeResponse::json(200, record("8c2d1e99", c.fake.url() + "/go/8c2d1e99")));

    // The category is percent-encoded UTF-8, so the route must decode it to "Música" before Search
    // can recognise it.
    auto found = testsupport::get(live.port(),
                                  "/api/sounds/search?q=lluvia&category=M%C3%BAsica&length=Muy-Corta&page=3&all=true",
                                  tok);
    ASSERT_EQ(found.status, 200) << found.body;
    auto q = queryOf(c.fake.requests().back());
    EXPECT_EQ(q["page"], "3");
    EXPECT_EQ(q["license_type"], "commercial");  // only "1" asks for every licence
    EXPECT_EQ(q["category"], "music");
    EXPECT_EQ(q["length"], "shortest");
    auto page = parseJson(found.body);
    ASSERT_TRUE(page);
    EXPECT_EQ((*page)["results"][0]["id"], "8c2d1e99");
    // An empty path is left out of the JSON instead of being sent as "".
    EXPECT_FALSE((*page)["results"][0].contains("path"));

    // A page that is not a number falls back to the first page, which sends no page value, and
    // "all=1" drops the licence filter.
    auto firstPage = testsupport::get(live.port(), "/api/sounds/search?q=lluvia&page=x&all=1", tok);
    ASSERT_EQ(firstPage.status, 200);
    q = queryOf(c.fake.requests().back());
    EXPECT_EQ(q.count("page"), 0u);
    EXPECT_EQ(q.count("license_type"), 0u);

    auto bad = testsupport::get(live.port(), "/api/sounds/search?q=lluvia&category=Todo", tok);
    EXPECT_EQ(bad.status, 400);
    EXPECT_EQ((*parseJson(bad.body))["error"], "categoría: efecto o musica");

    auto none = testsupport::get(live.port(), "/api/sounds/info?path=Audios/nunca.mp3", tok);
    EXPECT_EQ(none.status, 200);
    // A sound that is not in the index is an ordinary answer, status 200 with null, and not an
    // error.
    EXPECT_EQ(none.body, "{\"sound\":null}\n");

    auto dl = testsupport::call(live.port(), {"POST", "/api/sounds/download", tok, R"({"id":"8c2d1e99"})"});
    ASSERT_EQ(dl.status, 200) << dl.body;
    auto sound = parseJson(dl.body);
    EXPECT_EQ((*sound)["path"], "Audios/Lluvia sobre tejado_openverse-8c2d1e.mp3");

    // Here the slash and the spaces are percent-encoded; the path must be decoded before it can
    // match the index key.
    auto info = testsupport::get(
        live.port(), "/api/sounds/info?path=Audios%2FLluvia%20sobre%20tejado_openverse-8c2d1e.mp3", tok);
    EXPECT_EQ((*parseJson(info.body))["sound"]["license"], "by");

    // The search now knows the downloaded one.
    auto again = testsupport::get(live.port(), "/api/sounds/search?q=lluvia", tok);
    EXPECT_EQ((*parseJson(again.body))["results"][0]["path"], "Audios/Lluvia sobre tejado_openverse-8c2d1e.mp3");

    // The first body is cut-off JSON and fails as a body. The next one parses well and is refused
    // by the check on the id, whose message reaches the client.
    auto badBody = testsupport::call(live.port(), {"POST", "/api/sounds/download", tok, "{"});
    EXPECT_EQ(badBody.status, 400);
    auto badId = testsupport::call(live.port(), {"POST", "/api/sounds/download", tok, R"({"id":"a/b"})"});
    EXPECT_EQ(badId.status, 400);
    EXPECT_EQ((*parseJson(badId.body))["error"], "id de Openverse inválido");
    auto noToken = testsupport::get(live.port(), "/api/sounds/info?path=x");
    EXPECT_EQ(noToken.status, 401);
}

TEST(Sonidos, AnUnreadableIndexAndAnAudioFolderLeadingOutside) {
    Catalogo c;
    c.fake.script("GET", "/v1/audio/8c2d1e99/",
                  FakeResponse::json(200, record("8c2d1e99", c.fake.url() + "/go/8c2d1e99")));
    // A broken index counts as empty: the download writes a new one.
    ASSERT_TRUE(writeFile(c.t->WS.Hidden("sonidos.json"), "{no es json", 0644));
    EXPECT_TRUE(c.s().index().empty());
    EXPECT_FALSE(c.s().Info("Audios/x.mp3"));
    auto [got, err] = c.s().Download(Context::background(), "8c2d1e99");
    ASSERT_TRUE(err) << err.error().text();
    // The single entry shows that the broken text was replaced by a readable index.
    EXPECT_EQ(c.s().index().size(), 1u);

    // An audio folder that a link leads out of the work folder takes nothing.
    std::string outside = c.t.sandbox.sub("fuera");
    ASSERT_TRUE(mkdirAll(outside, 0755));
    std::string audios = c.t->WS.Folder("audios");
    // This also deletes the file just downloaded, so the next call cannot be answered by reuse,
    // and it frees the name for the link, which symlink could not create over an existing folder.
    removeTree(audios);
    ASSERT_EQ(::symlink(outside.c_str(), audios.c_str()), 0);
    auto [none, refused] = c.s().Download(Context::background(), "8c2d1e99");
    EXPECT_FALSE(refused);
    // Looking for an empty folder, and not for one file name, also catches a partial file left
    // behind.
    EXPECT_TRUE(std::filesystem::is_empty(outside));
}
