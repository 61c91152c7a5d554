// The real desktop program against what an attacker or a careless agent
// sends it: packages that are no zip, answers that are no media, a program
// killed halfway through a style, a film manifest with a wrong field.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "base/archivo.h"
#include "base/files.h"
#include "base/json.h"
#include "base/strings.h"
#include "core/jsonfile.h"
#include "gen/jobs.h"
#include "platform/process.h"
#include "styles/estilos.h"
#include "support/fake_server.h"
#include "support/media.h"
#include "support/procs.h"
#include "support/programa.h"

using namespace studio;
using namespace studio::testing;

namespace {

Json jsonOf(const testsupport::HttpAnswer& a) {
    return parseJson(a.body).value_or(Json());
}

// Posts raw bytes as the whole body, with no form around them. The Connection header asks for the
// connection to end with the answer.
testsupport::HttpAnswer subir(Programa& prog, const std::string& target, const std::string& body) {
    return testsupport::call(prog.port, {.method = "POST",
                                         .target = target,
                                         .headers = {{"X-Token", prog.token},
                                                     {"Connection", "close"},
                                                     {"Content-Type", "application/octet-stream"}},
                                         .body = body});
}

// A tar header of one regular file whose declared size only the base-256
// form holds.
std::string cabeceraTar(const std::string& nombre, int64_t tamano) {
    // A tar header is one block of 512 bytes. Filling it with NUL first ends each text field that
    // is shorter than its space; the name has 100 bytes before the mode begins.
    std::string h(512, '\0');
    h.replace(0, nombre.size(), nombre);
    h.replace(100, 7, "0000644");
    h.replace(108, 7, "0000000");
    h.replace(116, 7, "0000000");
    // The top bit of the size field says that a binary number follows. The usual eleven octal
    // digits stop just short of 8 GiB.
    h[124] = char(0x80);
    // Writes the size with its lowest byte last, at offset 135. For 1 TiB, or 2 to the 40th, only
    // byte 5 is set, and it lands at offset 130.
    for (int i = 0; i < 8; i++) h[135 - i] = char((uint64_t(tamano) >> (8 * i)) & 0xff);
    h.replace(136, 11, "00000000000");
    h[156] = '0';
    // The length is given because the text ends in a NUL that belongs to the field.
    h.replace(257, 8, std::string("ustar  \0", 8));
    // The checksum is taken with its own field filled with spaces, so this comes after all the
    // other fields are written and before the sum.
    h.replace(148, 8, "        ");
    // Summed as unsigned bytes: the 0x80 in the size field would count as negative where char is
    // signed.
    unsigned suma = 0;
    for (unsigned char c : h) suma += c;
    char cs[8];
    std::snprintf(cs, sizeof cs, "%06o", suma);
    // Six octal digits, then a NUL and a space, overwrite the eight spaces.
    h.replace(148, 6, cs);
    h[154] = '\0';
    h[155] = ' ';
    return h;
}

// A zstd-compressed tar that declares estilo.json of 1 TiB and holds
// gigas GiB of zeros, in a few megabytes: zstd frames one after another are
// one stream.
std::string bombaZstd(const std::string& dir, int gigas) {
    std::string cab = dir + "/cabecera", cero = dir + "/cero.zst";
    // Only the header is written; its 1 TiB is a claim with no such data behind it.
    EXPECT_TRUE(writeFile(cab, cabeceraTar("estilo.json", int64_t(1) << 40)));
    ProcessSpec uno;
    uno.path = "bash";
    // The two paths reach the script as $0 and $1 instead of being pasted into it, so their
    // characters need no quoting. The second command compresses 1 GiB of zeros.
    uno.args = {"-c", "zstd -q -c \"$0\" > \"$0.zst\" && head -c 1073741824 /dev/zero | zstd -q -1 -c > \"$1\"",
                cab, cero};
    auto r = runProcess(Context::background(), uno);
    EXPECT_TRUE(r.ok()) << r.err;
    std::string out = readFile(cab + ".zst").value_or("");
    std::string frame = readFile(cero).value_or("");
    EXPECT_FALSE(frame.empty());
    // The same compressed GiB is appended again and again, so 600 GiB cost one compression and
    // little memory.
    for (int i = 0; i < gigas; i++) out += frame;
    return out;
}

// The user styles folder of the work folder.
std::string misEstilos(TempApp& t) {
    return t->Estilos->misRoot();
}

// Sorted, because readDir's order is not relied on; a folder that cannot be read gives an empty
// list.
std::vector<std::string> nombresEn(const std::string& dir) {
    std::vector<std::string> out;
    for (const auto& e : readDir(dir).value_or(std::vector<DirEntry>{})) out.push_back(e.name);
    std::sort(out.begin(), out.end());
    return out;
}

// Counts regular files at any depth. The folder may be changing while it is walked, so an error
// while stepping ends the count with what was found so far.
size_t archivosBajo(const std::string& dir) {
    size_t n = 0;
    std::error_code ec;
    for (auto it = std::filesystem::recursive_directory_iterator(dir, ec); !ec && it != decltype(it)(); it.increment(ec))
        if (it->is_regular_file()) n++;
    return n;
}

}  // namespace

