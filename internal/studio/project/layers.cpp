/*
 * Manages animated layers: folders with an HTML page, and the PNG frames drawn from it, kept in a
 * cache folder named by a key. The key is a hash of the folder's file stamps, the frame size and
 * rate, the length and the plane, so a change in any of them leads to another cache folder and a
 * fresh drawing. LayerJobs lists the layers still to draw; their frames come back through
 * SaveLayerFrame, or as pixels that encoder threads store. FinishLayer then writes done.json,
 * while FailLayer writes error.json. Statuses are read from those two marks, and WaitLayers polls
 * them.
 */
#include "project/layers.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "base/filepath.h"
#include "base/files.h"
#include "base/digest.h"
#include "base/gofmt.h"
#include "base/png.h"
#include "base/strings.h"
#include "base/utf8.h"
#include "core/core.h"
#include "core/jsonfile.h"
#include "project/componente_capas.h"
#include "project/fotogramas.h"
#include "project/projects.h"

namespace studio {

// Each layer is a direct child of this folder; layerDir refuses anything else.
std::string layersRoot(const Projects& ps) {
    return pathJoin(ps.core().WS.Folder("claude"), "capas");
}

// Turns a stored or typed folder into an absolute path. A bare name such as "titulo" is looked up
// under the layers root, and anything with a slash is resolved by the workspace.
Result<std::string> layerDir(const Projects& ps, std::string_view dir) {
    std::string d = trimSpace(dir);
    if (d.empty()) return fail("falta la carpeta de la capa (src)");
    std::string root = layersRoot(ps);
    std::string abs;
    if (!contains(d, "/") && !contains(d, "\\")) {
        abs = pathJoin(root, d);
    } else {
        abs = TRY(ps.core().WS.Abs(d));
    }
    // The path relative to the root must be a single name. "." would be the root itself, a leading
    // ".." lies outside it, and a slash means a folder nested in another layer.
    auto rel = pathRel(root, abs);
    if (!rel || *rel == "." || hasPrefix(*rel, "..") || contains(*rel, "/"))
        return fail("las capas viven en «Proyectos Claude/capas/<nombre>»");
    if (!fileExists(pathJoin(abs, "index.html"))) return fail(Errorf("la capa %s no tiene index.html", pathBase(abs)));
    return abs;
}

namespace {

// The page every new layer starts from; {{DUR}} becomes its length.
constexpr std::string_view kPaginaInicial = R"HTML(<!doctype html>
<html lang="es">
<head>
<meta charset="utf-8">
<title>Capa animada</title>
<style>
  html, body { margin: 0; padding: 0; background: transparent; overflow: hidden; }
  canvas { display: block; width: 100vw; height: 100vh; }
</style>
</head>
<body>
<canvas id="c"></canvas>
<!--
  Contrato de la página (Tolvane la dibuja cuadro a cuadro):
  1. Todo se dibuja en un solo canvas del tamaño del proyecto (?w= y ?h=), con fondo transparente.
  2. window.DUR es la duración en segundos (?dur=); las entradas y salidas se calculan con DUR.
  3. window.render(t) dibuja el instante t (0..DUR) desde cero: borra y redibuja todo, sin depender
     de llamadas anteriores, porque Tolvane salta a cualquier t. Puede devolver una promesa.
  4. window.READY = true cuando las fuentes, las imágenes y content.json están cargados.
  5. Los textos que la persona puede cambiar viven en content.json.
  6. La página nunca se anima sola: Tolvane llama a render(t).
-->
<script>
(async () => {
  const q = new URLSearchParams(location.search);
  const c = document.getElementById("c");
  c.width = Number(q.get("w")) || window.innerWidth || 1920;
  c.height = Number(q.get("h")) || window.innerHeight || 1080;
  const s = Math.min(c.width, c.height) / 1080;
  window.DUR = Number(q.get("dur")) || {{DUR}};
  let textos = {};
  try {
    textos = await (await fetch("content.json", { cache: "no-store" })).json();
  } catch (e) {
    textos = {};
  }
  await document.fonts.ready;
  const g = c.getContext("2d");
  const clamp = (x) => Math.max(0, Math.min(1, x));
  window.render = (t) => {
    g.clearRect(0, 0, c.width, c.height);
    const entrada = 1 - Math.pow(1 - clamp(t / 0.7), 3);
    const salida = 1 - Math.pow(clamp((t - (window.DUR - 0.5)) / 0.5), 3);
    const alfa = Math.min(entrada, salida);
    if (alfa <= 0) return;
    g.save();
    g.globalAlpha = alfa;
    g.fillStyle = "#ffffff";
    g.font = `bold ${92 * s}px "Segoe UI", system-ui, sans-serif`;
    g.textAlign = "center";
    g.textBaseline = "middle";
    g.shadowColor = "rgba(0, 0, 0, 0.5)";
    g.shadowBlur = 24 * s;
    g.fillText(textos.titulo || "", c.width / 2, c.height / 2 + (1 - entrada) * 60 * s);
    g.restore();
  };
  window.render(0);
  window.READY = true;
})();
</script>
</body>
</html>
)HTML";

}  // namespace

