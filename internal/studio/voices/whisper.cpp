/*
 * Finds a speech program and its model, installs what is missing, and runs them over a WAV file to
 * get timed words. WhisperBin and WhisperModel are the shared lookups: the status row, the
 * installer and transcribe call them afresh, so a piece counts as soon as it is on disk.
 * installWhisper downloads, unpacks and then looks again to confirm the program arrived.
 * transcribe follows progress on the program's error output, waits for it to end, and hands the
 * JSON file it left to parseWhisperJSON. It does not check that the program and the model were
 * found, so that has to be settled beforehand.
 */
#include "voices/whisper.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <thread>
#include <vector>

#include "base/archivo.h"
#include "base/filepath.h"
#include "base/files.h"
#include "base/gofmt.h"
#include "base/strings.h"
#include "base/utf8.h"
#include "platform/process.h"
#include "platform/userdirs.h"

namespace studio {

namespace {

constexpr std::string_view kPrograma = "whisper-cli";
constexpr std::string_view kArchivo = "whisper-bin.zip";
// No whisper.cpp program archive is published for this system, and no model
// digest is pinned in this build: the variables name what to install.
constexpr std::string_view kArchivoSHA256 = "";
// Where the pinned pieces come from, as the confirmation names them.
constexpr std::string_view kFuentePrograma = "las versiones publicadas de whisper.cpp en GitHub";
constexpr std::string_view kFuenteModelo = "los modelos de whisper.cpp en Hugging Face";

// Keeps the digest beside the public description; whisperModelos hands out just the m part.
struct Modelo {
    WhisperModelo m;
    std::string_view sha256;  // pinned digest; none in this build
};
// Order matters: WhisperModel prefers earlier rows, and the installer and the help text use row 0.
// The messages that say «small», 190 MB and 195 MB are written by hand, so a new first row means
// changing them too.
const Modelo kModelos[] = {
    {{"small", "ggml-small-q5_1.bin", "small (190 MB)"}, ""},
    {{"turbo", "ggml-large-v3-turbo-q5_0.bin", "large-v3-turbo (574 MB)"}, ""},
    {{"base", "ggml-base-q5_1.bin", "base (60 MB)"}, ""},
};

std::string env(const char* name) {
    const char* v = std::getenv(name);
    return v ? std::string(v) : std::string();
}

// The entries of a folder by name; none when it cannot be read.
std::vector<std::filesystem::directory_entry> porNombre(const std::string& dir) {
    std::vector<std::filesystem::directory_entry> out;
    std::error_code ec;
    for (std::filesystem::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) out.push_back(*it);
    // The system lists a folder in no fixed order; sorting makes the lookups pick the same file
    // each time. Names compare byte by byte, so capitals come before small letters.
    std::sort(out.begin(), out.end(),
              [](const auto& a, const auto& b) { return a.path().filename().string() < b.path().filename().string(); });
    return out;
}

// The first entry that is not a folder named exactly kPrograma, walking dir
// in name order without following links to folders.
std::string buscarPrograma(const std::string& dir) {
    for (const auto& e : porNombre(dir)) {
        std::error_code ec;
        // symlink_status looks at the link itself, so a link to a folder is not entered and a loop
        // of links cannot trap the search. A link named whisper-cli can still match as the
        // program.
        bool carpeta = e.symlink_status(ec).type() == std::filesystem::file_type::directory;
        if (!carpeta && e.path().filename() == kPrograma) return e.path().string();
        if (carpeta) {
            // A folder is searched to the bottom before the next name is tried, so bin/whisper-cli
            // is found ahead of a whisper-cli beside bin, because "bin" sorts first.
            if (std::string found = buscarPrograma(e.path().string()); !found.empty()) return found;
        }
    }
    return "";
}

// "small-q5_1" of ".../ggml-small-q5_1.bin".
std::string nombreModelo(const std::string& path) {
    std::string name = pathBase(path);
    if (hasPrefix(name, "ggml-")) name = name.substr(5);
    if (hasSuffix(name, ".bin")) name = name.substr(0, name.size() - 4);
    return name;
}

CheckItem fila(std::string status, std::string detail) {
    CheckItem it;
    it.Key = "whisper";
    it.Name = "whisper.cpp (subtítulos automáticos)";
    it.Status = std::move(status);
    it.Detail = std::move(detail);
    // An "ok" row needs no advice, and returning here also spares the lookups whisperInstalable
    // would repeat.
    if (it.Status == "ok") return it;
    // With nothing reviewed to download, the row says how the recogniser is found instead.
    it.Help = whisperInstalable()
                  ? "Pasa la voz a subtítulos en tu PC, sin internet y sin costo. Son unos 195 MB: el programa y el "
                    "modelo de voz «small», que entiende bien el español."
                  : "Para este equipo no hay una descarga revisada de whisper.cpp. Tolvane usa el programa whisper-cli "
                    "que esté en el camino de búsqueda (PATH) y un modelo de voz ggml-*.bin (por ejemplo " +
                        std::string(kModelos[0].m.file) + ", que entiende bien el español) en la carpeta " +
                        WhisperDir() + ".";
    return it;
}

// The address and digest of a piece, from its variables (the digest
// variable counts only with the address, and the pinned digest stands in
// for a blank one); either is empty when the piece cannot be fetched.
std::pair<std::string, std::string> pieza(const char* urlVar, const char* shaVar, std::string_view pinned) {
    std::string url = trimSpace(env(urlVar));
    std::string sha = url.empty() ? "" : trimSpace(env(shaVar));
    if (sha.empty()) sha = pinned;
    return {url, sha};
}

// The source a piece is named by in the confirmation: the host of the
// address that replaces it, else the project page of the pinned one.
std::string fuente(const char* variable, std::string_view pinned) {
    std::string url = trimSpace(env(variable));
    return url.empty() ? std::string(pinned) : hostNameOf(url);
}

}  // namespace

const std::vector<WhisperModelo>& whisperModelos() {
    // Built once, on the first call, and kept until the program ends, so the returned reference
    // stays valid. The string_views inside point at literals.
    static const std::vector<WhisperModelo> list = [] {
        std::vector<WhisperModelo> out;
        for (const auto& m : kModelos) out.push_back(m.m);
        return out;
    }();
    return list;
}

std::string WhisperDir() {
    if (std::string d = env("BRENK_WHISPER_DIR"); !d.empty()) return d;
    auto cache = userCacheDir();
    return pathJoin(cache ? *cache : tempDir(), "Dravik", "whisper");
}

std::string WhisperBin() {
    if (std::string b = env("BRENK_WHISPER"); !b.empty()) return b;
    // The tool's own folder is tried before PATH, so an installed copy wins over one from the
    // system.
    if (std::string found = buscarPrograma(WhisperDir()); !found.empty()) return found;
    return lookPath(std::string(kPrograma)).value_or("");
}

std::string WhisperModel() {
    if (std::string m = env("BRENK_WHISPER_MODEL"); !m.empty()) return m;
    std::string dir = WhisperDir();
    // Known models go first in table order, not by name: with base and small both present, small
    // is chosen although ggml-base sorts earlier. The loop after this one accepts other ggml-*.bin
    // files.
    for (const auto& m : kModelos) {
        std::string path = pathJoin(dir, std::string(m.m.file));
        if (fileExists(path)) return path;
    }
    for (const auto& e : porNombre(dir)) {
        std::string name = e.path().filename().string();
        if (hasPrefix(name, "ggml-") && hasSuffix(name, ".bin")) return e.path().string();
    }
    return "";
}

CheckItem whisperCheck(const Context&) {
    std::string bin = WhisperBin(), model = WhisperModel();
    // The row is "ok" when both pieces are found; the other three cases are all "missing" and
    // differ in the text that names what is lacking.
    if (!bin.empty() && !model.empty()) return fila("ok", "Modelo " + nombreModelo(model) + " · " + bin);
    if (bin.empty() && model.empty()) return fila("missing", "No está instalado.");
    if (bin.empty()) return fila("missing", "Está el modelo, falta el programa.");
    return fila("missing", "Está el programa, falta el modelo de voz.");
}

Result<void> unzipAll(const std::string& archive, const std::string& destino) {
    std::string dest = destino;
    // The prefix test below compares plain text, so dest has to be absolute and cleaned first. The
    // "/" added there keeps a neighbour such as /a/bin2 from passing as inside /a/bin.
    if (!pathIsAbs(dest)) {
        std::error_code ec;
        dest = std::filesystem::absolute(dest, ec).string();
    }
    dest = pathClean(dest);
    return recorrerArchivo(archive, [&](const EntradaArchivo& e, ContenidoArchivo& c) -> Result<void> {
        std::string target = pathJoin(dest, e.nombre);
        // Entries that would land outside the destination are never written.
        if (!hasPrefix(target, dest + "/")) return {};
        // A failure here is ignored because an entry inside that folder creates its parents again
        // and reports the error then.
        if (e.carpeta) {
            (void)mkdirAll(target, 0755);
            return {};
        }
        if (!e.archivo) return {};  // links and devices are not taken
        // An archive may list a file without listing its folder first, so the parents are made
        // here.
        TRY(mkdirAll(pathDir(target), 0755));
        // The mode is fixed at 0755 whatever the archive records, which lets the unpacked
        // whisper-cli run.
        return c.copiarA(target, 0755, kUnzipTope);
    });
}

bool whisperInstalable() {
    auto fetchable = [](const std::pair<std::string, std::string>& p) { return !p.first.empty() && !p.second.empty(); };
    // Each piece passes if it is already found or if it has both address and digest. These are the
    // conditions installWhisper tests, so the two must change together; with both pieces present
    // the answer is true and there is nothing to fetch.
    return (!WhisperBin().empty() || fetchable(pieza("BRENK_WHISPER_ZIP_URL", "BRENK_WHISPER_ZIP_SHA256", kArchivoSHA256))) &&
           (!WhisperModel().empty() ||
            fetchable(pieza("BRENK_WHISPER_MODEL_URL", "BRENK_WHISPER_MODEL_SHA256", kModelos[0].sha256)));
}

Result<void> installWhisper(const Context& ctx, const ProgresoDescarga& progress) {
    std::string dir = WhisperDir();
    if (auto m = mkdirAll(dir, 0755); !m) return fail(Errorf("no puedo escribir en %s: %w", dir, m.error()));
    // The share of progress already used when the model download starts: 0.05 after fetching the
    // program, 0 if it was there, so the bar covers the full range either way.
    double base = 0;
    if (WhisperBin().empty()) {
        auto [url, sha] = pieza("BRENK_WHISPER_ZIP_URL", "BRENK_WHISPER_ZIP_SHA256", kArchivoSHA256);
        if (url.empty() || sha.empty()) return fail("no hay un whisper.cpp fijado para este equipo (linux/amd64)");
        std::string zip = pathJoin(dir, std::string(kArchivo));
        ProgresoDescarga parte;
        // The wrapper is made when there is a callback; calling an empty std::function would
        // throw. It holds progress by reference, which is fine because the download ends before
        // this function does.
        if (progress) parte = [&](double p) { progress(p * 0.05); };
        if (auto got = downloadVerified(ctx, url, zip, sha, parte); !got)
            return fail(Errorf("%w (whisper.cpp %s)", got.error(), kWhisperVersion));
        // The result is held back so that the zip is deleted whether or not unpacking worked; the
        // error is passed on after that.
        auto unpacked = unzipAll(zip, pathJoin(dir, "bin"));
        ::unlink(zip.c_str());
        TRY(unpacked);
        // Unpacking can succeed without the program being inside, so the lookup is repeated before
        // going on.
        if (WhisperBin().empty()) return fail("el zip de whisper.cpp no trae whisper-cli; avísale a quien mantiene Brenk");
        base = 0.05;
    }
    // The program stays in place if this part fails, so a new attempt skips straight to the model.
    if (WhisperModel().empty()) {
        const Modelo& m = kModelos[0];
        auto [url, sha] = pieza("BRENK_WHISPER_MODEL_URL", "BRENK_WHISPER_MODEL_SHA256", m.sha256);
        if (url.empty() || sha.empty())
            return fail("no hay un modelo de voz «small» fijado para este equipo");
        ProgresoDescarga parte;
        // Maps the model's own 0 to 1 onto what is left: halfway with base 0.05 gives 0.05 + 0.5 *
        // 0.95 = 0.525.
        if (progress) parte = [&](double p) { progress(base + p * (1 - base)); };
        TRY(downloadVerified(ctx, url, pathJoin(dir, std::string(m.m.file)), sha, parte));
    }
    // The downloads report at most every 300 ms: the end is said once.
    if (progress) progress(1);
    return {};
}

namespace {

// Milliseconds from the start of the audio; parseWhisperJSON divides by 1000 for the seconds of
// spokenWord.
struct whisperOffsets {
    double from = 0, to = 0;
    static constexpr auto jsonFields() {
        return std::tuple{field("from", &whisperOffsets::from), field("to", &whisperOffsets::to)};
    }
};
struct whisperSegment {
    whisperOffsets offsets;
    std::string text;
    static constexpr auto jsonFields() {
        return std::tuple{field("offsets", &whisperSegment::offsets), field("text", &whisperSegment::text)};
    }
};
struct whisperOutput {
    std::vector<whisperSegment> transcription;
    static constexpr auto jsonFields() { return std::tuple{field("transcription", &whisperOutput::transcription)}; }
};

// A sound tag or a token the recogniser could not make out.
bool esEtiqueta(std::string_view t) {
    // Empty text counts as a tag too, so blank segments are dropped and soloSignos, which would
    // answer true for them, does not see them.
    return t.empty() || (hasPrefix(t, "[") && hasSuffix(t, "]")) || (hasPrefix(t, "(") && hasSuffix(t, ")")) ||
           t == "*";
}

// The text is made of punctuation alone.
bool soloSignos(std::string_view t) {
    // Held as whole code points, since signs such as ¿ and … take several bytes in UTF-8 and could
    // not be matched byte by byte.
    static const std::u32string signos = U".,;:!?¡¿…»\"'";
    for (char32_t r : runes(t))
        if (signos.find(r) == std::u32string::npos) return false;
    return true;
}

// The percentage of a line "progress = N%", if it is one.
std::optional<int> progreso(std::string_view l) {
    // Tries each "progress" in the line, because the word can also be part of a name. In
    // "whisper_print_progress_callback: progress = 35%" the first is followed by "_" and is passed
    // over; the second gives 35.
    for (size_t at = l.find("progress"); at != std::string_view::npos; at = l.find("progress", at + 1)) {
        size_t i = at + 8;
        auto espacios = [&] {
            while (i < l.size() && (l[i] == ' ' || l[i] == '\t')) i++;
        };
        espacios();
        if (i >= l.size() || l[i] != '=') continue;
        i++;
        espacios();
        size_t d = i;
        while (i < l.size() && l[i] >= '0' && l[i] <= '9') i++;
        // At least one digit and a closing % are required, and six digits at most, which keeps
        // std::stoi from overflowing.
        if (i == d || i >= l.size() || l[i] != '%' || i - d > 6) continue;
        return std::stoi(std::string(l.substr(d, i - d)));
    }
    return std::nullopt;
}

}  // namespace

Result<std::vector<spokenWord>> parseWhisperJSON(std::string_view text) {
    auto out = decodeJson<whisperOutput>(text);
    if (!out) return fail(Errorf("no entendí la respuesta de whisper.cpp: %w", out.error()));
    std::vector<spokenWord> words;
    for (const auto& seg : out->transcription) {
        std::string t = trimSpace(seg.text);
        if (esEtiqueta(t)) continue;
        // Signs join the last word kept: "hola" ending at 400 ms and "," ending at 450 ms become
        // "hola," ending at 0.45 s. With no word before them, as with an opening "¿", they become
        // an entry of their own.
        if (!words.empty() && soloSignos(t)) {
            words.back().W += t;
            words.back().E = std::max(words.back().E, seg.offsets.to / 1000);
            continue;
        }
        // The minimum length is applied in milliseconds, before dividing: a segment from 1200 to
        // 1200 becomes 1.2 to 1.25 s. The start is left alone, so a stretched word may overlap the
        // next one.
        words.push_back({seg.offsets.from / 1000, std::max(seg.offsets.to, seg.offsets.from + 50) / 1000, t});
    }
    return words;
}

Result<std::vector<spokenWord>> transcribe(const Context& ctx, const std::string& wav, const std::string& lang,
                                           const std::function<void(double)>& progress) {
    // The program adds ".json" to the name given with -of, so voz.wav yields voz.json, the same
    // path read back at the end.
    std::string base = hasSuffix(wav, ".wav") ? wav.substr(0, wav.size() - 4) : wav;
    // hardware_concurrency may answer 0 when the count is unknown; the clamp turns that into 1 and
    // holds a 32-thread machine to 8.
    int hilos = std::clamp(int(std::thread::hardware_concurrency()), 1, 8);
    std::string bin = WhisperBin();
    ProcessSpec spec;
    spec.path = bin;
    // The program's own folder is set as the process folder, so wav should be an absolute path; a
    // relative one could mean different places to the program and to the readFile below.
    spec.dir = pathDir(bin);
    // "-ml 1" with "-sow" cuts the segments at single words, which is what parseWhisperJSON counts
    // on; "-oj" writes the JSON and "-pp" prints the progress lines read below.
    spec.args = {"-m", WhisperModel(), "-f", wav, "-l", lang, "-ml", "1", "-sow", "-oj",
                 "-of", base, "-t", Sprintf("%d", hilos), "-pp"};
    spec.out = Output::discard();
    // The last six lines that are neither blank nor progress, kept to explain a failure. The line
    // callback writes here by reference, so this must outlive the process, and it is read after
    // wait().
    std::vector<std::string> ultimas;
    spec.err = Output::lines(
        [&](std::string_view l) {
            if (auto pct = progreso(l)) {
                if (progress) progress(*pct / 100.0);
                return;
            }
            if (trimSpace(l).empty()) return;
            ultimas.emplace_back(l);
            if (ultimas.size() > 6) ultimas.erase(ultimas.begin());
        },
        size_t(1) << 20);
    spec.atarAlPrograma = true;
    auto proc = startProcess(ctx, std::move(spec));
    if (!proc) return fail(Errorf("no pude abrir whisper.cpp: %w", proc.error()));
    auto fin = proc->wait();
    if (!fin) {
        // Cancellation is looked at first, so a stopped job reports the context's error and not
        // whatever the program happened to print last.
        if (auto e = ctx.err(); !e) return fail(e.error());
        std::string lineas = join(ultimas, " · ");
        if (runeCount(lineas) > 300) lineas = truncateRunes(lineas, 300) + "…";
        return fail(Sprintf("whisper.cpp falló: %s", lineas));
    }
    // A normal exit is not taken as proof of a result; the file has to be readable as well.
    auto json = readFile(base + ".json");
    if (!json) return fail("whisper.cpp no dejó el resultado");
    return parseWhisperJSON(*json);
}

std::string whisperConfirmacion() {
    // The sources follow the address variables, so a replaced download shows its own host, while
    // the version and the sizes are fixed text and do not change with it.
    return Sprintf("Brenk descargará whisper.cpp %s (de %s, unos 4 MB) y su modelo de voz «small» (de %s, unos 190 MB), "
                   "comprobará que sean las versiones revisadas y los guardará en %s. Los dos son libres (licencia MIT) y "
                   "trabajan en tu PC, sin internet.",
                   kWhisperVersion, fuente("BRENK_WHISPER_ZIP_URL", kFuentePrograma),
                   fuente("BRENK_WHISPER_MODEL_URL", kFuenteModelo), WhisperDir());
}

}  // namespace studio