TEST(ProgramaHostil, APackageThatIsNoZipIsRefusedAtOnce) {
    TempApp t;
    // 600 GiB of zeros behind one entry: passing it by would inflate all of it.
    std::string bomba = bombaZstd(t.dir, 600);
    // The upload itself must stay small, so that the time measured below is not spent on sending
    // it.
    ASSERT_LT(bomba.size(), size_t(40) << 20);
    Programa prog(t);
    ASSERT_GT(prog.port, 0);
    for (const char* ruta : {"/api/estilos/importar", "/api/fuentes/mias?nombre=x.zip"}) {
        auto start = std::chrono::steady_clock::now();
        auto a = subir(prog, ruta, bomba);
        double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        // A refusal alone is not enough: inflating the whole entry first could end in a 400 too,
        // which is why the time is checked as well.
        EXPECT_EQ(a.status, 400) << ruta << " " << a.body;
        EXPECT_LT(took, 20) << ruta;
    }
    // A style package that is a tar is no package at all, however well made.
    std::string tar = cabeceraTar("estilo.json", 2);
    // The two bytes of content are padded with 510 to fill a block of 512; two empty blocks then
    // end the archive.
    tar += std::string("{}") + std::string(510, '\0') + std::string(1024, '\0');
    auto a = subir(prog, "/api/estilos/importar", tar);
    EXPECT_EQ(a.status, 400) << a.body;
    EXPECT_EQ(jsonOf(a).value("error", ""), "no es un archivo de estilo (.brenkestilo)") << a.body;
    // The program must still be serving after all the refusals.
    EXPECT_TRUE(prog.answers());
}

namespace {

// A package of one style with 150 notes of 200 KiB that do not compress.
std::string paqueteGrande() {
    // This file and the 150 notes make the 151 that soloEstilosEnteros counts; change one and the
    // other must follow.
    std::vector<ArchivoZip> archivos{{"grande/estilo.json", R"({"nombre":"Grande","formato":1})"}};
    // 150 times 204,800 bytes is about 29 MiB, under the 40 MiB the test asserts, and enough
    // separate files to be caught while they are written.
    for (int i = 0; i < 150; i++) archivos.push_back({Sprintf("grande/notas/n%03d.md", i), randBytes(200 << 10)});
    return *escribirZip(archivos, Time::now());
}

// Stops the program with SIGKILL once a new folder of the user styles
// folder (other than those in antes) holds at least three files; false when
// the request ended first.
bool matarAMitad(Programa& prog, TempApp& t, const std::vector<std::string>& antes,
                 const std::function<testsupport::HttpAnswer()>& pedir) {
    // The request blocks, so it runs in a thread of its own while this one watches the disk; the
    // flag is atomic because both threads use it.
    std::atomic<bool> contestado{false};
    std::thread peticion([&] {
        (void)pedir();
        // Also reached when the program dies, since the call then returns without a proper answer.
        contestado = true;
    });
    bool matado = false;
    auto hasta = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!contestado && std::chrono::steady_clock::now() < hasta) {
        for (const auto& n : nombresEn(misEstilos(t))) {
            // Folders seen before the request are no sign of progress, and the lock is no style.
            // Other hidden names do count, as a style may be built under one.
            if (std::find(antes.begin(), antes.end(), n) != antes.end() || n == ".estilos.lock") continue;
            std::string dir = misEstilos(t) + "/" + n;
            // Three files show that writing is under way, with most of the 151 still to come.
            if (!dirExists(dir) || archivosBajo(dir) < 3) continue;
            ::kill(prog.proc.pid(), SIGKILL);
            matado = true;
            break;
        }
        if (matado) break;
    }
    // The thread uses this function's locals and the caller's request, so it has to end before the
    // return.
    peticion.join();
    // Ends the program also when nothing was caught, so that the next try starts a new one.
    prog.matar();
    return matado;
}