// Tries the slug of the title, then the same with -2, -3 and so on. Only "already exists" moves on
// to the next number; any other error ends the search, which would otherwise never stop on a root
// that cannot be written.
Result<std::string> nuevaCarpetaCapa(const Projects& ps, std::string_view titulo) {
    std::string t = trimSpace(titulo);
    std::string base = Slug(t.empty() ? "componente" : t);
    std::string root = layersRoot(ps);
    TRY(mkdirAll(root, 0755));
    for (int n = 1;; n++) {
        std::string cand = pathJoin(root, n == 1 ? base : Sprintf("%s-%d", base, n));
        // Made exclusively, so two programs at once never share a folder.
        if (::mkdir(cand.c_str(), 0755) == 0) return cand;
        if (errno != EEXIST) return fail(pathError("mkdir", cand, errno));
    }
}

Result<std::string> NewLayerFolder(const Projects& ps, std::string_view name, double dur) {
    // The title may stay empty: the folder then takes its name from "capa", while content.json and
    // the manifest keep the empty title.
    std::string titulo = trimSpace(name);
    std::string dir = TRY(nuevaCarpetaCapa(ps, titulo.empty() ? "capa" : titulo));
    // A half-made folder is removed again. Its own removal error is dropped, so the caller hears
    // the failure that caused it.
    auto undo = [&](Error e) -> Result<std::string> {
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
        return fail(std::move(e));
    };
    // This length is what the page falls back on when its address carries no dur. It is at least
    // 0.1, and 3 s is written as 3.000.
    std::string page = replaceAll(kPaginaInicial, "{{DUR}}", Sprintf("%.3f", std::max(0.1, dur)));
    if (auto r = writeFileAtomic(pathJoin(dir, "index.html"), page); !r) return undo(r.error());
    Json content = Json::object();
    content["titulo"] = titulo;
    if (auto r = writeJSONDocument(pathJoin(dir, "content.json"), content); !r) return undo(r.error());
    Json editable = Json::object();
    editable["file"] = "content.json";
    editable["kind"] = "texts";
    editable["label"] = "Textos de la animación";
    Json manifest = Json::object();
    manifest["editable"] = Json::array({editable});
    manifest["title"] = titulo;
    manifest["type"] = "capa";
    if (auto r = writeJSONDocument(pathJoin(dir, "brenk.json"), manifest); !r) return undo(r.error());
    return dir;
}

// ---- keys, caches and statuses ---------------------------------------------------------

