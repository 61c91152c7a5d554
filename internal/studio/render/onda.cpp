/*
 * Turns a project's mixed sound into an envelope and cuts each layer's span from it. A request
 * that finds no cached envelope starts a background task and returns at once, so the caller has to
 * ask again later. The task mixes to raw samples, reduces them and writes the cache file that the
 * next request reads. Keys being measured and keys that failed are shared between callers and
 * tasks under mu_.
 */
#include "render/onda.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "base/digest.h"
#include "base/files.h"
#include "base/filepath.h"
#include "base/gofmt.h"
#include "base/log.h"
#include "base/strings.h"
#include "core/core.h"
#include "project/componente_capas.h"
#include "project/library.h"
#include "project/projects.h"
#include "render/renderer.h"
#include "render/workfolder.h"

namespace studio {

namespace {

// Rounds to three decimals, halves away from zero.
double tresDecimales(double v) { return std::round(v * 1000) / 1000; }

// What the content key digests: the sound's items as the project file
// writes them and the state of their files.
struct contenidoOnda {
    std::vector<Clip> Clips;
    std::vector<AudioItem> Audio;
    std::vector<Overlay> Overlays;
    std::vector<Track> Tracks;
    std::vector<FuenteClave> Fuentes;
    // Part of the digested text, so another value here gives every project a new key; ondaClave
    // passes it explicitly.
    int64_t V = 1;
    static constexpr auto jsonFields() {
        return std::tuple{field("Clips", &contenidoOnda::Clips),       field("Audio", &contenidoOnda::Audio),
                          field("Overlays", &contenidoOnda::Overlays), field("Tracks", &contenidoOnda::Tracks),
                          field("Fuentes", &contenidoOnda::Fuentes),   field("V", &contenidoOnda::V)};
    }
};

// The value at ⌊q × (n − 1)⌋ of the values sorted from low to high.
double percentil(std::vector<double> v, double q) {
    // Needs at least one value, as the size minus one would wrap on an empty vector. With 11
    // values and q = 0.8 the index is 8. The vector is a copy because nth_element reorders it.
    size_t i = size_t(std::floor(q * double(v.size() - 1)));
    std::nth_element(v.begin(), v.begin() + ptrdiff_t(i), v.end());
    return v[i];
}

// One measure at a time in the whole program.
std::mutex& cerrojoMedida() {
    // Static, so all Ondas objects share the one lock.
    static std::mutex mu;
    return mu;
}

}  // namespace

// The threshold follows the loudness of the values given: an 80th percentile of 0.9 puts it at
// 0.288, while 0.3 would give 0.096 and is raised to 0.12. That floor makes a wholly quiet stretch
// count as one silence.
std::vector<std::vector<double>> silencios(const std::vector<double>& valores, double cada) {
    std::vector<std::vector<double>> out;
    if (valores.empty() || !(cada > 0)) return out;
    double umbral = std::max(0.12, 0.32 * percentil(valores, 0.8));
    // At 0.01 s per value this is 25 values; the small subtraction keeps a quotient a rounding
    // error above 25 from becoming 26.
    size_t minimo = size_t(std::ceil(0.25 / cada - 1e-9)), n = valores.size();
    for (size_t i = 0; i < n;) {
        if (valores[i] >= umbral) {
            i++;
            continue;
        }
        size_t j = i;
        while (j < n && valores[j] < umbral) j++;
        // The end is exclusive: values 10 to 39 at 0.01 s give [0.1, 0.4]. A run still quiet at
        // the last value ends with the envelope.
        if (j - i >= minimo) out.push_back({tresDecimales(double(i) * cada), tresDecimales(double(j) * cada)});
        i = j;
    }
    return out;
}

std::vector<double> envolvente(std::string_view muestras) {
    constexpr size_t kVentana = 80;  // 10 ms at 8 kHz
    // Whole windows of 160 bytes only; a shorter tail is dropped, and under 160 bytes the result
    // is empty.
    size_t n = muestras.size() / 2 / kVentana;
    std::vector<double> v(n);
    const auto* b = reinterpret_cast<const unsigned char*>(muestras.data());
    for (size_t w = 0; w < n; w++) {
        double suma = 0;
        for (size_t k = 0; k < kVentana; k++) {
            size_t i = 2 * (w * kVentana + k);
            // Joins the bytes low first, whatever the machine's own order, and the cast to int16_t
            // restores the sign: FF FF becomes -1.
            double s = double(int16_t(uint16_t(b[i]) | uint16_t(b[i + 1]) << 8));
            suma += s * s;
        }
        v[w] = std::sqrt(suma / kVentana) / 32768;
    }
    if (v.empty()) return v;
    // The floor avoids dividing by zero when the sound is silent. Taking the 99th percentile
    // instead of the peak keeps a single click from flattening the rest.
    double ref = std::max(0.0001, percentil(v, 0.99));
    // A window at a quarter of the reference becomes 0.5; those above it are held at 1.
    for (double& x : v) x = tresDecimales(std::min(1.0, std::sqrt(x / ref)));
    return v;
}

Ondas::Ondas(Core& core, Projects& projects, Renderer& renderer)
    : core_(core), projects_(projects), renderer_(renderer) {}

Ondas::~Ondas() = default;

// Texts, effects and layers stay out of the key, so editing them keeps the measure. Whatever else
// can change the mix has to be in it, or a stale envelope would be reused.
std::string Ondas::ondaClave(const Project& p) const {
    contenidoOnda c{p.clips, p.audio, p.overlays, p.tracks, {}, 1};
    auto fuente = [&](const std::string& src) { c.Fuentes.push_back(fuenteClave(core_.WS, src)); };
    for (const auto& x : p.clips) fuente(x.src);
    for (const auto& x : p.audio) fuente(x.src);
    for (const auto& x : p.overlays) fuente(x.src);
    auto text = marshal(c);
    return sha256Hex(text ? *text : std::string()).substr(0, 24);
}

std::string Ondas::ondaCache(const std::string& clave) const {
    return pathJoin(pathJoin(core_.WS.Hidden("cache"), "onda"), clave + ".json");
}

// A true status means the file is current, false with a text means failure, and false with an
// empty text means the measure is still under way.
std::optional<OndaStatus> Ondas::asegurarOnda(const Project& p, const Layer& l) {
    auto tipo = efectoDeCapa(projects_, l).first;
    if (tipo != "onda" && tipo != "edicion") return std::nullopt;
    auto dir = layerDir(projects_, l.dir);
    if (!dir) return std::nullopt;
    // The span is part of the key, so moving or trimming the layer rewrites its file without
    // measuring the sound again.
    std::string clave = ondaClave(p) + Sprintf("|%.3f|%.3f", l.start, l.end);
    std::string archivo = pathJoin(*dir, "onda.json");
    if (auto texto = readFile(archivo)) {
        if (auto hecho = decodeJson<ondaCapa>(*texto); hecho && hecho->clave == clave) return OndaStatus{true, ""};
    }
    auto medida = ondaDeProyecto(p);
    if (auto* e = std::get_if<Error>(&medida)) return OndaStatus{false, e->text()};
    auto* m = std::get_if<ondaMedida>(&medida);
    if (!m) return OndaStatus{false, ""};
    double n = double(m->valores.size());
    // Seconds become indexes, kept inside the envelope: a layer from 1.234 to 5 at 0.01 s takes
    // values 123 to 499. One that starts after the sound ends gets a file with no peaks.
    double desde = std::max(0.0, std::round(l.start / m->cada)), hasta = std::min(n, std::round(l.end / m->cada));
    ondaCapa capa;
    capa.clave = clave;
    capa.cada = m->cada;
    if (desde < hasta) {
        capa.picos.assign(m->valores.begin() + ptrdiff_t(desde), m->valores.begin() + ptrdiff_t(hasta));
        // Searched in the slice, so times count from the layer's start and the threshold follows
        // the loudness of that span.
        capa.silencios = silencios(capa.picos, m->cada);
    }
    auto texto = marshal(capa);
    if (!texto) return OndaStatus{false, texto.error().text()};
    // Written under a hidden temporary name and renamed: the page never
    // reads half a file, and the layer key leaves hidden names out.
    if (auto r = writeFileAtomic(archivo, *texto, 0644); !r) return OndaStatus{false, r.error().text()};
    return OndaStatus{true, ""};
}

std::variant<std::monostate, ondaMedida, Error> Ondas::ondaDeProyecto(const Project& p) {
    std::string clave = ondaClave(p);
    if (auto texto = readFile(ondaCache(clave))) {
        // A file that does not decode, or holds no values, is treated as absent and measured
        // again.
        if (auto m = decodeJson<ondaMedida>(*texto); m && m->version == 1 && !m->valores.empty() && m->cada > 0)
            return *m;
    }
    {
        // Checking and inserting under one lock lets only one of several simultaneous callers
        // start the measure. A recorded failure is returned for the same key without another try.
        std::lock_guard<std::mutex> lock(mu_);
        if (auto f = fallos_.find(clave); f != fallos_.end()) return f->second;
        if (enCurso_.count(clave)) return std::monostate{};
        enCurso_.insert(clave);
    }
    // The task outlives this call, so it takes its own copies of the project and the key.
    bool started = tareas_.Go([this, copia = p, clave](const Context& owner) {
        auto r = [&]() -> Result<void> {
            // Taken before the timeout starts, so waiting for another measure does not use up this
            // one's limit.
            std::lock_guard<std::mutex> una(cerrojoMedida());
            auto [ctx, cancel] = withTimeout(owner, limite);
            CancelOnExit fin{cancel};
            try {
                return medirOnda(ctx, copia, clave);
            } catch (const std::exception& e) {
                return fail(Sprintf("no pude medir el audio: %s", e.what()));
            }
        }();
        if (!r) logWarning("onda %s: %v", clave, r.error());
        {
            // The failure is recorded before the key leaves enCurso_; in the other order a caller
            // in between would start the same measure again.
            std::lock_guard<std::mutex> lock(mu_);
            if (!r) fallos_.emplace(clave, r.error());
        }
        // By now the outcome is in the cache file or in fallos_, both looked at before enCurso_,
        // so a request made on this signal finds it.
        core_.Bump();
        std::lock_guard<std::mutex> lock(mu_);
        enCurso_.erase(clave);
    });
    if (!started) {
        std::lock_guard<std::mutex> lock(mu_);
        // No task will remove the key, so it is removed here; otherwise this content would seem to
        // be under way forever.
        enCurso_.erase(clave);
        return Error(std::string(kCerrando));
    }
    return std::monostate{};
}

Result<void> Ondas::medirOnda(const Context& ctx, const Project& p, const std::string& clave) {
    FF ff = core_.ff();
    if (ff.ffmpeg.empty() || ff.ffprobe.empty()) return fail(kSinFFmpegOnda);
    std::string dir = pathJoin(core_.WS.Hidden("tmp"), "onda-" + randHex(4));
    TRY(mkdirAll(dir, 0755));
    workFolderGuard guard(dir);
    Project copia = p;
    // The items removed are the ones the content key leaves out.
    copia.texts.clear();
    copia.effects.clear();
    copia.layers.clear();
    TRY(writeRenderFont(dir));
    // The sound as an export mixes it; no picture decoded.
    graph g = TRY(renderer_.buildArgs(ctx, copia, dir, GraphScope{GraphScope::sound, {}, 0}));
    std::string mezcla = pathJoin(dir, "mezcla.raw");
    std::vector<std::string> args = g.in;
    // Mono, 8 kHz, signed 16-bit little-endian without a header is the layout envolvente reads:
    // one second is 16000 bytes and gives 100 values.
    args.insert(args.end(), {"-filter_complex", join(g.fc, ";"), "-map", "[" + g.aout + "]", "-ac", "1", "-ar", "8000",
                             "-f", "s16le", "-y", mezcla});
    if (auto r = ff.RunProgressEspera(ctx, dir, {}, g.total, args, 0); !r) {
        return fail(Error::wrap(Sprintf("no pude mezclar el audio: %s", r.error().text()), r.error()));
    }
    std::string muestras = TRY(readFile(mezcla));
    ondaMedida m;
    m.valores = envolvente(muestras);
    // Keeps an empty envelope out of the cache, where ondaDeProyecto would reject it on each
    // request and measure again.
    if (m.valores.empty()) return fail("la secuencia no tiene audio");
    std::string texto = TRY(marshal(m));
    TRY(mkdirAll(pathJoin(core_.WS.Hidden("cache"), "onda"), 0755));
    return writeFileAtomic(ondaCache(clave), texto, 0644);
}

}  // namespace studio