// Every user style folder is whole (151 files, estilo.json among them) and
// nothing hidden but the lock is left.
void soloEstilosEnteros(TempApp& t) {
    for (const auto& n : nombresEn(misEstilos(t))) {
        if (n == ".estilos.lock") continue;
        // Checked before the test for estilo.json, so a hidden folder fails even when it holds
        // none.
        EXPECT_FALSE(hasPrefix(n, ".")) << n << " was left";
        std::string dir = misEstilos(t) + "/" + n;
        // Only folders with an estilo.json are held to the full count.
        if (!fileExists(dir + "/estilo.json")) continue;
        EXPECT_EQ(archivosBajo(dir), 151u) << n << " is a half style";
    }
}

}  // namespace

TEST(ProgramaHostil, AStyleImportOrCopyKilledHalfwayLeavesNoHalfStyle) {
    TempApp t;
    std::string paquete = paqueteGrande();
    ASSERT_LT(paquete.size(), size_t(40) << 20);
    bool visto = false;
    // The kill may land after the folder is whole: tried until one lands before.
    for (int intento = 0; intento < 4 && !visto; intento++) {
        Programa prog(t);
        ASSERT_GT(prog.port, 0);
        // The names are listed after the new program has started, so whatever an earlier try left
        // behind counts as old and cannot set off the kill.
        visto = matarAMitad(prog, t, nombresEn(misEstilos(t)),
                            [&] { return subir(prog, "/api/estilos/importar", paquete); });
    }
    ASSERT_TRUE(visto) << "no import was caught halfway";
    {
        // The check follows a fresh start on the same work folder: what must be whole is what a
        // user finds after starting again.
        Programa prog(t);
        ASSERT_GT(prog.port, 0);
        soloEstilosEnteros(t);
        // One whole style to copy.
        auto a = subir(prog, "/api/estilos/importar", paquete);
        ASSERT_EQ(a.status, 200) << a.body;
    }
    // Any whole style will do as the source; with several, the last in name order is taken.
    std::string origen;
    for (const auto& n : nombresEn(misEstilos(t)))
        if (fileExists(misEstilos(t) + "/" + n + "/estilo.json")) origen = n;
    ASSERT_FALSE(origen.empty());
    visto = false;
    for (int intento = 0; intento < 4 && !visto; intento++) {
        Programa prog(t);
        ASSERT_GT(prog.port, 0);
        // The copy is watched like the import: the source is already listed as old, so only the
        // new folder can trigger the kill.
        visto = matarAMitad(prog, t, nombresEn(misEstilos(t)), [&] {
            return prog.api("POST", "/api/estilos/duplicar", R"({"slug":")" + origen + R"(","nombre":"Copia"})");
        });
    }
    ASSERT_TRUE(visto) << "no copy was caught halfway";
    Programa prog(t);
    ASSERT_GT(prog.port, 0);
    // The styles made by the import and the copy have the same files, so the same count holds for
    // both.
    soloEstilosEnteros(t);
    auto lista = jsonOf(prog.api("GET", "/api/estilos"));
    ASSERT_TRUE(lista.is_array() || lista.is_object()) << lista.dump().substr(0, 300);
}