namespace {

// The key becomes a folder name in the cache, so just 24 hexadecimal digits pass: no slash or dot
// can get into the path. It matches the length layerKey cuts its hash to.
bool validKey(std::string_view key) {
    if (key.size() != 24) return false;
    return std::all_of(key.begin(), key.end(), [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    });
}

// "path|size|mtime" of every file of the folder that counts for its key, in
// byte order. Hidden files and ".antes" copies do not count, nor hidden
// folders, node_modules and whatever lies five levels down or deeper.
std::vector<std::string> keyLines(const std::string& root) {
    namespace fs = std::filesystem;
    std::vector<std::string> lines;
    std::error_code ec;
    fs::recursive_directory_iterator it(root, fs::directory_options::skip_permission_denied, ec), end;
    for (; !ec && it != end; it.increment(ec)) {
        const fs::directory_entry& e = *it;
        std::string name = e.path().filename().string();
        std::string rel = e.path().lexically_relative(root).generic_string();
        std::error_code sec;
        // A link to a folder is not entered; it goes on below and counts as a file, by its stamp.
        bool folder = e.is_directory(sec) && !e.is_symlink(sec);
        if (folder) {
            // Counted by slashes: a/b/c/d has three and is still entered, a/b/c/d/e has four and
            // is not. So a/b/c/d/x.js counts for the key and a/b/c/d/e/x.js does not.
            if (hasPrefix(name, ".") || name == "node_modules" || std::count(rel.begin(), rel.end(), '/') > 3)
                it.disable_recursion_pending();
            continue;
        }
        if (hasPrefix(name, ".") || hasSuffix(name, ".antes")) continue;
        auto st = pathStamp(e.path().string());
        // A file that gives no stamp, for instance because it has just been deleted, is left out.
        if (!st) continue;
        lines.push_back(Sprintf("%s|%d|%d", rel, st->size, st->mtimeNanos()));
    }
    // The directory is walked in no fixed order; without sorting, the same folder could give
    // different keys.
    std::sort(lines.begin(), lines.end());
    return lines;
}

// The mark of a finished layer, with the number of frames that were stored. Its presence is what
// makes a layer ready, so it is written last.
std::string donePath(const Projects& ps, std::string_view key) {
    return pathJoin(layerCache(ps, key), "done.json");
}
// The mark of a failed drawing. Saving a new frame or retrying removes it.
std::string errorPath(const Projects& ps, std::string_view key) {
    return pathJoin(layerCache(ps, key), "error.json");
}

}  // namespace

// Hashes the file lines, then size and rate ("1920x1080@30"), then the length ("3.000"), then the
// plane. The start is not part of it, so moving a layer along the sequence keeps its frames; two
// layers with the same folder, length and plane share one cache folder.
Result<std::string> layerKey(const Projects& ps, const Project& p, const Layer& l) {
    std::string dir = TRY(layerDir(ps, l.dir));
    std::string text = join(keyLines(dir), "\n");
    text += Sprintf("\n%dx%d@%d", p.frameWidth(), p.frameHeight(), p.frameRate());
    text += Sprintf("\n%.3f", l.end - l.start);
    text += "\n" + l.plano;
    return sha256Hex(text).substr(0, 24);
}

std::string layerCache(const Projects& ps, std::string_view key) {
    return pathJoin(pathJoin(ps.core().WS.Hidden("cache"), "capas"), std::string(key));
}

// Frames count from 0 and are padded to five digits: frame 7 is f_00007.png.
std::string LayerFramePath(const Projects& ps, std::string_view key, int64_t i) {
    return pathJoin(layerCache(ps, key), Sprintf("f_%05d.png", i));
}

// Rounds up, so a last partial frame is drawn too: 3.01 s at 30 is 90.3 and gives 91. The small
// subtraction keeps a product that comes out a hair over 90 from becoming 91. A length of zero or
// less gives 0.
int64_t layerFrames(const Project& p, const Layer& l) {
    double n = std::ceil((l.end - l.start) * double(p.frameRate()) - 0.000001);
    return n > 0 ? int64_t(n) : 0;
}

// Reads the state of the frames alone, without starting any analysis. When the folder has no valid
// key, the status carries the reason and an empty key.
LayerStatus FrameStatus(const Projects& ps, const Project& p, const Layer& l) {
    LayerStatus st;
    st.project = p.id;
    st.id = l.id;
    st.name = l.name;
    st.dir = l.dir;
    st.frames = layerFrames(p, l);
    st.width = p.frameWidth();
    st.height = p.frameHeight();
    st.fps = p.frameRate();
    st.start = l.start;
    st.end = l.end;
    st.plano = l.plano;
    auto key = layerKey(ps, p, l);
    if (!key) {
        st.error = key.error().text();
        return st;
    }
    st.key = *key;
    LayerDone done;
    // Below any real count, so a mark that does not state its frames never makes the layer ready.
    done.frames = -1;
    st.ready = readJSON(donePath(ps, st.key), done) && done.frames >= st.frames;
    // An error left in the cache is not reported once the layer is ready.
    if (!st.ready) {
        LayerError e;
        if (readJSON(errorPath(ps, st.key), e)) st.error = e.error;
    }
    return st;
}

