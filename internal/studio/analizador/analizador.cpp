/*
 * Installs two groups of MediaPipe files in a cache folder and serves them, with the embedded
 * analyzer page, from a loopback HTTP server. The tables give each file its source, local name and
 * digest; the installs, the completeness checks and the server all go by them. An install
 * downloads a package, extracts the listed files and checks the whole group again. Requests under
 * /mp/ pass the same file check, whose good results are remembered for the whole process. The
 * server starts when its URL is first asked for and ends with the object.
 */
#include "analizador/analizador.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <set>

#include "base/archivo.h"
#include "base/descarga.h"
#include "base/embedded.h"
#include "base/filepath.h"
#include "base/files.h"
#include "base/gofmt.h"
#include "base/log.h"
#include "base/strings.h"
#include "core/core.h"
#include "http/http.h"
#include "platform/userdirs.h"

#ifndef TOLVANE_MEDIAPIPE_URL
// The build may define another base, and mpRegistro lets an environment variable override both.
#define TOLVANE_MEDIAPIPE_URL "https://registry.npmjs.org"
#endif
#ifndef TOLVANE_MEDIAPIPE_MODELOS_URL
#define TOLVANE_MEDIAPIPE_MODELOS_URL "https://storage.googleapis.com/mediapipe-models"
#endif
#ifndef TOLVANE_MEDIAPIPE_OBJETO_SHA256
#define TOLVANE_MEDIAPIPE_OBJETO_SHA256 ""
#endif