TEST(ProgramaHostil, LeftoversOfRunsThatDiedAreSweptAtStart) {
    TempApp t;
    std::string tmp = t.ws + "/.brenk/tmp";
    // A subtitle run's folder with its lock file, no longer held by anyone.
    ASSERT_TRUE(mkdirAll(tmp + "/subs-dead", 0755));
    // The lock file exists but nobody holds a lock on it, so its mere presence must not keep the
    // folder alive.
    ASSERT_TRUE(writeFile(tmp + "/subs-dead/.en-uso", ""));
    ASSERT_TRUE(writeFile(tmp + "/subs-dead/mezcla.wav", std::string(1 << 20, 'w')));
    // A save cut short in a user style, twenty minutes ago.
    std::string estilo = misEstilos(t) + "/mio";
    ASSERT_TRUE(mkdirAll(estilo, 0755));
    ASSERT_TRUE(writeFile(estilo + "/estilo.json", R"({"nombre":"Mío","slug":"mio","formato":1})"));
    std::string resto = estilo + "/.estilo.json.0123456789ab.tmp";
    ASSERT_TRUE(writeFile(resto, std::string(1 << 20, '{')));
    // The file's time is set back by hand. Age is what tells this leftover from the fresh one
    // below, which has the same form of name.
    auto hace = std::filesystem::file_time_type::clock::now() - std::chrono::minutes(20);
    std::filesystem::last_write_time(resto, hace);
    // One written just now is some write of the other program's, still going.
    std::string reciente = estilo + "/.estilo.json.ba9876543210.tmp";
    ASSERT_TRUE(writeFile(reciente, "{"));
    // Everything is in place before this line, because the sweep under test happens as the program
    // starts.
    Programa prog(t);
    ASSERT_GT(prog.port, 0);
    EXPECT_FALSE(dirExists(tmp + "/subs-dead"));
    EXPECT_FALSE(fileExists(resto));
    EXPECT_TRUE(fileExists(reciente));
    EXPECT_TRUE(fileExists(estilo + "/estilo.json"));
}

TEST(ProgramaHostil, ASecondDeleteInTheSameSecondTakesAName) {
    TempApp t;
    Programa prog(t);
    ASSERT_GT(prog.port, 0);
    // Made, deleted, made again and deleted at once: both go to the trash.
    for (int i = 0; i < 3; i++) {
        // The name "P" gives the slug "p", which is free again after each delete, so all three
        // rounds ask the trash for the same name.
        auto made = prog.api("POST", "/api/estilos/duplicar", R"({"slug":"brenk","nombre":"P"})");
        ASSERT_EQ(made.status, 200) << made.body;
        auto gone = prog.api("DELETE", "/api/estilos/p");
        EXPECT_EQ(gone.status, 200) << gone.body;
    }
    size_t enPapelera = 0;
    for (const auto& n : nombresEn(t.ws + "/.brenk/papelera"))
        if (hasPrefix(n, "estilo-p-")) enPapelera++;
    // Three entries mean that no delete replaced or lost an earlier one, even when they fall
    // within one second.
    EXPECT_EQ(enPapelera, 3u);
}