// Starts whatever analyses the layer needs through the hooks, then adds their state to the frame
// status. Each hook may be unset, and its part is then skipped. An empty mode means the layer
// needs no analysis of the person, so persona, blur and camera keep their defaults.
LayerStatus statusConPersona(const Projects& ps, const Project& p, const Layer& l) {
    // The first steps write into the layer folder, which the key covers:
    // they come before the status is read.
    const auto& h = ps.hooks;
    std::optional<OndaStatus> onda;
    if (h.asegurarOnda) onda = h.asegurarOnda(p, l);
    if (h.asegurarPalabras) h.asegurarPalabras(p, l);
    std::string modo = h.modoAnalisis ? h.modoAnalisis(l) : "";
    std::optional<PersonaStatus> persona;
    if (!modo.empty() && h.personaStatusModo) {
        persona = h.personaStatusModo(p, modo, l);
        if (h.asegurarPersona) h.asegurarPersona(l, *persona);
    }
    LayerStatus st = FrameStatus(ps, p, l);
    if (h.impactoDe) st.impacto = h.impactoDe(p, l);
    st.onda = onda;
    if (!modo.empty()) {
        st.persona = persona;
        st.desenfoque = desenfoqueDe(ps, l);
        if (h.camaraDe) st.camara = h.camaraDe(p, l);
    }
    return st;
}

// Adds the address at which each layer's page is drawn. Without the hook, or where it gives none,
// the status stays without one.
std::vector<LayerStatus> withURLs(const Projects& ps, std::vector<LayerStatus> list) {
    if (!ps.hooks.LayerURL) return list;
    for (auto& st : list) {
        auto url = ps.hooks.LayerURL(pathBase(trimSpace(st.dir)), st.width, st.height);
        if (!url) continue;
        // Joined with "&", so the hook's address must already carry a query. dur is what the page
        // reads as its length, and the key makes the address change whenever the layer's content
        // does.
        st.url = *url + Sprintf("&dur=%.3f&k=%s", st.end - st.start, st.key);
        if (!st.plano.empty()) st.url += "&plano=" + queryEscape(st.plano);
        auto dir = layerDir(ps, st.dir);
        if (dir && fileExists(pathJoin(*dir, "persona.json"))) st.url += "&caras=1";
    }
    return list;
}

// Goes through every project listed, passing over those that do not load. A layer whose drawing
// failed is still listed, with its error in the status.
std::vector<LayerStatus> LayerJobs(const Projects& ps) {
    std::vector<LayerStatus> out;
    for (const auto& sum : ps.List()) {
        auto p = ps.Load(sum.id);
        if (!p) continue;
        for (const auto& l : p->layers) {
            LayerStatus st = statusConPersona(ps, *p, l);
            if (st.ready) continue;
            // A layer whose analyses still run is offered once they settle.
            if (st.persona && !st.persona->ready && st.persona->error.empty()) continue;
            if (st.onda && !st.onda->lista && st.onda->error.empty()) continue;
            // The analyses served to decide whether the layer can be drawn; the job goes out
            // without them.
            st.persona.reset();
            st.onda.reset();
            out.push_back(std::move(st));
        }
    }
    return out;
}

// The blur is a fraction: 1/32 for the strong variant, 1/64 for the others, and 0 for a layer that
// is not behind the person or has another effect.
double desenfoqueDe(const Projects& ps, const Layer& l) {
    if (l.plano != "detras") return 0;
    auto [tipo, variante] = efectoDeCapa(ps, l);
    if (tipo != "desenfoque") return 0;
    return variante == "fuerte" ? 0.03125 : 0.015625;
}

// ---- the frame encoders ---------------------------------------------------------------