namespace studio {

namespace {

// The limit for one extracted file: 40 MiB, or 41943040 bytes.
constexpr int64_t kMaxArchivoMP = 40LL << 20;
// Everything is closed by default and opened kind by kind, so a new sort of resource on the page
// needs its own directive here. The wasm and eval sources let the page's scripts compile
// WebAssembly and build code from text. Only pages from this machine, on whatever port, may frame
// it.
constexpr std::string_view kPolitica =
    "default-src 'none'; script-src 'self' 'wasm-unsafe-eval' 'unsafe-eval'; connect-src 'self'; "
    "img-src 'self' blob: data:; worker-src 'self' blob:; style-src 'self'; "
    "frame-ancestors http://127.0.0.1:* http://localhost:*; base-uri 'none'; form-action 'none'";

// One install at a time in the whole process, for both installs.
std::mutex& candadoInstalar() {
    // Both installs write to the same folder and use the same temporary archive name, so two at
    // once would overwrite each other's download.
    static std::mutex mu;
    return mu;
}

// "path|size|mtime|digest" of every file state found good.
struct memoriaVerificados {
    // Guards claves, which requests and installs may use at the same time.
    std::mutex mu;
    std::set<std::string> claves;
};
memoriaVerificados& verificados() {
    static memoriaVerificados m;
    return m;
}

// An unset variable and an empty one look the same to the callers, which then use their default.
std::string entorno(const char* nombre) {
    const char* v = std::getenv(nombre);
    return v ? std::string(v) : std::string();
}

// The callers append a path that starts with a slash, so a base ending in one would give two.
std::string sinBarraFinal(std::string s) {
    while (!s.empty() && s.back() == '/') s.pop_back();
    return s;
}

// Looks only at the names in the two tables, compared whole, so a request cannot name another file
// of the folder. Names must be unique across both tables, since the first match is served.
const mpArchivo* porNombre(std::string_view nombre) {
    for (const auto* grupo : {&paquetesMediaPipe(), &paquetesObjeto()}) {
        for (const auto& p : *grupo) {
            for (const auto& a : p.archivos) {
                if (a.Nombre == nombre) return &a;
            }
        }
    }
    return nullptr;
}

// Browsers refuse a module script without a JavaScript type, and streaming compilation of
// WebAssembly needs application/wasm.
std::string tipoMP(std::string_view nombre) {
    if (hasSuffix(nombre, ".js") || hasSuffix(nombre, ".mjs")) return "text/javascript; charset=utf-8";
    if (hasSuffix(nombre, ".wasm")) return "application/wasm";
    if (hasSuffix(nombre, ".task") || hasSuffix(nombre, ".tflite") || hasSuffix(nombre, ".binarypb") ||
        hasSuffix(nombre, ".data")) {
        return "application/octet-stream";
    }
    return "text/plain; charset=utf-8";
}

void errorTexto(Response& w, int status, std::string_view msg) {
    w.setHeader("Content-Type", "text/plain; charset=utf-8");
    w.setHeader("X-Content-Type-Options", "nosniff");
    w.writeHeader(status);
    w.write(std::string(msg) + "\n");
}

void recurso(Response& w, std::string_view tipo, std::string_view cuerpo) {
    w.setHeader("Content-Type", tipo);
    w.setHeader("Content-Length", std::to_string(cuerpo.size()));
    w.writeHeader(200);
    w.write(cuerpo);
}

}  // namespace

// Each package has its path in the registry, the digest of the archive, and for each file its path
// inside the archive, its local name and its digest. Some local names differ from the original,
// such as "caras.tflite". Changing a digest makes the installed file fail its check, so the next
// install fetches the package again.
const std::vector<mpPaquete>& paquetesMediaPipe() {
    static const std::vector<mpPaquete> t{
        {"/@mediapipe/face_detection/-/face_detection-0.4.1646425229.tgz",
         "0860724d3ad0de680dd5da59c0b1333f2330aa4ea969157d0aea5d7c0d6e2a95",
         {
             {"package/face_detection.js", "face_detection.js",
              "464efd192f197f1000ab60bedde235f349b8ee2967e1443cc3a29cebf42cbce2"},
             {"package/face_detection_full.binarypb", "face_detection_full.binarypb",
              "8d2032a5b33f06e1c87e92ad7ee6c397c9afa008b9de515daa8a889cc5b4b18b"},
             {"package/face_detection_full_range_sparse.tflite", "caras.tflite",
              "671dd2f9ed11a78436fc21cc42357a803dfc6f73e9fb86541be942d5716c2dce"},
             {"package/face_detection_solution_simd_wasm_bin.js", "face_detection_solution_simd_wasm_bin.js",
              "ac6721ba5e4ddba4b145116e5012a0e2536c95cd814230e7095fbda78c4e46b7"},
             {"package/face_detection_solution_simd_wasm_bin.wasm", "face_detection_solution_simd_wasm_bin.wasm",
              "ed927313be5ead0002008a7bc18177ecd342c60fd75795e4611fb44e19c4745b"},
             {"package/face_detection_solution_simd_wasm_bin.data", "face_detection_solution_simd_wasm_bin.data",
              "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
             {"package/face_detection_solution_wasm_bin.js", "face_detection_solution_wasm_bin.js",
              "ef3dd51abb4309f8428d32b23a9e89d4105e2eb83444620ae56599a4d2728433"},
             {"package/face_detection_solution_wasm_bin.wasm", "face_detection_solution_wasm_bin.wasm",
              "7b69c41171c1cfedacc614c5dfdbb9df7e99356bf857d81de835e99414abd8d3"},
         }},
        {"/@mediapipe/selfie_segmentation/-/selfie_segmentation-0.1.1675465747.tgz",
         "7767b33eaa68990ee06c28bbb89f39a13a47ebb07ff0f1fd4947d9e817bb9bf9",
         {
             {"package/selfie_segmentation.js", "selfie_segmentation.js",
              "a4720d2d2374ec9df3510461ff186a4af427fb5bd402375e135875a991467da3"},
             {"package/selfie_segmentation.binarypb", "selfie_segmentation.binarypb",
              "0007be42c754f111063c0121bba7104880b7c56277d3a9681cdcb17709236aee"},
             {"package/selfie_segmentation.tflite", "segmentador.tflite",
              "8d13b7fae74af625c641226813616a2117bd6bca19eb3b75574621fc08557f27"},
             {"package/selfie_segmentation_solution_simd_wasm_bin.js",
              "selfie_segmentation_solution_simd_wasm_bin.js",
              "9406e7e30843bdca189689d4bea413f3e468f71e381560e583ef12792d26d46a"},
             {"package/selfie_segmentation_solution_simd_wasm_bin.wasm",
              "selfie_segmentation_solution_simd_wasm_bin.wasm",
              "d93e73677ef1fe791ff5407083c0f9ced6d6050a705bd6c20823fc05919d8dc4"},
             {"package/selfie_segmentation_solution_simd_wasm_bin.data",
              "selfie_segmentation_solution_simd_wasm_bin.data",
              "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
             {"package/selfie_segmentation_solution_wasm_bin.js", "selfie_segmentation_solution_wasm_bin.js",
              "ed59858c14c9db26d34abbf0afa9017e5c6583a6ad63dae63d2fe42e19abfea5"},
             {"package/selfie_segmentation_solution_wasm_bin.wasm", "selfie_segmentation_solution_wasm_bin.wasm",
              "37665276fd8e38589a28b07ddec805266efb1b7a1a52fd36667ef11dff43a847"},
         }},
    };
    return t;
}

// The second entry has no archive: its file is a model fetched by itself from the model base, and
// its first field is the path there.
const std::vector<mpPaquete>& paquetesObjeto() {
    static const std::vector<mpPaquete> t{
        {"/@mediapipe/tasks-vision/-/tasks-vision-1.2.3.tgz",
         "469602650dab70256df387983ea44e85fa66020335bae85a54fa8fda062ca0a0",
         {
             {"package/vision_bundle.mjs", "vision_bundle.mjs",
              "fb0c02c296f44ce0cc324ba16bd646d8773eb4a7847db4019cc4d0430db7a9b5"},
             {"package/wasm/vision_wasm_internal.js", "vision_wasm_internal.js",
              "2aa5fd3fdd3d8208cd7587df0bb19fb6925c4ea16a76dd025aedc1f64d6a6309"},
             {"package/wasm/vision_wasm_internal.wasm", "vision_wasm_internal.wasm",
              "225bc06c0f51a9cf31fea0e9e0b0243e9e01fb5ef332cc1a7fa6656dbdfdaabf"},
         }},
        {"",
         "",
         {{"interactive_segmenter_v2/magic_touch/int8/1/interactive_segmentation.task", "objeto.task",
           TOLVANE_MEDIAPIPE_OBJETO_SHA256}}},
    };
    return t;
}

// The environment is read on each call, so a change applies from the next download on.
std::string mpRegistro() {
    std::string v = entorno("BRENK_MEDIAPIPE_URL");
    return sinBarraFinal(v.empty() ? std::string(TOLVANE_MEDIAPIPE_URL) : v);
}

std::string mpModelosBase() {
    std::string v = entorno("BRENK_MEDIAPIPE_MODELOS_URL");
    return sinBarraFinal(v.empty() ? std::string(TOLVANE_MEDIAPIPE_MODELOS_URL) : v);
}

// Takes only the listed files out of the archive. Each is written as ".part", measured, hashed and
// only then renamed. Files placed before a later failure stay there; the package as a whole still
// counts as failed.
Result<void> extraerMediaPipe(const std::string& archivo, const std::string& dir, const mpPaquete& paquete) {
    // The gzip magic first: anything else is not the package.
    int fd = ::open(archivo.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return fail(Errorf("el paquete de MediaPipe no se puede abrir: %w", pathError("open", archivo, errno)));
    unsigned char cabeza[2] = {0, 0};
    ssize_t leidos = ::read(fd, cabeza, 2);
    ::close(fd);
    // A file shorter than two bytes fails here as well.
    if (leidos != 2 || cabeza[0] != 0x1f || cabeza[1] != 0x8b) {
        return fail(Errorf("el paquete de MediaPipe no se puede abrir: %w", Error("no es gzip")));
    }
    // Holds the archive paths still to come. An entry found is struck off, so a repeated one is
    // skipped, and whatever is left at the end is missing from the package.
    std::set<std::string> faltan;
    for (const auto& a : paquete.archivos) faltan.insert(a.Origen);
    // Tells the errors raised for a file here, which already have their own message, from those of
    // the archive reader, which are wrapped as a damaged package.
    bool propio = false;
    auto r = recorrerArchivo(archivo, [&](const EntradaArchivo& e, ContenidoArchivo& c) -> Result<void> {
        if (!e.archivo || !faltan.count(e.nombre)) return {};
        const mpArchivo* a = nullptr;
        for (const auto& x : paquete.archivos) {
            if (x.Origen == e.nombre) a = &x;
        }
        std::string destino = pathJoin(dir, a->Nombre);
        std::string parte = destino + ".part";
        auto hecho = [&]() -> Result<void> {
            // The copy may go one byte past the maximum, so that the size test can tell the cases
            // apart: 41943040 bytes pass, 41943041 are too many.
            TRY(c.copiarA(parte, 0644, kMaxArchivoMP + 1));
            struct stat st {};
            if (::stat(parte.c_str(), &st) == 0 && st.st_size > kMaxArchivoMP) {
                return fail(Sprintf("%s es demasiado grande", a->Nombre));
            }
            std::string suma = TRY(sha256File(parte));
            if (suma != a->SHA256) {
                return fail(Sprintf("%s del paquete de MediaPipe no es el esperado (huella distinta); no se instaló",
                                    a->Nombre));
            }
            // The rename stays within one folder and replaces the target in one step, so the final
            // name never shows a half-written file.
            if (::rename(parte.c_str(), destino.c_str()) != 0) return fail(pathError("rename", parte, errno));
            return {};
        }();
        if (!hecho) {
            (void)::unlink(parte.c_str());
            propio = true;
            return hecho;
        }
        faltan.erase(e.nombre);
        return {};
    });
    if (!r) {
        if (propio) return r;
        return fail(Errorf("el paquete de MediaPipe está dañado: %w", r.error()));
    }
    if (!faltan.empty()) return fail("al paquete de MediaPipe le faltan archivos");
    return {};
}

Analizador::Analizador(Core& core) : core_(core) {}

// The request handlers hold this object's address, so the servers are shut down before its members
// go.
Analizador::~Analizador() {
    for (auto& h : http_) h->shutdown(1);
}

// The variable wins; otherwise the user's cache folder is used, or the temporary folder when there
// is none.
std::string Analizador::MediaPipeDir() const {
    std::string v = entorno("BRENK_MEDIAPIPE_DIR");
    if (!v.empty()) return v;
    auto cache = userCacheDir();
    return pathJoin(pathJoin(cache ? *cache : tempDir(), "Dravik"), "mediapipe-1.3.0");
}

// Hashing is costly, so a good result is remembered under path, size, modification time and
// digest. A file written again gets another time, hence another key, and is hashed anew. The state
// is read before hashing, so a change made meanwhile does not pass under the remembered key.
bool Analizador::mpArchivoOK(const mpArchivo& a) const {
    std::string path = pathJoin(MediaPipeDir(), a.Nombre);
    auto st = pathStamp(path);
    if (!st || !st->regular()) return false;
    std::string clave = Sprintf("%s|%d|%d|%s", path, st->size, st->mtimeNanos(), a.SHA256);
    auto& m = verificados();
    {
        std::lock_guard lock(m.mu);
        // The lock is released before hashing so other checks need not wait. Two threads may then
        // hash the same file, which costs time but only inserts the same key twice.
        if (m.claves.count(clave)) return true;
    }
    auto suma = sha256File(path);
    // A failure is not remembered, so the file is looked at again next time.
    if (!suma || *suma != a.SHA256) return false;
    std::lock_guard lock(m.mu);
    m.claves.insert(clave);
    return true;
}

bool Analizador::todos(const std::vector<mpPaquete>& paquetes) const {
    for (const auto& p : paquetes) {
        for (const auto& a : p.archivos) {
            if (!mpArchivoOK(a)) return false;
        }
    }
    return true;
}

// The caller must hold the install lock and have made the folder. Packages whose files all check
// out are skipped, so a repeated install goes on from the first incomplete one. bajar words the
// download errors; extraction errors go back as they are.
Result<void> Analizador::instalarPaquetes(const Context& ctx, const std::vector<mpPaquete>& paquetes,
                                          const std::function<Error(const Error&)>& bajar) {
    std::string dir = MediaPipeDir();
    for (const auto& p : paquetes) {
        bool bien = true;
        // After the first bad file the rest are not hashed, since the whole archive is needed
        // anyway.
        for (const auto& a : p.archivos) bien = bien && mpArchivoOK(a);
        if (bien) continue;
        if (p.ruta.empty()) {
            // A model, fetched on its own from the model base.
            for (const auto& a : p.archivos) {
                // Models come one by one, so those already good are not fetched again.
                if (mpArchivoOK(a)) continue;
                auto r = downloadVerified(ctx, mpModelosBase() + "/" + a.Origen, pathJoin(dir, a.Nombre), a.SHA256);
                if (!r) return fail(bajar(r.error()));
            }
            continue;
        }
        std::string archivo = pathJoin(dir, "paquete.tgz");
        auto bajado = downloadVerified(ctx, mpRegistro() + p.ruta, archivo, p.SHA256);
        if (!bajado) {
            (void)::unlink(archivo.c_str());
            return fail(bajar(bajado.error()));
        }
        auto r = extraerMediaPipe(archivo, dir, p);
        (void)::unlink(archivo.c_str());
        // The error is passed on only after the archive has been deleted, so a failed extraction
        // does not leave it behind.
        TRY(std::move(r));
    }
    return {};
}

// The lock is held through the whole download. A second caller waits, then finds the files in
// place and returns without fetching anything.
Result<void> Analizador::InstalarMediaPipe(const Context& ctx) {
    std::lock_guard lock(candadoInstalar());
    if (todos(paquetesMediaPipe())) return {};
    TRY(mkdirAll(MediaPipeDir(), 0755));
    TRY(instalarPaquetes(ctx, paquetesMediaPipe(),
                         [](const Error& e) { return Errorf("no pude bajar el analizador de personas: %w", e); }));
    // The files on disk decide, not the absence of errors: each is checked once more before
    // success is reported.
    if (!todos(paquetesMediaPipe())) return fail("el analizador de personas no quedó completo");
    return {};
}

// Follows the same steps as InstalarMediaPipe under the same lock, so one install waits for the
// other.
Result<void> Analizador::InstalarObjeto(const Context& ctx) {
    std::lock_guard lock(candadoInstalar());
    if (todos(paquetesObjeto())) return {};
    TRY(mkdirAll(MediaPipeDir(), 0755));
    TRY(instalarPaquetes(ctx, paquetesObjeto(),
                         [](const Error& e) { return Errorf("no pude bajar el selector de objetos: %w", e); }));
    if (!todos(paquetesObjeto())) return fail("el selector de objetos no quedó completo");
    return {};
}

// The first call starts the servers and later ones return the same URL. The lock keeps two first
// calls from each starting their own.
Result<std::string> Analizador::AnalizadorURL() {
    std::lock_guard lock(pageMu_);
    if (http_.empty()) {
        auto v4 = std::make_unique<HttpServer>([this](Response& w, Request& r) { ServeHTTP(w, r); });
        // Port 0 lets the system choose a free one. If this fails, nothing has been stored yet, so
        // the next call tries again.
        int port = TRY(v4->bind("127.0.0.1", 0));
        v4->start([](const Error& e) { logError("servidor del analizador: %s", e.text()); });
        http_.push_back(std::move(v4));
        port_ = port;
        // "localhost" may lead the web view to [::1] first: the same port
        // answers there too when the machine has IPv6.
        auto v6 = std::make_unique<HttpServer>([this](Response& w, Request& r) { ServeHTTP(w, r); });
        if (auto p6 = v6->bind("::1", port); p6) {
            v6->start([](const Error& e) { logError("servidor del analizador (IPv6): %s", e.text()); });
            http_.push_back(std::move(v6));
        } else {
            // Without IPv6 the IPv4 server carries on alone, so this is a warning and the URL is
            // still returned.
            logWarning("servidor del analizador: sin [::1]:%d: %s", port, p6.error().text());
        }
    }
    return Sprintf("http://localhost:%d/analizador.html", port_);
}

// Host and method are checked before any path is looked at. What may be served is the two embedded
// page files and the files of the tables; every other path gets 404.
void Analizador::ServeHTTP(Response& w, Request& r) {
    std::string host = r.host();
    if (hasPrefix(host, "[")) {
        auto end = host.find(']');
        host = end == std::string::npos ? host : host.substr(1, end - 1);
    } else if (auto c = host.rfind(':'); c != std::string::npos) {
        // Drops the port: "localhost:5000" becomes "localhost".
        host = host.substr(0, c);
    }
    // A request that reached the port under another host name is refused, even though it came over
    // loopback.
    if (host != "127.0.0.1" && host != "localhost") return errorTexto(w, 403, "host no permitido");
    if (r.method() != "GET" && r.method() != "HEAD") return errorTexto(w, 405, "solo lectura");
    // Set before the path is examined, so the 404 and 503 answers below carry these headers too;
    // the 403 and 405 above do not.
    w.setHeader("Content-Security-Policy", kPolitica);
    w.setHeader("X-Content-Type-Options", "nosniff");
    w.setHeader("Referrer-Policy", "no-referrer");
    w.setHeader("Cache-Control", "no-store");
    const std::string& path = r.path();
    if (path == "/analizador.js" || path == "/analizador.html") {
        auto body = embeddedFile("analizador" + path);
        if (!body) return errorTexto(w, 404, "404 page not found");
        return recurso(w, path == "/analizador.js" ? "text/javascript; charset=utf-8" : "text/html; charset=utf-8",
                       *body);
    }
    if (hasPrefix(path, "/mp/")) {
        // Drops the four characters of the prefix: "/mp/caras.tflite" looks up "caras.tflite".
        const mpArchivo* a = porNombre(path.substr(4));
        if (!a) return errorTexto(w, 404, "404 page not found");
        // A name in the tables whose file is absent or altered gives 503, which tells it from an
        // unknown name with 404.
        if (!mpArchivoOK(*a)) return errorTexto(w, 503, "el analizador de personas no está instalado o cambió");
        auto body = readFile(pathJoin(MediaPipeDir(), a->Nombre));
        if (!body) return errorTexto(w, 404, "404 page not found");
        return recurso(w, tipoMP(a->Nombre), *body);
    }
    errorTexto(w, 404, "404 page not found");
}

// An empty list starts no server. If the server cannot start, the list goes back without URLs
// instead of failing, so the statuses still reach the caller.
std::vector<PersonaStatus> Analizador::withAnalizador(std::vector<PersonaStatus> list) {
    if (list.empty()) return list;
    auto url = AnalizadorURL();
    if (!url) return list;
    for (auto& st : list) st.url = *url;
    return list;
}

}  // namespace studio