TEST(ProgramaHostil, AResultThatIsNoMediaIsNeverShownAsDownloaded) {
    TempApp t;
    FakeServer fake;
    std::string video = readFile(makeTestVideo(t.dir, 0.4, 64, 48, {.fps = 5})).value_or("");
    ASSERT_FALSE(video.empty());
    // Status and type look right here and only the body is empty, so the content itself has to be
    // checked.
    fake.script("GET", "/vacio.mp4", FakeResponse{200, "", "video/mp4"});
    fake.script("GET", "/pagina.mp4", FakeResponse{200, "<html><body>Not found</body></html>\n", "text/html"});
    FakeResponse enorme{200, "", "video/mp4"};
    // Claims 3 GiB while the body string stays empty, so the test need not hold that much.
    enorme.size = int64_t(3) << 30;
    fake.script("GET", "/enorme.mp4", enorme);
    fake.script("GET", "/bueno.mp4", FakeResponse{200, video, "video/mp4"});
    t->Store->UpdateConfig([&](Config& c) {
        c.SandAPIBase = fake.url();
        // With automatic downloads off, the requests below are what starts each one.
        c.AutoDownload = false;
    });
    ASSERT_TRUE(t->Store->SetSandKey("sk-sand"));
    std::string jobs = t->WS.Hidden("generaciones");
    std::vector<std::string> nombres{"vacio", "pagina", "enorme", "bueno"};
    for (size_t i = 0; i < nombres.size(); i++) {
        Job j;
        j.key = "sand-" + nombres[i];
        j.id = "gen-" + std::to_string(1000 + i);
        j.provider = "sand";
        j.api = "v2";
        j.modelId = j.model = "magi-2";
        j.mode = "refs";
        j.status = "succeeded";
        j.prompt = "un gato";
        j.duration = 5;
        j.createdAt = Time::now().utc();
        j.videoUrl = fake.url() + "/" + nombres[i] + ".mp4";
        // An hour ahead, so that the address is not taken as expired.
        j.urlExpiresAt = Time::now().add(3600);
        // The jobs are written as files before the program starts, and it finds them in the work
        // folder; the file name has to match the key.
        ASSERT_TRUE(writeJSONAtomic(jobs + "/" + j.key + ".json", j));
    }
    Programa prog(t);
    ASSERT_GT(prog.port, 0);
    for (const auto& n : nombres) {
        auto a = prog.api("POST", "/api/jobs/sand-" + n + "/download");
        // This only says that the download was accepted. How it ended is read from the job's file.
        EXPECT_EQ(a.status, 200) << a.body;
    }
    // Reads the file afresh at each call. A read that fails leaves a default Job, which the wait
    // below takes as not finished yet.
    auto leer = [&](const std::string& n) {
        Job j;
        (void)readJSON(jobs + "/sand-" + n + ".json", j);
        return j;
    };
    for (const auto& n : nombres) {
        // Waits for either final state, so a wrong outcome shows up in the checks below and not as
        // a timeout.
        ASSERT_TRUE(waitUntil([&] { return leer(n).download == "done" || leer(n).download == "error"; }, 90)) << n;
    }
    for (const auto& n : {"vacio", "pagina", "enorme"}) {
        Job j = leer(n);
        EXPECT_EQ(j.download, "error") << n;
        EXPECT_EQ(j.localPath, "") << n;
        EXPECT_TRUE(hasPrefix(j.downloadError, "no se pudo descargar: ")) << j.downloadError;
    }
    EXPECT_TRUE(contains(leer("vacio").downloadError, "el archivo descargado no es un video")) << leer("vacio").downloadError;
    EXPECT_TRUE(contains(leer("pagina").downloadError, "el archivo descargado no es un video"))
        << leer("pagina").downloadError;
    EXPECT_TRUE(contains(leer("enorme").downloadError, "el archivo pesa más de 1 GB")) << leer("enorme").downloadError;
    Job bueno = leer("bueno");
    EXPECT_EQ(bueno.download, "done") << bueno.downloadError;
    EXPECT_TRUE(fileExists(t.ws + "/" + bueno.localPath)) << bueno.localPath;
    // Only the good result is in the folder, and no part file is left.
    size_t enCarpeta = 0;
    for (const auto& n : nombresEn(t->WS.Folder("generados"))) {
        enCarpeta++;
        EXPECT_FALSE(hasSuffix(n, ".part")) << n;
    }
    // The three refused results left nothing here, under a final name or a partial one.
    EXPECT_EQ(enCarpeta, 1u);
}