namespace {

// Frames handed over as pixels are encoded to PNG and written by a few
// threads of their own: the upload is answered once the frame is queued, so
// the window draws the next frames (of this layer or of others) while earlier
// ones are encoded across the cores. A full queue holds the upload back.
// FinishLayer waits for a folder's queued frames before it looks at them,
// and hears the first that could not be stored.
class FrameEncoders {
public:
    // dir is the layer's cache folder and the name under which its pending count and its failure
    // are kept, so wait and forget must be given exactly the same string.
    struct Job {
        std::string dir;
        std::string path;
        int64_t i = 0;
        int width = 0;
        int height = 0;
        std::string pixels;
    };

    // One set of encoders serves the whole program, and its threads start at the first use.
    static FrameEncoders& get() {
        static FrameEncoders e;
        return e;
    }

    // Counts the frame before it can be taken from the queue, under the same lock, so wait cannot
    // see the folder as done while a frame is on its way. Blocks while 16 frames are queued.
    void push(Job j) {
        std::unique_lock l(mu_);
        room_.wait(l, [&] { return queue_.size() < kQueued; });
        pending_[j.dir]++;
        queue_.push_back(std::move(j));
        work_.notify_one();
    }

    // Waits until dir has no queued frame; the first failure among them.
    Result<void> wait(const std::string& dir) {
        std::unique_lock l(mu_);
        // The count also covers frames already taken by a thread, not just those in the queue. The
        // failure is handed over once: after this the folder has none recorded.
        done_.wait(l, [&] { return !pending_.contains(dir); });
        auto it = errors_.find(dir);
        if (it == errors_.end()) return {};
        Error e = std::move(it->second);
        errors_.erase(it);
        return fail(std::move(e));
    }

    // Forgets the failures of dir (a layer drawn again).
    void forget(const std::string& dir) {
        std::lock_guard l(mu_);
        errors_.erase(dir);
    }

    // Threads leave as soon as they see stop_, so frames still queued are not written; one being
    // stored is completed, since join waits for it. Their layer has no done.json yet, because
    // FinishLayer writes it after waiting for them.
    ~FrameEncoders() {
        {
            std::lock_guard l(mu_);
            stop_ = true;
        }
        work_.notify_all();
        for (auto& t : threads_) t.join();
    }

private:
    // About 130 MB of 1080p frames at most wait for an encoder.
    static constexpr size_t kQueued = 16;

    FrameEncoders() {
        // Half the processor's threads, within 2 and 8: 4 give 2, 12 give 6, 32 give 8. When the
        // number is unknown it is reported as 0, and 2 are used.
        unsigned n = std::clamp(std::thread::hardware_concurrency() / 2, 2u, 8u);
        for (unsigned k = 0; k < n; k++) threads_.emplace_back([this] { run(); });
    }

    static Result<void> store(const Job& j) {
        // The fastest setting: the frames are read once by the export.
        auto png = TRY(encodePNG(reinterpret_cast<const uint8_t*>(j.pixels.data()), j.width, j.height, 4, 1));
        return writeFileAtomicLater(j.path, png, 0644);
    }

    void run() {
        while (true) {
            Job j;
            {
                // The lock covers just the taking of a job. Encoding and writing happen without
                // it, so the threads work side by side and uploads can go on queueing.
                std::unique_lock l(mu_);
                work_.wait(l, [&] { return stop_ || !queue_.empty(); });
                if (stop_) return;
                j = std::move(queue_.front());
                queue_.pop_front();
                room_.notify_one();
            }
            Result<void> r;
            // An exception leaving a thread would end the program, so it becomes a failure of this
            // frame, for instance when memory runs out.
            try {
                r = store(j);
            } catch (const std::exception& e) {
                r = fail(e.what());
            }
            std::lock_guard l(mu_);
            // The failure is recorded before the count goes down, under one lock, so whoever waits
            // for the folder finds it. Later failures of the same folder are ignored: the first is
            // the one reported.
            if (!r && !errors_.contains(j.dir))
                errors_.emplace(j.dir, Errorf("no se pudo guardar el fotograma %d: %w", j.i, r.error()));
            // A folder at zero is erased, since wait looks for its absence. All waiters are woken
            // because they share one condition and may wait for different folders.
            if (--pending_[j.dir] == 0) {
                pending_.erase(j.dir);
                done_.notify_all();
            }
        }
    }

