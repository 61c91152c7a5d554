/*
 * Installs the voice engine and its models under one folder and reports their state. An install
 * checks the card and the pinned values, takes a mutex and a file lock, builds the Python
 * environment if the engine is not ready, and then downloads the model. Pinned values come from an
 * embedded data file joined to the file tables in the code, and some can be replaced through
 * environment variables. Each stage writes its listo.txt last, and the readiness checks rely on
 * those markers, so an interrupted stage is taken up again on the next try.
 */
#include "voices/chatterbox.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "base/archivo.h"
#include "base/digest.h"
#include "base/embedded.h"
#include "base/filelock.h"
#include "base/filepath.h"
#include "base/files.h"
#include "base/gofmt.h"
#include "base/strings.h"
#include "base/timeutil.h"
#include "core/config.h"
#include "core/core.h"
#include "core/reparaciones.h"
#include "platform/process.h"
#include "platform/userdirs.h"
#include "voices/muestras.h"

namespace studio {

namespace {

constexpr std::string_view kDatos = "chatterbox/fijado-linux-amd64.json";
constexpr std::string_view kServidor = "chatterbox/servidor.py";
constexpr std::string_view kSinFijar = "no hay un Chatterbox fijado para este equipo (linux/amd64)";
// Three hours, given to each model file on its own and not to the whole model.
constexpr double kModeloSeconds = 10800;
constexpr double kNvidiaSeconds = 5;
// What the self-test keeps of its output: its last line is all it reads.
constexpr size_t kPruebaTope = 65536;
// The imports are half of the test: if one fails, Python exits with an error and the step fails.
// Otherwise it prints one word, the device torch can use.
constexpr const char* kPrueba =
    "import torch, perth, chatterbox.mtl_tts; print('cuda' if torch.cuda.is_available() else ('mps' if "
    "torch.backends.mps.is_available() else 'cpu'))";

std::string env(const char* name) {
    const char* v = std::getenv(name);
    return v ? std::string(v) : std::string();
}

// Returns the trimmed value, so an environment variable holding only spaces does not hide the
// pinned value after it.
std::string firstNonBlank(std::initializer_list<std::string> values) {
    for (const auto& v : values)
        if (std::string t = trimSpace(v); !t.empty()) return t;
    return "";
}

// The model files as the hub publishes them; revisions and digests come
// from the data file.
struct ArchivoFijo {
    const char* repo;
    const char* nombre;
    // Name on disk, which may differ from the published one: s3gen_v3.pt is saved as s3gen.pt.
    const char* local;
    // Exact size in bytes. It rules out a wrong file before hashing and weighs each file in the
    // progress.
    int64_t tam;
    // Selects which digest is taken from the data file: the git blob id when true, the SHA-256
    // when false.
    bool porBlob;
};
constexpr const char* kRepo = "ResembleAI/chatterbox";
constexpr const char* kRepoLatam = "ResembleAI/Chatterbox-Multilingual-es-mx-latam";
// Part of both models. Each model has its own folder, so each gets its own copy.
constexpr ArchivoFijo kComunes[] = {
    {kRepo, "ve.pt", "ve.pt", 5698626, false},
    {kRepo, "conds.pt", "conds.pt", 107374, false},
    {kRepo, "grapheme_mtl_merged_expanded_v1.json", "grapheme_mtl_merged_expanded_v1.json", 69989, true},
};
constexpr ArchivoFijo kLatam[] = {
    {kRepoLatam, "s3gen_v3.pt", "s3gen.pt", 1056903694, false},
    {kRepoLatam, "t3_es_mx_latam.safetensors", "t3_es_mx_latam.safetensors", 2143990280, false},
};
constexpr ArchivoFijo kV3[] = {
    {kRepo, "s3gen.pt", "s3gen.pt", 1057165844, false},
    {kRepo, "t3_mtl23ls_v3.safetensors", "t3_mtl23ls_v3.safetensors", 2143989928, false},
};

// The data file as it is written.
struct Huella {
    std::string sha256, blob;
    static constexpr auto jsonFields() {
        return std::tuple{field("sha256", &Huella::sha256), field("blob", &Huella::blob)};
    }
};
struct Datos {
    std::string requisitos, uvURL, uvSHA256, indice, indiceTorch, hub;
    FuenteFijada motor, marca;
    std::map<std::string, std::string> revisiones;  // by repository
    std::map<std::string, Huella> huellas;          // by repository + "/" + file
    static constexpr auto jsonFields() {
        return std::tuple{field("requisitos", &Datos::requisitos), field("uvURL", &Datos::uvURL),
                          field("uvSHA256", &Datos::uvSHA256),     field("indice", &Datos::indice),
                          field("indiceTorch", &Datos::indiceTorch), field("hub", &Datos::hub),
                          field("motor", &Datos::motor),           field("marca", &Datos::marca),
                          field("revisiones", &Datos::revisiones), field("huellas", &Datos::huellas)};
    }
};

// Digests are looked up by repository, a slash and the published name, not the local one. A
// missing revision or digest stays empty here, and completo later refuses the install.
hfArchivo archivoDe(const ArchivoFijo& a, const Datos& d) {
    hfArchivo f{a.repo, "", a.nombre, a.local, a.tam, "", ""};
    if (auto r = d.revisiones.find(a.repo); r != d.revisiones.end()) f.rev = r->second;
    if (auto h = d.huellas.find(std::string(a.repo) + "/" + a.nombre); h != d.huellas.end()) {
        if (a.porBlob)
            f.blob = h->second.blob;
        else
            f.sha256 = h->second.sha256;
    }
    return f;
}

FijadoChatterbox armar() {
    Datos d;
    // A failed read or decode is not reported here. The model table is still built, with names and
    // sizes from the code, so the state can be shown; completo turns the empty values into an
    // error when an install is asked for.
    if (auto text = embeddedFile(kDatos)) (void)decodeJsonInto(*text, d);
    FijadoChatterbox f{d.requisitos, d.uvURL, d.uvSHA256, d.indice, d.indiceTorch, d.hub, d.motor, d.marca, {}};
    auto modelo = [&](const char* nombre, std::vector<std::string> idiomas, const auto& propios) {
        cbModelo m{nombre, std::move(idiomas), {}};
        for (const auto& a : kComunes) m.Archivos.push_back(archivoDe(a, d));
        for (const auto& a : propios) m.Archivos.push_back(archivoDe(a, d));
        return m;
    };
    // These keys are more than labels: they name the folders under "modelos", and vozChatterbox
    // picks a model and sends it to the server by the same text.
    f.modelos["es-latam"] = modelo("Español latino", {"es"}, kLatam);
    f.modelos["v3"] = modelo("Multilingüe (V3)", {"en", "pt", "es", "fr", "it", "de"}, kV3);
    return f;
}

// Asks for a full commit id, so a branch name such as "main" or a shortened id does not count as
// pinned.
bool hex40(std::string_view s) {
    if (s.size() != 40) return false;
    for (char c : s)
        if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
    return true;
}

// Every value an install of the model needs is there.
bool completo(const FijadoChatterbox& f, const cbModelo& m, std::string_view uvURL, std::string_view uvSHA) {
    // uvURL and uvSHA are passed apart from f because the environment may have replaced them.
    if (trimSpace(f.requisitos).empty() || uvURL.empty() || uvSHA.empty() || f.indice.empty() ||
        f.indiceTorch.empty())
        return false;
    // The length of rev matters later as well: the install cuts its first 12 characters for a file
    // name.
    for (const FuenteFijada* s : {&f.motor, &f.marca})
        if (s->paquete.empty() || s->url.empty() || s->sha256.empty() || !hex40(s->rev)) return false;
    // One digest is enough, since cbArchivoBueno uses the SHA-256 if there is one and the blob id
    // otherwise.
    for (const auto& a : m.Archivos)
        if (!hex40(a.rev) || (a.sha256.empty() && a.blob.empty())) return false;
    return true;
}

// The install log: every line as it comes, from any thread.
class Bitacora {
public:
    // Takes ownership of f. After close, which may be called more than once, further lines are
    // dropped.
    explicit Bitacora(FILE* f) : f_(f) {}
    ~Bitacora() { close(); }
    void line(std::string_view text) {
        std::lock_guard lk(mu_);
        if (!f_) return;
        std::fwrite(text.data(), 1, text.size(), f_);
        std::fputc('\n', f_);
        // Flushed line by line, so the log can be followed during a long install and keeps its
        // last lines if the program dies.
        std::fflush(f_);
    }
    void close() {
        std::lock_guard lk(mu_);
        if (f_) std::fclose(f_);
        f_ = nullptr;
    }

private:
    std::mutex mu_;
    FILE* f_;
};

using Entorno = std::map<std::string, std::string>;

// One logged step: a title, then the program's output and errors.
Result<void> cbPaso(const Context& ctx, Bitacora& log, const std::string& logPath, std::string_view titulo,
                    const std::string& programa, const Entorno& extra, std::vector<std::string> args,
                    std::string* salida = nullptr) {
    log.line("");
    log.line("== " + std::string(titulo));
    std::mutex mu;
    // Receives both output and errors. The log has its own lock, and mu guards salida, which
    // either stream may be appending to.
    auto linea = [&](std::string_view l) {
        log.line(l);
        if (!salida) return;
        std::lock_guard lk(mu);
        salida->append(l);
        salida->push_back('\n');
        // Cuts from the front, so the newest text survives, and with it the last line that the
        // self-test reads.
        if (salida->size() > kPruebaTope) salida->erase(0, salida->size() - kPruebaTope);
    };
    ProcessSpec spec;
    spec.path = programa;
    spec.args = std::move(args);
    spec.env = extra;
    spec.out = Output::lines(linea, 1 << 20);
    spec.err = Output::lines(linea, 1 << 20);
    ProcessResult r = runProcess(ctx, std::move(spec));
    if (!r.ok()) return fail(Errorf("%s: no terminó (%v). El detalle quedó en %s", titulo, r.status.error(), logPath));
    return {};
}

// uv, from its release archive when it is not there yet.
Result<std::string> cbUv(const Context& ctx, const FijadoChatterbox& f, const std::string& dir,
                         const ProgresoDescarga& progress) {
    std::string uvDir = pathJoin(dir, "uv");
    std::string uv = pathJoin(uvDir, "uv");
    // A uv left by an earlier install is returned at once, without touching the network or
    // reporting progress.
    if (fileExists(uv)) return uv;
    std::string url = firstNonBlank({env("BRENK_UVWIN_URL"), f.uvURL});
    std::string sha = firstNonBlank({env("BRENK_UVWIN_SHA256"), f.uvSHA256});
    std::string archivo = pathJoin(uvDir, "uv.tar.gz");
    if (auto got = downloadVerified(ctx, url, archivo, sha, progress); !got)
        return fail(Errorf("%w (uv %s)", got.error(), kUvVersion));
    // The release keeps its programs in a folder of its own: uv and uvx are
    // taken from wherever they are, nothing else is.
    auto unpacked = recorrerArchivo(archivo, [&](const EntradaArchivo& e, ContenidoArchivo& c) -> Result<void> {
        // Only the base name shapes the destination: an entry "x/uv" becomes uvDir/uv whatever its
        // folder is. Entries that are not files, or have other names, are skipped.
        std::string base = pathBase(e.nombre);
        if (!e.archivo || (base != "uv" && base != "uvx")) return {};
        return c.copiarA(pathJoin(uvDir, base), 0755, int64_t(512) << 20);
    });
    ::unlink(archivo.c_str());
    // Looked at only after the archive is deleted, so a failed unpacking does not leave it behind.
    TRY(unpacked);
    if (!fileExists(uv)) return fail("el archivo de uv no trae uv");
    return uv;
}

// The engine: Python, the environment, the packages, the engine and its
// watermark, the server script and the card test.
Result<void> cbInstalarMotor(const Context& ctx, const FijadoChatterbox& f, const std::string& dir, Bitacora& log,
                             const std::string& logPath, const ProgresoDescarga& progress) {
    auto avance = [&](double p) {
        if (progress) progress(p);
    };
    // The uv download fills the first 5% of the engine's share: halfway through it, 0.025 is
    // reported.
    std::string uv = TRY(cbUv(ctx, f, dir, [&](double p) { avance(p * 0.05); }));
    // Keeps the interpreter and the cache inside the engine folder, and makes uv ignore its
    // configuration files and any Python it does not manage itself.
    Entorno uvEnv{{"UV_PYTHON_INSTALL_DIR", pathJoin(dir, "python")},
                  {"UV_CACHE_DIR", pathJoin(dir, "cache")},
                  {"UV_NO_CONFIG", "1"},
                  {"UV_PYTHON_PREFERENCE", "only-managed"},
                  {"PYTHONUTF8", "1"}};
    avance(0.06);
    TRY(cbPaso(ctx, log, logPath, "Python 3.11", uv, uvEnv, {"python", "install", "3.11"}));
    // The environment is created only if its Python is missing, so a retry after a failed package
    // step builds on what is there.
    std::string python = pathJoin(dir, "venv", "bin", "python");
    if (!fileExists(python))
        TRY(cbPaso(ctx, log, logPath, "Entorno de Python", uv, uvEnv,
                   {"venv", "--python", "3.11", pathJoin(dir, "venv")}));
    avance(0.1);
    std::string requisitos = pathJoin(dir, "requisitos.txt");
    TRY(writeFile(requisitos, f.requisitos, 0644));
    // With --require-hashes each requirement must carry a digest in the file. The index strategy
    // lets uv compare versions across both indexes; by default it stops at the first one that
    // knows the package.
    TRY(cbPaso(ctx, log, logPath, "Paquetes (torch y los demás; varios GB, tarda)", uv, uvEnv,
               {"pip", "install", "--python", python, "--require-hashes", "-r", requisitos, "--index-url", f.indice,
                "--extra-index-url", f.indiceTorch, "--index-strategy", "unsafe-best-match"}));
    avance(0.85);
    // The engine and its watermark come from reviewed commits: each archive
    // is checked against its digest and installed from the checked file.
    std::vector<std::string> args{"pip", "install", "--python", python, "--no-deps"};
    std::vector<std::string> archivos;
    // Installed with --no-deps, so these two cannot pull in or change packages beyond those set by
    // requisitos.txt.
    for (const FuenteFijada* s : {&f.motor, &f.marca}) {
        // The cut is within range because completo has accepted only revisions of 40 characters.
        std::string local = pathJoin(dir, "fuentes", s->paquete + "-" + s->rev.substr(0, 12) + ".tar.gz");
        TRY(mkdirAll(pathDir(local), 0755));
        if (auto got = downloadVerified(ctx, s->url, local, s->sha256); !got)
            return fail(Errorf("%w (fuente de %s)", got.error(), s->paquete));
        archivos.push_back(local);
        args.push_back(s->paquete + " @ file://" + local);
    }
    auto instalado = cbPaso(ctx, log, logPath, "Chatterbox y Perth (versión revisada)", uv, uvEnv, args);
    // The archives go whether or not the install worked; its result is returned afterwards.
    for (const auto& a : archivos) ::unlink(a.c_str());
    TRY(instalado);
    TRY(writeFile(pathJoin(dir, "servidor.py"), servidorPy(), 0644));
    avance(0.95);
    std::string salida;
    // Runs with the environment's own Python and with the hub library offline, so the test does
    // not depend on the network.
    TRY(cbPaso(ctx, log, logPath, "Probando", python, {{"HF_HUB_OFFLINE", "1"}}, {"-c", kPrueba}, &salida));
    // Errors are captured along with output, so warnings may come before the answer; only the last
    // line counts. Returning here leaves listo.txt unwritten, so cbListo stays false on a first
    // install and the next try runs these steps again.
    if (lastLine(salida) == "cpu")
        return fail(
            "Chatterbox quedó instalado pero no encuentra la tarjeta gráfica. Actualiza el controlador de NVIDIA y "
            "vuelve a intentarlo");
    // Must stay the last step, because cbListo takes this file as proof that all the others
    // passed. It holds the engine's commit, but cbListo only asks whether it exists.
    return writeFile(pathJoin(dir, "listo.txt"), f.motor.rev + "\n", 0644);
}

// One model, file by file, each checked before it gets its name.
Result<void> cbBajarModelo(const Context& ctx, const std::string& dir, std::string_view id, const cbModelo& m,
                           const ProgresoDescarga& progress) {
    if (cbModeloListo(id)) return {};
    std::string carpeta = pathJoin(dir, "modelos", std::string(id));
    TRY(mkdirAll(carpeta, 0755));
    int64_t total = m.bytes(), hecho = 0;
    // Another hub can be set by environment. Its final slashes are removed because the URL below
    // adds its own.
    std::string hub = trimSpace(env("BRENK_CHATTERBOX_HF"));
    while (hasSuffix(hub, "/")) hub.pop_back();
    if (hub.empty()) hub = "https://huggingface.co";
    for (const auto& a : m.Archivos) {
        std::string destino = pathJoin(carpeta, a.local);
        struct stat st {};
        // The size is compared first, so a cut file of several GB is rejected without hashing it.
        // Files that pass are kept, and a retry downloads only the rest.
        bool bueno = ::stat(destino.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size == a.tam &&
                     cbArchivoBueno(destino, a).has_value();
        if (!bueno) {
            std::string url = hub + "/" + a.repo + "/resolve/" + a.rev + "/" + a.nombre;
            // The download has a name of its own until it is checked, so a partial or wrong file
            // never takes the final name.
            std::string bajando = destino + ".bajando";
            ProgresoDescarga parte;
            // hecho is captured by value, as the bytes of the files before this one. With 500 of
            // 2000 bytes done and a file of 1000 at p = 0.5, it reports (500 + 500) / 2000 = 0.5.
            if (progress && total > 0)
                parte = [&, hecho](double p) { progress(double(int64_t(p * double(a.tam)) + hecho) / double(total)); };
            if (auto got = downloadFileTope(ctx, url, bajando, kModeloSeconds, parte); !got)
                return fail(Errorf("no se pudo bajar %s: %w", a.nombre, got.error()));
            if (auto ok = cbArchivoBueno(bajando, a); !ok) {
                ::unlink(bajando.c_str());
                return ok;
            }
            ::chmod(bajando.c_str(), 0644);
            // Both names are in the same folder, so the rename swaps the file in one step and
            // replaces any bad copy.
            if (::rename(bajando.c_str(), destino.c_str()) != 0) return fail(pathError("rename", bajando, errno));
        }
        // Files that were already good count too, so progress on a retry moves past them.
        hecho += a.tam;
    }
    // Written once every file has passed; cbModeloListo looks for nothing else.
    return writeFile(pathJoin(carpeta, "listo.txt"), std::string(id) + "\n", 0644);
}

// One engine install at a time in this program; the file lock keeps the
// other program out as well.
std::mutex gInstalando;

}  // namespace

int64_t cbModelo::bytes() const {
    int64_t n = 0;
    for (const auto& a : Archivos) n += a.tam;
    return n;
}

// Built on the first call, which C++ makes safe between threads, and constant afterwards, so the
// references handed out stay valid while the program runs.
const FijadoChatterbox& fijadoChatterbox() {
    static const FijadoChatterbox f = armar();
    return f;
}

const std::map<std::string, cbModelo>& modelosChatterbox() {
    return fijadoChatterbox().modelos;
}

// The variable is used exactly as given, with no subfolder added. Without it the engine lives in
// the user's cache folder, or in AppDataDir() when that cannot be found.
std::string ChatterboxDir() {
    if (std::string d = env("BRENK_CHATTERBOX_DIR"); !d.empty()) return d;
    auto cache = userCacheDir();
    return pathJoin(cache ? *cache : AppDataDir(), "Dravik", "chatterbox");
}

std::string cbPython() {
    return pathJoin(ChatterboxDir(), "venv", "bin", "python");
}

// The marker alone is not enough: if the environment was deleted, the engine counts as not
// installed and is built again.
bool cbListo() {
    return fileExists(cbPython()) && fileExists(pathJoin(ChatterboxDir(), "listo.txt"));
}

bool cbModeloListo(std::string_view modelo) {
    return fileExists(pathJoin(ChatterboxDir(), "modelos", std::string(modelo), "listo.txt"));
}

// Empty for any failure: no nvidia-smi, an error status or no answer in time. With several cards
// only the first line is used, so "A\nB\n" gives "A".
std::string nvidiaNombre() {
    auto [ctx, cancel] = withTimeout(Context::background(), kNvidiaSeconds);
    CancelOnExit stop{cancel};
    ProcessSpec spec;
    spec.path = "nvidia-smi";
    spec.args = {"--query-gpu=name", "--format=csv,noheader"};
    spec.err = Output::discard();
    ProcessResult r = runProcess(ctx, std::move(spec));
    if (!r.ok()) return "";
    std::string out = r.out.substr(0, r.out.find('\n'));
    return trimSpace(out);
}

// texto has two uses: the card's name when apt, and the reason to show when not.
AptoChatterbox cbApto() {
    if (std::string name = nvidiaNombre(); !name.empty()) return {true, name};
    return {false, std::string(kSinNvidia)};
}

// Trimming first drops blank lines at the end: "a\nb\n\n" gives "b". Text with no line break is
// returned whole, trimmed.
std::string lastLine(std::string_view text) {
    std::string t = trimSpace(text);
    size_t nl = t.rfind('\n');
    return trimSpace(nl == std::string::npos ? t : t.substr(nl + 1));
}

Result<void> cbArchivoBueno(const std::string& path, const hfArchivo& f) {
    if (!f.sha256.empty()) {
        std::string got = TRY(sha256File(path));
        if (got != f.sha256) return fail(Sprintf("%s llegó distinto (huella distinta); no se instaló", f.nombre));
        return {};
    }
    // The whole file is read into memory, which suits the small file marked porBlob. A git blob id
    // also covers a header with the length, so a plain SHA-1 of the content would not match.
    std::string data = TRY(readFile(path));
    if (gitBlobID(data) != f.blob) return fail(Sprintf("%s llegó distinto (id de blob distinto); no se instaló", f.nombre));
    return {};
}

// The path is fixed and each install opens it for writing from the start, so it holds the latest
// install only.
std::string cbLog(const Core& core) {
    return pathJoin(core.WS.Hidden("tmp"), "instalar-chatterbox.log");
}

std::string_view servidorPy() {
    return embeddedFile(kServidor).value_or("");
}

Result<void> instalarChatterbox(Core& core, const Context& ctx, const FijadoChatterbox& fijado,
                                std::string_view modelo, const ProgresoDescarga& progress) {
    AptoChatterbox apto = cbApto();
    if (!apto.apto) return fail(apto.texto);
    auto m = fijado.modelos.find(std::string(modelo));
    if (m == fijado.modelos.end()) return fail(Sprintf("modelo de voz desconocido: %s", modelo));
    // The same choice that cbUv makes, so completo judges the values the download will use.
    std::string uvURL = firstNonBlank({env("BRENK_UVWIN_URL"), fijado.uvURL});
    std::string uvSHA = firstNonBlank({env("BRENK_UVWIN_SHA256"), fijado.uvSHA256});
    if (!completo(fijado, m->second, uvURL, uvSHA)) return fail(std::string(kSinFijar));
    std::string dir = ChatterboxDir();
    if (auto made = mkdirAll(dir, 0755); !made) return fail(Errorf("no puedo escribir en %s: %w", dir, made.error()));

    // Readiness is checked after both locks are taken, so an install that waited here finds the
    // finished work of the one before and skips it.
    std::lock_guard uno(gInstalando);
    FileLock lock = TRY(FileLock::acquire(pathJoin(dir, "instalando.lock")));

    std::string logPath = cbLog(core);
    TRY(mkdirAll(pathDir(logPath), 0755));
    // The "e" closes the file in child processes, which would otherwise inherit the open log.
    FILE* file = std::fopen(logPath.c_str(), "we");
    if (!file) return fail(pathError("open", logPath, errno));
    Bitacora log(file);
    log.line("Tolvane · instalación de Chatterbox · " + Time::now().local().format("2006-01-02T15:04:05Z07:00"));
    auto avance = [&](double p) {
        if (progress) progress(p);
    };
    // If the engine has to be installed it takes the first 0.4 of the progress and the model the
    // rest, so half a model reports 0.7. With the engine ready, half a model reports 0.5.
    double inicio = 0;
    if (!cbListo()) {
        // Never cut short: a half-made environment costs more than finishing.
        auto motor = cbInstalarMotor(Context::background(), fijado, dir, log, logPath,
                                     [&](double p) { avance(p * 0.4); });
        if (!motor) {
            log.line("✗ " + motor.error().text());
            return motor;
        }
        inicio = 0.4;
    }
    // Unlike the engine's install, this follows ctx and can be cancelled; files already checked
    // are kept for the next try.
    auto bajado = cbBajarModelo(ctx, dir, modelo, m->second, [&](double x) { avance(x * (1 - inicio) + inicio); });
    if (!bajado) {
        log.line("✗ " + bajado.error().text());
        return bajado;
    }
    log.line("✓ Chatterbox quedó listo.");
    avance(1);
    return {};
}

Json ChatterboxEstado(Core& core, const Reparaciones* fixes) {
    // Runs nvidia-smi on every call, so asking for the state can take up to kNvidiaSeconds.
    AptoChatterbox apto = cbApto();
    Json modelos = Json::object();
    // The size is cut, not rounded, to one decimal by dividing as integers first: 3206769963 bytes
    // give 32, then 3.2.
    for (const auto& [id, m] : modelosChatterbox())
        modelos[id] = Json{{"nombre", m.Nombre},
                           {"listo", cbModeloListo(id)},
                           {"gb", double(m.bytes() / 100000000) / 10}};
    Json instalando = Json::object();
    if (fixes) {
        for (const char* id : {"chatterbox", "chatterbox-v3"}) {
            auto st = fixes->state(id);
            // Only installs that are running or ended with an error are listed; one that finished
            // well shows through "listo" and "instalado".
            if (!st || (!st->Running && st->Error.empty())) continue;
            instalando[id] = Json{{"corriendo", st->Running}, {"avance", st->Progress}, {"error", st->Error}};
        }
    }
    Json voces = Json::array();
    for (const auto& v : ChatterboxVoces(core)) voces.push_back(v);
    // With no store open, "elegida" is empty instead of failing the whole report.
    return Json{{"apto", apto.apto},
                {"equipo", apto.texto},
                {"instalado", cbListo()},
                {"modelos", modelos},
                {"instalando", instalando},
                {"voces", voces},
                {"elegida", core.Store ? core.Store->Config().VozChatterbox : std::string()},
                {"carpeta", std::string(kCarpetaVoces)}};
}

}  // namespace studio