TEST(ProgramaHostil, AFilmManifestWithAWrongFieldSaysWhich) {
    TempApp t;
    std::string film = t->WS.Folder("claude") + "/corto";
    ASSERT_TRUE(mkdirAll(film, 0755));
    ASSERT_TRUE(writeFile(film + "/index.html", "<!doctype html><title>x</title>"));
    ASSERT_TRUE(writeFile(film + "/textos.json", R"(["Hola"])"));
    // The number is valid JSON but far too large for a frame rate, so the manifest parses as text
    // and fails on that one field.
    ASSERT_TRUE(writeFile(film + "/brenk.json",
                          R"({"title":"Corto","fps":1e12,"editable":[{"label":"Textos","file":"textos.json","kind":"texts"}]})"));
    Programa prog(t);
    ASSERT_GT(prog.port, 0);
    auto a = prog.api("GET", "/api/films/corto");
    ASSERT_EQ(a.status, 200) << a.body;
    Json f = jsonOf(a);
    // The film may come bare or wrapped in a "film" field; both forms are accepted.
    if (f.contains("film")) f = f["film"];
    // The default is true, so an answer without the field fails the check instead of passing it.
    EXPECT_EQ(f.value("hasManifest", true), false) << a.body;
    std::string fallo = f.value("manifestError", "");
    EXPECT_TRUE(hasPrefix(fallo, "brenk.json no se pudo leer: ")) << a.body;
    EXPECT_TRUE(contains(fallo, "fps")) << fallo;
}

TEST(ProgramaHostil, ASoundThatIsAPageIsNotKept) {
    TempApp t;
    FakeServer fake;
    // Set before the program starts so that it inherits the address. The records scripted below
    // sit under the same /v1/ path.
    t.sandbox.setEnv("OPENVERSE_API_BASE", fake.url() + "/v1/");
    std::string mp3 = readFile(makeTestTone(t.dir, 0.5, 440, "tono.mp3")).value_or("");
    ASSERT_FALSE(mp3.empty());
    fake.script("GET", "/files/pagina.mp3", FakeResponse{200, "<html><body>Sin sonido</body></html>", "text/html"});
    fake.script("GET", "/files/tono.mp3", FakeResponse{200, mp3, "audio/mpeg"});
    // The two records differ only in id and address. Both claim to be mp3, so the page can be told
    // apart only once it is fetched.
    auto registro = [&](const std::string& id, const std::string& url) {
        return Json{{"id", id},           {"title", "Ruido"},        {"foreign_landing_url", "https://freesound.org/s/1"},
                    {"url", url},         {"creator", "Ana"},        {"license", "cc0"},
                    {"license_version", "1.0"}, {"source", "freesound"}, {"category", "sound_effect"},
                    {"filetype", "mp3"},  {"duration", 500}}
            .dump();
    };
    fake.script("GET", "/v1/audio/html0001/", FakeResponse::json(200, registro("html0001", fake.url() + "/files/pagina.mp3")));
    fake.script("GET", "/v1/audio/tono0001/", FakeResponse::json(200, registro("tono0001", fake.url() + "/files/tono.mp3")));
    Programa prog(t);
    ASSERT_GT(prog.port, 0);
    auto a = prog.api("POST", "/api/sounds/download", R"({"id":"html0001"})");
    EXPECT_EQ(a.status, 400) << a.body;
    EXPECT_TRUE(hasPrefix(jsonOf(a).value("error", ""), "el archivo descargado no es un sonido")) << a.body;
    auto b = prog.api("POST", "/api/sounds/download", R"({"id":"tono0001"})");
    EXPECT_EQ(b.status, 200) << b.body;
    // The name is the title, the source and the first six characters of the id: "tono0001" gives
    // "tono00". Being alone in the folder, it also shows that the page was not kept.
    EXPECT_EQ(nombresEn(t->WS.Folder("audios")), (std::vector<std::string>{"Ruido_openverse-tono00.mp3"}));
    // A missing index reads as an empty object, so the count of one fails then too; the refused
    // sound must not be listed.
    auto indice = parseJson(readFile(t->WS.Hidden("sonidos.json")).value_or("{}")).value_or(Json::object());
    EXPECT_EQ(indice.size(), 1u) << indice.dump();
}