    std::mutex mu_;
    std::condition_variable work_, room_, done_;
    std::deque<Job> queue_;
    std::map<std::string, int64_t> pending_;
    std::map<std::string, Error> errors_;
    bool stop_ = false;
    std::vector<std::thread> threads_;
};

// Premultiplied RGBA made straight in place, as a canvas's PNG is made in
// WebKitGTK and Chromium alike: each channel over 255 times the reciprocal of
// the alpha over 255, all in single precision, to the nearest with ties to
// even (an alpha of 0 gives black). WebKitGTK's getImageData rounds the same
// halves otherwise (it divides, and rounds halves up), which is why the
// premultiplied pixels are asked of it.
void hacerRecta(std::string& px) {
    // Built once: 256 rows by alpha, 256 columns by channel value, so each channel then costs one
    // lookup. Alpha 51 with channel 10 gives 50; a channel above its alpha would pass 255 and is
    // held there. Row 0 stays black.
    static const auto tabla = [] {
        std::vector<uint8_t> t(256 * 256, 0);
        const float k = 1.0f / 255.0f;
        for (int a = 1; a < 256; a++) {
            // One operation a statement, each rounded to a float.
            volatile float inv = 1.0f / (float(a) * k);
            for (int c = 0; c < 256; c++) {
                volatile float v = float(c) * k;
                v = v * inv;
                volatile float s = v * 255.0f;
                t[size_t(a) * 256 + size_t(c)] = uint8_t(std::min(255L, std::lrint(float(s))));
            }
        }
        return t;
    }();
    auto* p = reinterpret_cast<uint8_t*>(px.data());
    // Four bytes a pixel; the fourth, the alpha, picks the row and is not changed.
    for (size_t i = 0; i + 3 < px.size(); i += 4) {
        const uint8_t* fila = tabla.data() + size_t(p[i + 3]) * 256;
        p[i] = fila[p[i]];
        p[i + 1] = fila[p[i + 1]];
        p[i + 2] = fila[p[i + 2]];
    }
}

}  // namespace

// ---- the frame cache ------------------------------------------------------------------

Result<void> SaveLayerFrame(const Projects& ps, std::string_view key, int64_t i, std::string_view png) {
    // Frames that arrive as finished PNGs are written at once, without the encoder queue, so a
    // write error goes straight back to the caller.
    if (!validKey(key) || i < 0 || i > kMaxLayerFrame) return fail("fotograma inválido");
    if (png.size() < 8 || png.substr(1, 3) != "PNG") return fail("el fotograma no es un PNG");
    TRY(mkdirAll(layerCache(ps, key), 0755));
    // A new frame means the layer is being drawn again, so an earlier failure no longer holds.
    // Having no error file is the usual case.
    if (::unlink(errorPath(ps, key).c_str()) != 0 && errno != ENOENT)
        return fail(pathError("remove", errorPath(ps, key), errno));
    // Whole or not at all: a write cut short never stands as a frame. The
    // disk is waited for once, when the layer is finished.
    return writeFileAtomicLater(LayerFramePath(ps, key, i), png, 0644);
}

// Takes raw RGBA and returns once the frame is queued. An error in encoding or writing it does not
// come back here; FinishLayer reports it.
Result<void> SaveLayerFramePixels(const Projects& ps, std::string_view key, int64_t i, int width, int height,
                                  std::string pixels, FormaAlfa alfa) {
    if (!validKey(key) || i < 0 || i > kMaxLayerFrame) return fail("fotograma inválido");
    // The sides are bounded before they are multiplied, and the product is taken in size_t. A
    // 1920x1080 frame must bring exactly 8294400 bytes, which the loop and the encoder count on.
    if (width < 1 || height < 1 || width > kMaxFrameSide || height > kMaxFrameSide ||
        pixels.size() != size_t(width) * size_t(height) * 4)
        return fail(Errorf("el fotograma no tiene %dx%d píxeles", width, height));
    // Done before queueing, on the caller's thread, so the encoders receive straight alpha in
    // every case.
    if (alfa == FormaAlfa::Premultiplicada) hacerRecta(pixels);
    std::string dir = layerCache(ps, key);
    TRY(mkdirAll(dir, 0755));
    if (::unlink(errorPath(ps, key).c_str()) != 0 && errno != ENOENT)
        return fail(pathError("remove", errorPath(ps, key), errno));
    FrameEncoders::get().push({dir, LayerFramePath(ps, key, i), i, width, height, std::move(pixels)});
    return {};
}

// Call it after the last frame has been handed over. It waits for the encoders, checks that frames
// 0 to n - 1 exist, forces them to disk and writes the mark, in that order; after a power cut, a
// mark written earlier could stand for frames that were lost.
Result<void> FinishLayer(const Projects& ps, std::string_view key, int64_t n) {
    if (!validKey(key) || n < 1) return fail("datos inválidos");
    // The frames still being encoded are stored first.
    TRY(FrameEncoders::get().wait(layerCache(ps, key)));
    std::vector<std::string> frames;
    for (int64_t i = 0; i < n; i++) {
        frames.push_back(LayerFramePath(ps, key, i));
        if (!fileExists(frames.back())) return fail(Errorf("falta el fotograma %d", i));
    }
    // Every frame on the disk before the mark that says they are all there.
    TRY(syncFiles(frames));
    // n is stored so that FrameStatus can compare it with the frames the layer needs now.
    auto r = writeJSONAtomic(donePath(ps, key), LayerDone{Time::now().utc(), n});
    ps.core().Bump();
    return r;
}

// A drawing may fail before its first frame, when the cache folder does not exist yet, so it is
// made here. If that does not work, the write below reports it.
Result<void> FailLayer(const Projects& ps, std::string_view key, std::string_view text) {
    if (!validKey(key)) return fail("datos inválidos");
    (void)mkdirAll(layerCache(ps, key), 0755);
    std::string msg = trimSpace(text);
    // Cut by characters, so none is split in the middle; a longer message keeps 600 and an
    // ellipsis.
    if (runeCount(msg) > 600) msg = truncateRunes(msg, 600) + "…";
    auto r = writeJSONAtomic(errorPath(ps, key), LayerError{Time::now().utc(), msg});
    ps.core().Bump();
    return r;
}

Result<void> RetryLayer(const Projects& ps, std::string_view key) {
    if (!validKey(key)) return fail("datos inválidos");
    // Without this, a storing failure from the previous attempt would make the next FinishLayer
    // fail although its own frames were fine.
    FrameEncoders::get().forget(layerCache(ps, key));
    // errno is kept at once, because Bump may change it. A missing error file counts as success,
    // and frames already stored stay in place.
    int err = ::unlink(errorPath(ps, key).c_str()) == 0 ? 0 : errno;
    ps.core().Bump();
    if (err != 0 && err != ENOENT) return fail(pathError("remove", errorPath(ps, key), err));
    return {};
}

// ---- waiting --------------------------------------------------------------------------

std::vector<LayerStatus> WaitLayers(const Context& ctx, const Projects& ps, const Project& p, double limit) {
    // Checks every layer once a second and returns those still unfinished; an empty list means all
    // are ready. At least one pass is made, so a limit of 0 just asks for the current state.
    Time deadline = Time::now().add(limit);
    while (true) {
        std::vector<LayerStatus> pending;
        bool failed = false;
        for (const auto& l : p.layers) {
            LayerStatus st = statusConPersona(ps, p, l);
            bool personaPending = st.persona && !st.persona->ready;
            bool ondaPending = st.onda && !st.onda->lista;
            // Ready frames are not enough while an analysis is running: it can write into the
            // layer folder, which would change the key and call for new frames.
            if (st.ready && !personaPending && !ondaPending) continue;
            failed = failed || !st.error.empty() || (st.persona && !st.persona->error.empty()) ||
                     (st.onda && !st.onda->error.empty());
            pending.push_back(std::move(st));
        }
        // One failed layer ends the wait for all, since more time would not complete the set; the
        // list then also holds layers that are merely unfinished. The errors inside the statuses
        // tell them apart.
        if (pending.empty() || failed || !Time::now().before(deadline)) return pending;
        // A sleep that is cut short ends the wait with what was pending at the last pass.
        if (!ctx.sleep(1)) return pending;
    }
}

}  // namespace studio
