/*
 * Manages the analysis of faces, people and marked objects that layers need, as a disk cache with
 * one directory per key. The key is a digest of the picture under a layer and its time span, so an
 * edit to either leads to a new directory. Work passes through preparation (source frames, plus
 * results borrowed from other directories), masks stored one by one, and a finishing step that
 * builds the layer data and copies it into the layers' folders. The files in the directory are the
 * shared state: status is read from them, and done.json is written last. A cleanup removes
 * directories unused for a week.
 */
#include "project/persona.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <map>
#include <memory>
#include <mutex>
#include <set>

#include <jpeglib.h>

#include "base/base64.h"
#include "base/digest.h"
#include "base/filepath.h"
#include "base/files.h"
#include "base/gofmt.h"
#include "base/num.h"
#include "base/png.h"
#include "base/strings.h"
#include "base/utf8.h"
#include "core/core.h"
#include "core/jsonfile.h"
#include "project/componente_capas.h"
#include "project/library.h"
#include "project/projects.h"

namespace studio {

namespace {

constexpr std::string_view kNotaPersona =
    "Tolvane: caras del video en esta capa, una muestra cada «cada» segundos desde que empieza; en cada una, hasta "
    "tres caras [x, y, ancho, alto, certeza] en fracciones del cuadro, la más grande primero. «topes» (si va detrás "
    "de la persona) es dónde empieza la cabeza, con el pelo, en fracción del alto. «mascaras»: cuántas máscaras de "
    "la persona hay (en las capas que las llevan, mascara/a_00000.png…). No la edites: se rehace sola.";
constexpr std::string_view kTextoUsado =
    "Tolvane: la última vez que un proyecto usó este análisis. Sin uso, se borra a los 7 días.\n";
// An in-use marker is rewritten only once it is older than this, so frequent cleanups do not write
// to every directory each time.
constexpr int64_t kRefrescoUsado = 21600;      // 6 hours
constexpr int64_t kVidaSinUso = 7 * 24 * 3600;  // a week
// 4 MiB, measured on the JSON text of the faces before it is parsed.
constexpr int64_t kMaxCaras = 4 << 20;

std::string enCache(const Projects& ps, std::string_view key, std::string_view name) {
    return pathJoin(personaCache(ps, key), std::string(name));
}
std::string srcPath(const Projects& ps, std::string_view key, int64_t i) {
    return enCache(ps, key, Sprintf("src_%05d.jpg", i));
}

// Unlike a plain existence test, this turns down a directory or device that has the expected name.
bool esArchivo(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

void borrar(const std::string& path) {
    (void)::unlink(path.c_str());
}

// The record whose digest is the key.
struct clavePersona {
    // Clips, overlays and effects go in whole, so a change to any of their written fields gives a
    // new key. The field names and their order are part of the digested text too: renaming or
    // moving one here orphans the existing cache directories.
    std::vector<Clip> Clips;
    std::vector<Overlay> Overlays;
    std::vector<Effect> Effects;
    std::vector<Track> Tracks;
    std::vector<FuenteClave> Fuentes;
    int64_t W = 0, H = 0, FPS = 0;
    double Ini = 0, Fin = 0;
    std::string V, Modo, Objeto;
    static constexpr auto jsonFields() {
        return std::tuple{field("Clips", &clavePersona::Clips),
                          field("Overlays", &clavePersona::Overlays),
                          field("Effects", &clavePersona::Effects),
                          field("Tracks", &clavePersona::Tracks, kNullEmpty),
                          field("Fuentes", &clavePersona::Fuentes, kNullEmpty),
                          field("W", &clavePersona::W),
                          field("H", &clavePersona::H),
                          field("FPS", &clavePersona::FPS),
                          field("Ini", &clavePersona::Ini),
                          field("Fin", &clavePersona::Fin),
                          field("V", &clavePersona::V),
                          field("Modo", &clavePersona::Modo),
                          field("Objeto", &clavePersona::Objeto, kOmitEmpty)};
    }
};

// The content of error.json: the last failure of a key, shown in its status while the analysis is
// not ready.
struct personaError {
    Time at;
    std::string error;
    static constexpr auto jsonFields() {
        return std::tuple{field("at", &personaError::at), field("error", &personaError::error)};
    }
};

// The per-key locks of preparations: made at the first preparation of a
// key, never removed.
std::mutex& candadoDe(std::string_view key) {
    // This mutex guards only the map lookup and is released on return. The caller then locks the
    // per-key mutex, whose reference stays valid because entries are not erased, so long work on
    // one key does not hold up another.
    static std::mutex mu;
    static std::map<std::string, std::unique_ptr<std::mutex>, std::less<>> locks;
    std::lock_guard lock(mu);
    auto it = locks.find(key);
    if (it == locks.end()) it = locks.emplace(std::string(key), std::make_unique<std::mutex>()).first;
    return *it->second;
}

}  // namespace

// ---- modes, keys and statuses ----------------------------------------------------------

namespace {

// A "dinamico" layer with no "entrega" text counts as needing the person, just like the three
// named values.
bool entregaPersona(const Projects& ps, const Layer& l) {
    std::string e = textoDeCapa(ps, "entrega", l);
    return e.empty() || e == "variada" || e == "detras" || e == "anillo";
}

}  // namespace

// The analysis a layer needs, or "" for none. The order of the tests matters: a layer behind the
// person needs the person whatever its effect, and the object variant is settled before the
// general "resalte" case. Effects that reach the end, such as other "galeria" variants, only need
// faces.
std::string modoAnalisis(const Projects& ps, const Layer& l) {
    if (l.plano == "detras") return "persona";
    auto [tipo, variante] = efectoDeCapa(ps, l);
    if (tipo == "resalte" && variante == "objeto") return textoDeCapa(ps, "objeto", l).empty() ? "" : "objeto";
    if (tipo == "resalte") return "persona";
    if (tipo == "galeria" && (variante == "orbita" || variante == "carrusel")) return "persona";
    if (tipo == "portada") return "persona";
    if (tipo == "dinamico" && entregaPersona(ps, l)) return "persona";
    if (!tipo.empty()) return "caras";
    return "";
}

// Whether the layer's own folder gets mask images. This is narrower than the "persona" mode: a
// layer that is merely placed behind the person is analysed in that mode, yet gets no masks here
// unless its effect asks for them.
bool necesitaMascaras(const Projects& ps, const Layer& l) {
    auto [tipo, variante] = efectoDeCapa(ps, l);
    if (tipo == "resalte" && variante == "objeto") return !textoDeCapa(ps, "objeto", l).empty();
    if (tipo == "resalte" || tipo == "portada") return true;
    if (tipo == "dinamico") return entregaPersona(ps, l);
    if (tipo == "galeria") return variante == "orbita" || variante == "carrusel";
    return false;
}

// Video frames from one sample to the next: every fifth for faces, every second for an object,
// every one for a person.
int64_t pasoPersona(std::string_view modo) {
    return modo == "caras" ? 5 : modo == "objeto" ? 2 : 1;
}

int64_t framesPersona(const Project& p, std::string_view modo, const Layer& l) {
    // The small subtraction keeps floating-point noise from adding a frame when the product lands
    // just above a whole number.
    double n = std::ceil((l.end - l.start) * double(p.frameRate()) - 0.000001);
    if (n <= 0) return 0;
    int64_t step = pasoPersona(modo);
    // Rounds up, so a partial step still gets a sample: 60 frames in "caras" mode give (60 + 4) /
    // 5 = 12 samples, and 61 give 13.
    return (int64_t(n) + step - 1) / step;
}

// The layer adds only its start, end, mode and, for objects, its marking; its id and name stay
// out. Layers of one project with the same span and mode therefore share one analysis, and
// renaming a layer does not invalidate it.
std::string personaKey(const Projects& ps, const Project& p, std::string_view modo, const Layer& l) {
    clavePersona k;
    k.Clips = p.clips;
    k.Overlays = p.overlays;
    k.Effects = p.effects;
    for (const auto& t : p.tracks) {
        // Tracks of other kinds are left out, so editing them keeps the existing analysis.
        if (t.kind == "video" || t.kind == "fx") k.Tracks.push_back(t);
    }
    // One entry per clip and then per overlay, in list order with repeats, so the digest also
    // depends on what the source files are and not just on how the project uses them.
    auto fuente = [&](const std::string& src) { k.Fuentes.push_back(fuenteClave(ps.core().WS, src)); };
    for (const auto& c : p.clips) fuente(c.src);
    for (const auto& o : p.overlays) fuente(o.src);
    k.W = p.frameWidth();
    k.H = p.frameHeight();
    k.FPS = p.frameRate();
    k.Ini = l.start;
    k.Fin = l.end;
    // Part of the key, so raising the version sends every layer to a fresh directory.
    k.V = std::string(kVersionPersona);
    k.Modo = std::string(modo);
    if (modo == "objeto") k.Objeto = textoDeCapa(ps, "objeto", l);
    auto text = marshal(k);
    // 24 hex digits, the exact length esClavePersona demands.
    return sha256Hex(text ? *text : std::string()).substr(0, 24);
}

std::string personaCache(const Projects& ps, std::string_view key) {
    return pathJoin(pathJoin(ps.core().WS.Hidden("cache"), "persona"), std::string(key));
}
// The mask of a sample as it was received. The sharpened versions are written elsewhere, so this
// one stays the source for both the cut-outs and the layers' copies.
std::string personaMascara(const Projects& ps, std::string_view key, int64_t i) {
    return enCache(ps, key, Sprintf("m_%05d.png", i));
}
std::string personaRecorte(const Projects& ps, std::string_view key, int64_t i) {
    return enCache(ps, key, Sprintf("r_%05d.png", i));
}

// Keys arrive as text and become directory names, so the entry points check them here before
// building a path. Exactly 24 hex digits leaves no room for a separator or a dot.
bool esClavePersona(std::string_view key) {
    if (key.size() != 24) return false;
    return std::all_of(key.begin(), key.end(), [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    });
}

// Builds the status from the project and the cache files alone, with no state in memory, so it
// holds across restarts.
PersonaStatus personaStatusModo(const Projects& ps, const Project& p, std::string_view modo, const Layer& l) {
    PersonaStatus st;
    st.project = p.id;
    st.layer = l.id;
    st.name = l.name;
    st.key = personaKey(ps, p, modo, l);
    st.frames = framesPersona(p, modo, l);
    st.fps = p.frameRate();
    st.start = l.start;
    st.end = l.end;
    st.modo = std::string(modo);
    st.cada = pasoPersona(modo);
    personaDone done;
    done.frames = -1;
    // Both files are needed: done.json says that the finishing step reached its end for at least
    // this many samples, and capa.json is what the layers are filled from.
    st.ready = readJSON(enCache(ps, st.key, "done.json"), done) && done.frames >= st.frames &&
               esArchivo(enCache(ps, st.key, "capa.json"));
    if (!st.ready) {
        // An old error.json beside a finished analysis is ignored.
        personaError e;
        if (readJSON(enCache(ps, st.key, "error.json"), e)) st.error = e.error;
    }
    return st;
}

PersonaStatus personaStatusDe(const Projects& ps, const Project& p, const Layer& l) {
    return personaStatusModo(ps, p, modoAnalisis(ps, l), l);
}

// Lists one entry per layer, not per key: two layers that share an analysis both appear. Failed
// analyses stay in the list with their error, and projects that do not load are skipped.
std::vector<PersonaStatus> PersonaJobs(const Projects& ps) {
    std::vector<PersonaStatus> out;
    for (const auto& s : ps.List()) {
        auto p = ps.Load(s.id);
        if (!p) continue;
        for (const auto& l : p->layers) {
            std::string modo = modoAnalisis(ps, l);
            if (modo.empty()) continue;
            auto st = personaStatusModo(ps, *p, modo, l);
            if (!st.ready) out.push_back(std::move(st));
        }
    }
    return out;
}

// Gives nothing when the key is malformed, the record does not read or it holds no samples, so
// callers can treat a result as having at least one sample.
std::optional<personaPrep> personaPreparado(const Projects& ps, std::string_view key) {
    personaPrep prep;
    if (!esClavePersona(key) || !readJSON(enCache(ps, key, "preparado.json"), prep) || prep.frames <= 0) {
        return std::nullopt;
    }
    return prep;
}

// ---- preparation -----------------------------------------------------------------------

std::pair<int64_t, int64_t> personaTamano(int64_t w, int64_t h) {
    // A project without a frame size is handled as 1920 × 1080.
    if (w == 0 || h == 0) w = 1920, h = 1080;
    int64_t largo = std::max(w, h), corto = std::min(w, h);
    // The long side becomes 640 and the short one keeps the proportion, rounded to an even number
    // of at least 2. For 1920 × 1080 that is 2 * round(320 * 1080 / 1920) = 360, so 640 × 360; an
    // upright frame gives 360 × 640.
    int64_t c = std::max<int64_t>(2, 2 * int64_t(std::round(320.0 * double(corto) / double(largo))));
    return w >= h ? std::pair{int64_t(640), c} : std::pair{c, int64_t(640)};
}

// A digest cannot be turned back into a layer, so the key of each candidate layer is computed
// again and compared. The search ends at the first project with a match and returns all its
// matching layers; they share a mode, since the mode is part of the key.
Result<personaCapas> personaDe(const Projects& ps, std::string_view key) {
    if (!esClavePersona(key)) return fail("análisis inválido");
    for (const auto& s : ps.List()) {
        auto p = ps.Load(s.id);
        if (!p) continue;
        personaCapas out;
        for (const auto& l : p->layers) {
            std::string modo = modoAnalisis(ps, l);
            if (modo.empty() || personaKey(ps, *p, modo, l) != key) continue;
            out.modo = modo;
            out.layers.push_back(l);
        }
        if (!out.layers.empty()) {
            out.project = std::move(*p);
            return out;
        }
    }
    return fail("ese análisis ya no corresponde a ninguna capa (el proyecto cambió)");
}

// Extracts the sampled source frames of a key and records what was prepared. Masks and results are
// later checked against that record and those frames, so this has to come before GuardarMascara
// and TerminarPersona.
Result<personaPreparada> PrepararPersona(const Context& ctx, const Projects& ps, std::string_view key) {
    personaCapas de = TRY(personaDe(ps, key));
    // Two requests for the same key take turns; the second normally finds the frames in place and
    // returns early.
    std::lock_guard lock(candadoDe(key));
    if (ps.hooks.instalarMediaPipe) TRY(ps.hooks.instalarMediaPipe(ctx));

    const Project& p = de.project;
    // Any matching layer will do, as span, mode and object text are the same for all of them.
    const Layer& l = de.layers.front();
    personaPreparada out;
    personaPrep& prep = out.prep;
    prep.fps = p.frameRate();
    prep.cada = pasoPersona(de.modo);
    prep.frames = framesPersona(p, de.modo, l);
    prep.modo = de.modo;
    if (de.modo == "objeto") {
        if (!ps.hooks.instalarObjeto) return fail("el selector de objetos no quedó completo");
        TRY(ps.hooks.instalarObjeto(ctx));
        marcaObjeto m = TRY(leerObjeto(textoDeCapa(ps, "objeto", l)));
        prep.trazos = m.trazos;
        // Turns the time of the marking into a sample index: 2 s at 30 fps with one sample every 2
        // frames is index 30. The clamp keeps a marking at the very end on the last sample.
        double marca = std::round(double(prep.fps) * m.tiempo / double(prep.cada));
        prep.marca = std::clamp<int64_t>(int64_t(marca), 0, std::max<int64_t>(0, prep.frames - 1));
    }
    std::tie(out.width, out.height) = personaTamano(p.frameWidth(), p.frameHeight());
    std::string dir = personaCache(ps, key);
    // The last frame stands for the whole set. This relies on the steps below: a short extraction
    // is deleted entirely, and holes are filled in rising order.
    if (prep.frames > 0 && fileExists(srcPath(ps, key, prep.frames - 1))) return out;

    TRY(mkdirAll(dir, 0755));
    // The failure of an earlier attempt would otherwise still show in the status during this one.
    borrar(pathJoin(dir, "error.json"));
    TRY(writeJSONAtomic(pathJoin(dir, "preparado.json"), prep));
    if (!ps.hooks.cuadrosBase) return fail("no pude sacar los cuadros del video: no hay quien los saque");
    if (auto e = ps.hooks.cuadrosBase(ctx, p, int(prep.frames), int(prep.cada), int(out.width), int(out.height),
                                      l.start, l.end, dir);
        !e) {
        return fail(Errorf("no pude sacar los cuadros del video: %w", e.error()));
    }
    // The extractor's success is not taken as proof: the files are counted, because a video that
    // ends early can leave fewer than asked for.
    int64_t hay = 0;
    for (int64_t i = 0; i < prep.frames; i++) hay += fileExists(srcPath(ps, key, i)) ? 1 : 0;
    double largo = 0;
    for (const auto& c : p.clips) largo += c.Dur();
    int64_t paso = std::max<int64_t>(1, prep.cada);
    // Samples that the main clips can really supply. A layer may run past the end of the video,
    // and that tail is not held against the extraction.
    int64_t dentro = int64_t(std::floor((std::min(l.end, largo) - l.start) * double(prep.fps) / double(paso)));
    // How many samples are missing beyond a tolerance of half a second, or two samples if that is
    // more. For a 10 s layer from 0 over 9 s of clips, at 30 fps and step 1, 270 are expected and
    // 15 forgiven, so fewer than 255 files is a failure.
    int64_t faltan = dentro - std::max<int64_t>(prep.fps / (2 * paso), 2) - hay;
    if (faltan > 0) {
        // Leftover frames must go, or the early return above could take a broken set for a
        // complete one on the next attempt.
        for (int64_t i = 0; i < prep.frames; i++) borrar(srcPath(ps, key, i));
        return fail(Sprintf("el video base salió corto: faltan %d de los %d cuadros de ese tramo", faltan,
                            prep.frames));
    }
    // Fills each hole with a copy of the nearest earlier frame, so every index has a file. A tail
    // past the end of the video repeats the last picture. Nothing precedes index 0, so a missing
    // first frame is an error.
    int64_t ultimo = -1;
    for (int64_t i = 0; i < prep.frames; i++) {
        if (fileExists(srcPath(ps, key, i))) {
            ultimo = i;
            continue;
        }
        if (ultimo < 0) return fail("el video no tiene cuadros en esa parte");
        TRY(copyFile(srcPath(ps, key, ultimo), srcPath(ps, key, i)));
    }
    // Only a shortcut: it returns nothing, and when it finds no match the frames are simply
    // analysed from scratch.
    reusarCuadros(ps, key, out.width, out.height, prep.frames, de.modo);
    return out;
}

namespace {

// The planes of a colour JPEG as its decoder holds them: no upsampling, so
// the chroma sample that covers a pixel is the one read.
struct planoJPEG {
    // The row length covers whole 8-pixel blocks and can exceed the picture's width, so rows must
    // be stepped by it and not by the width. The two factors give this plane's sampling relative
    // to the largest in the image.
    int stride = 0, hs = 1, vs = 1;
    std::vector<uint8_t> px;
};
struct planosJPEG {
    int width = 0, height = 0, maxH = 1, maxV = 1;
    planoJPEG comp[3];
};

// The library's error manager has to be the first member: the handler gets a pointer to it and
// casts that back to this struct.
struct errorJPEG {
    jpeg_error_mgr pub;
    std::jmp_buf salto;
    char texto[JMSG_LENGTH_MAX];
};

// Replaces libjpeg's default handler, which would end the process. It must not return to the
// decoder, so it keeps the message and jumps back to leerPlanos.
void salirJPEG(j_common_ptr c) {
    auto* e = reinterpret_cast<errorJPEG*>(c->err);
    (*c->err->format_message)(c, e->texto);
    std::longjmp(e->salto, 1);
}

// Everything the decoder touches lives before the jump point, so a failure
// jumps back over nothing that needs unwinding.
Result<planosJPEG> leerPlanos(const std::string& data) {
    jpeg_decompress_struct cinfo{};
    errorJPEG err{};
    planosJPEG out;
    std::vector<JSAMPROW> filas[3];
    JSAMPARRAY vistas[3] = {nullptr, nullptr, nullptr};
    volatile bool noYCbCr = false;
    cinfo.err = jpeg_std_error(&err.pub);
    err.pub.error_exit = salirJPEG;
    err.texto[0] = 0;
    // Reached a second time when the decoder fails; the decoder's memory is freed before the error
    // goes out.
    if (setjmp(err.salto)) {
        jpeg_destroy_decompress(&cinfo);
        return fail(Errorf("el cuadro no se puede leer: %s", std::string(err.texto)));
    }
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, reinterpret_cast<const unsigned char*>(data.data()), static_cast<unsigned long>(data.size()));
    jpeg_read_header(&cinfo, TRUE);
    if (cinfo.num_components != 3 || cinfo.jpeg_color_space != JCS_YCbCr) {
        noYCbCr = true;
    } else {
        // Raw output hands over the planes as stored and skips colour conversion as well as
        // upsampling.
        cinfo.raw_data_out = TRUE;
        cinfo.do_fancy_upsampling = FALSE;
        cinfo.out_color_space = JCS_YCbCr;
        jpeg_start_decompress(&cinfo);
        out.width = int(cinfo.image_width);
        out.height = int(cinfo.image_height);
        out.maxH = cinfo.max_h_samp_factor;
        out.maxV = cinfo.max_v_samp_factor;
        // Raw reading works in bands of this many luma rows. With a vertical factor of 2 that is
        // 16, so a height of 360 needs 23 bands, the last one partly padding.
        int bloque = cinfo.max_v_samp_factor * DCTSIZE;
        int mcus = (out.height + bloque - 1) / bloque;
        for (int c = 0; c < 3; c++) {
            auto* ci = &cinfo.comp_info[c];
            auto& pl = out.comp[c];
            pl.hs = ci->h_samp_factor;
            pl.vs = ci->v_samp_factor;
            pl.stride = int(ci->width_in_blocks) * DCTSIZE;
            int filasMcu = ci->v_samp_factor * DCTSIZE;
            // Sized for whole bands, because the decoder writes full blocks even where the picture
            // ends inside one.
            pl.px.assign(size_t(pl.stride) * size_t(filasMcu) * size_t(mcus), 0);
            filas[c].resize(size_t(filasMcu));
        }
        for (int m = 0; m < mcus && cinfo.output_scanline < cinfo.output_height; m++) {
            for (int c = 0; c < 3; c++) {
                auto& pl = out.comp[c];
                size_t base = size_t(m) * filas[c].size();
                // Points each row of the band at its place in the plane, so the decoder writes
                // there directly. Chroma planes with half the vertical factor take 8 rows where
                // luma takes 16.
                for (size_t r = 0; r < filas[c].size(); r++) filas[c][r] = pl.px.data() + (base + r) * size_t(pl.stride);
                vistas[c] = filas[c].data();
            }
            jpeg_read_raw_data(&cinfo, vistas, JDIMENSION(bloque));
        }
        jpeg_finish_decompress(&cinfo);
    }
    jpeg_destroy_decompress(&cinfo);
    // Reported only now, so that the decoder is released on this path too.
    if (noYCbCr) return fail("el cuadro no es YCbCr");
    return out;
}

}  // namespace

// Describes a frame in two parts: an exact digest of its brightness, quick to look up, and a
// coarse 8 × 8 grid of average chroma that is compared with a tolerance.
Result<huellaDeCuadro> huellaCuadro(const std::string& path) {
    std::string data = TRY(readFile(path));
    planosJPEG pl = TRY(leerPlanos(data));
    if (pl.width < 16 || pl.height < 16) return fail("cuadro muy chico");
    const int w = pl.width, h = pl.height;
    // The size goes in front so that equal bytes laid out in another shape give another digest.
    std::string luma = Sprintf("%dx%d:", w, h);
    luma.reserve(luma.size() + size_t(w) * size_t(h));
    const auto& y = pl.comp[0];
    // Copies only the visible width of each row; the padding up to the stride is not part of the
    // picture.
    for (int r = 0; r < h; r++) luma.append(reinterpret_cast<const char*>(y.px.data()) + size_t(r) * size_t(y.stride), size_t(w));
    huellaDeCuadro out;
    out.huella = sha256Hex(luma).substr(0, 32);

    int64_t suma[64][2] = {}, cuenta[64] = {};
    const auto& cb = pl.comp[1];
    const auto& cr = pl.comp[2];
    for (int r = 0; r < h; r++) {
        int fila = 8 * r / h;
        // Maps a picture row to the chroma row that covers it: with factors 1 and 2, row 101 reads
        // chroma row 50.
        int rb = r * cb.vs / pl.maxV, rr = r * cr.vs / pl.maxV;
        const uint8_t* lb = cb.px.data() + size_t(rb) * size_t(cb.stride);
        const uint8_t* lr = cr.px.data() + size_t(rr) * size_t(cr.stride);
        for (int x = 0; x < w; x++) {
            int celda = fila * 8 + 8 * x / w;
            suma[celda][0] += lb[x * cb.hs / pl.maxH];
            suma[celda][1] += lr[x * cr.hs / pl.maxH];
            cuenta[celda]++;
        }
    }
    out.color.resize(128);
    for (int c = 0; c < 64; c++) {
        // Adding n / 2 before dividing rounds the average to the nearest whole value instead of
        // down.
        int64_t n = std::max<int64_t>(1, cuenta[c]);
        out.color[size_t(2 * c)] = char((n / 2 + suma[c][0]) / n);
        out.color[size_t(2 * c + 1)] = char((n / 2 + suma[c][1]) / n);
    }
    return out;
}

// Both grids must decode to 128 bytes, and each pair of averages may differ by at most 2 levels.
// Text that does not decode never matches, so such a frame is analysed again.
bool mismoColor(std::string_view a, std::string_view b) {
    auto x = base64Decode(a), y = base64Decode(b);
    if (!x || !y || x->size() != 128 || y->size() != 128) return false;
    for (size_t i = 0; i < 128; i++) {
        // Through uint8_t because char may be signed: otherwise 127 and 128 would come out 255
        // apart.
        if (std::abs(int(uint8_t((*x)[i])) - int(uint8_t((*y)[i]))) > 2) return false;
    }
    return true;
}

// Looks for frames that another finished analysis has already solved and takes over their faces,
// head tops and masks. An edit changes the key but often leaves many pictures identical. Problems
// along the way end the search without an error.
void reusarCuadros(const Projects& ps, std::string_view key, int64_t w, int64_t h, int64_t frames,
                   std::string_view modo) {
    // Removed first, so an early return cannot leave a list that describes an older set of frames.
    borrar(enCache(ps, key, "reusados.json"));
    huellasPersona mias{std::string(kVersionPersona), std::string(modo), w, h, {}, {}};
    for (int64_t i = 0; i < frames; i++) {
        auto hc = huellaCuadro(srcPath(ps, key, i));
        if (!hc) return;
        mias.huellas.push_back(hc->huella);
        mias.color.push_back(base64Encode(hc->color));
    }
    if (!writeJSONAtomic(enCache(ps, key, "huellas.json"), mias)) return;
    // An object's result depends on what was marked, which the fingerprints do not record, so
    // equal pictures are not enough to share it.
    if (modo == "objeto") return;

    // One digest can belong to several samples, as with a still shot or a filled hole, and one
    // match can then serve all of them.
    std::map<std::string, std::vector<int64_t>> buscadas;
    for (int64_t i = 0; i < frames; i++) buscadas[mias.huellas[size_t(i)]].push_back(i);
    std::vector<cuadroHecho> hechos;
    std::string raiz = pathDir(personaCache(ps, key));
    auto entradas = readDir(raiz);
    if (!entradas) return;
    // Sorted so that the choice between several suitable analyses does not depend on the
    // directory's order.
    std::sort(entradas->begin(), entradas->end(), [](const auto& a, const auto& b) { return a.name < b.name; });
    for (const auto& e : *entradas) {
        if (buscadas.empty()) break;
        if (!e.dir || !esClavePersona(e.name) || e.name == key) continue;
        std::string otra = pathJoin(raiz, e.name);
        // An unfinished analysis may have masks or data that are still incomplete.
        if (!fileExists(pathJoin(otra, "done.json"))) continue;
        huellasPersona suyas;
        if (!readJSON(pathJoin(otra, "huellas.json"), suyas) || suyas.version != kVersionPersona || suyas.ancho != w ||
            suyas.alto != h || suyas.color.size() != suyas.huellas.size()) {
            continue;
        }
        // The exchange goes one way: a face analysis can use the faces of a person analysis, but a
        // person analysis also needs masks, which a face analysis lacks.
        if (suyas.modo != modo && !(modo == "caras" && suyas.modo == "persona")) continue;
        personaCapa capa;
        if (!readJSON(pathJoin(otra, "capa.json"), capa) || !capa.caras.value.is_array()) continue;
        size_t nCaras = capa.caras.value.size();
        // An empty list means that no faces were supplied and is accepted. Otherwise the list must
        // run parallel to the fingerprints, since index j is used in both.
        if (nCaras != 0 && nCaras != suyas.huellas.size()) continue;
        for (size_t j = 0; j < suyas.huellas.size(); j++) {
            auto it = buscadas.find(suyas.huellas[j]);
            if (it == buscadas.end()) continue;
            std::string mascara = pathJoin(otra, Sprintf("m_%05d.png", int64_t(j)));
            if (modo == "persona" && !fileExists(mascara)) continue;
            RawJson caras{nCaras == 0 ? Json::array() : capa.caras.value[j]};
            std::optional<double> tope = j < capa.topes.size() ? capa.topes[j] : std::nullopt;
            std::vector<int64_t> quedan;
            for (int64_t i : it->second) {
                // The colour is compared first, so a mask is copied only for a real match. If the
                // copy fails the sample counts as unsolved.
                bool toma = mismoColor(suyas.color[j], mias.color[size_t(i)]) &&
                            (modo != "persona" || copyFile(mascara, personaMascara(ps, key, i)));
                if (toma) {
                    hechos.push_back({i, caras, tope});
                } else {
                    // Kept for the directories still to come, which may hold the same brightness
                    // with the right colour.
                    quedan.push_back(i);
                }
            }
            if (quedan.empty()) {
                buscadas.erase(it);
            } else {
                it->second = std::move(quedan);
            }
        }
    }
    if (hechos.empty()) return;
    std::sort(hechos.begin(), hechos.end(), [](const auto& a, const auto& b) { return a.i < b.i; });
    (void)writeJSONAtomic(enCache(ps, key, "reusados.json"), hechos);
}

// The samples that need no new analysis, in rising order; an absent or unreadable list just means
// none.
std::vector<cuadroHecho> PersonaHechos(const Projects& ps, std::string_view key) {
    std::vector<cuadroHecho> out;
    if (!esClavePersona(key) || !readJSON(enCache(ps, key, "reusados.json"), out)) return {};
    return out;
}

// Source frames exist only between preparation and the end of the analysis, so a valid index can
// still have no file.
Result<std::string> PersonaCuadro(const Projects& ps, std::string_view key, int64_t i) {
    if (!esClavePersona(key) || i < 0 || i > kMaxCuadroPersona) return fail("cuadro inválido");
    std::string path = srcPath(ps, key, i);
    if (!esArchivo(path)) return fail("ese cuadro no existe");
    return path;
}

// ---- results ---------------------------------------------------------------------------

uint8_t afinarMascara(uint8_t v) {
    // Stretches the grey levels 80..200 over 0..255 and cuts off the rest, which hardens soft
    // edges. For example 80 gives 0, 140 gives 127 and 200 gives 255.
    double x = (double(v) - 80.0) * 255.0 / 120.0;
    return uint8_t(std::clamp(x, 0.0, 255.0));
}

namespace {

// A mask's grey levels, sharpened.
Result<PNGImage> mascaraAfinada(const std::string& path) {
    std::string bytes = TRY(readFile(path));
    // The limit counts pixels and matches the largest sides GuardarMascara accepts.
    PNGImage im = TRY(decodePNG(bytes, 1280LL * 1280LL));
    for (size_t i = 0; i + 3 < im.rgba.size(); i += 4) {
        uint8_t r = im.rgba[i], g = im.rgba[i + 1], b = im.rgba[i + 2];
        // Grey pixels use their value as it is; only coloured ones are weighted into a brightness.
        double gris = r == g && g == b ? double(r) : 0.299 * r + 0.587 * g + 0.114 * b;
        // Only the red byte gets the result, and that is the byte escribirMate reads.
        im.rgba[i] = afinarMascara(uint8_t(std::clamp(std::round(gris), 0.0, 255.0)));
    }
    return im;
}

// Every pixel of one colour, its alpha the sharpened mask or its inverse.
Result<void> escribirMate(const std::string& mascara, const std::string& out, uint8_t color, bool invertir) {
    // The shape ends up in the alpha channel and the colour is flat. A mask level of 140 gives
    // alpha 127, or 128 when inverted.
    PNGImage im = TRY(mascaraAfinada(mascara));
    for (size_t i = 0; i + 3 < im.rgba.size(); i += 4) {
        uint8_t a = im.rgba[i];
        im.rgba[i] = im.rgba[i + 1] = im.rgba[i + 2] = color;
        im.rgba[i + 3] = invertir ? uint8_t(255 - a) : a;
    }
    std::string png = TRY(encodePNG(im.rgba.data(), im.width, im.height, 4, 1));
    // Unlinking first gives the result a new file, so a hard link or an open reader of the old one
    // keeps its content.
    borrar(out);
    return writeFile(out, png, 0644);
}

// Puts white mattes for every sample in the layer's "mascara" folder. The key in clave.txt tells
// which analysis they came from, so a repeated call with the same key does nothing.
Result<void> mascarasEnCapa(const Projects& ps, std::string_view key, int64_t frames, const Layer& l) {
    auto dir = layerDir(ps, l.dir);
    if (!dir) return {};
    std::string carpeta = pathJoin(*dir, "mascara");
    if (auto clave = readFile(pathJoin(carpeta, "clave.txt")); clave && trimSpace(*clave) == key) return {};
    // The whole folder goes, because a shorter analysis would leave surplus masks of the previous
    // one behind.
    removeTree(carpeta);
    TRY(mkdirAll(carpeta, 0755));
    for (int64_t i = 0; i < frames; i++) {
        if (auto e = escribirMate(personaMascara(ps, key, i), pathJoin(carpeta, Sprintf("a_%05d.png", i)), 255, false);
            !e) {
            return fail(Errorf("máscara %d para la capa: %w", i, e.error()));
        }
    }
    // Written last: if a mask fails halfway there is no key file, and the next call starts over.
    return writeFile(pathJoin(carpeta, "clave.txt"), std::string(key) + "\n", 0644);
}

// The width and height in a PNG's header.
std::optional<std::pair<uint32_t, uint32_t>> tamanoPNG(std::string_view b) {
    // A PNG opens with 8 signature bytes and a 4-byte length, so the first chunk's type is at 12,
    // with width at 16 and height at 20, both big-endian.
    if (b.size() < 24 || b.substr(12, 4) != "IHDR") return std::nullopt;
    auto be = [&](size_t o) {
        return uint32_t(uint8_t(b[o])) << 24 | uint32_t(uint8_t(b[o + 1])) << 16 | uint32_t(uint8_t(b[o + 2])) << 8 |
               uint32_t(uint8_t(b[o + 3]));
    };
    return std::pair{be(16), be(20)};
}

}  // namespace

// Stores one mask after checking its signature and header size; the pixels are decoded only in the
// finishing step. The source frame must still be there, so masks are accepted only between
// preparation and the end.
Result<void> GuardarMascara(const Projects& ps, std::string_view key, int64_t i, std::string_view png) {
    if (!esClavePersona(key) || i < 0 || i > kMaxCuadroPersona) return fail("máscara inválida");
    if (png.size() < 8 || png.substr(1, 3) != "PNG") return fail("la máscara no es un PNG");
    auto tam = tamanoPNG(png);
    if (!tam || tam->first == 0 || tam->second == 0 || tam->first > 1280 || tam->second > 1280) {
        return fail("la máscara no tiene el tamaño del cuadro");
    }
    if (!fileExists(srcPath(ps, key, i))) return fail("ese cuadro no se preparó");
    if (auto prep = personaPreparado(ps, key); prep && prep->modo == "caras") {
        return fail("este análisis es solo de caras: no lleva máscaras");
    }
    return writeFile(personaMascara(ps, key, i), png, 0644);
}

// Builds the text of capa.json, common to all layers of the key. The mask count is not set here,
// since it depends on the layer.
Result<std::string> cuerpoPersona(const personaPrep& prep, std::string_view caras,
                                  const std::vector<std::optional<double>>& topes) {
    personaCapa c;
    c.nota = std::string(kNotaPersona);
    // The sample distance in seconds: 5 frames at 30 fps give 0.167.
    c.cada = roundMs(double(prep.cada) / double(prep.fps > 0 ? prep.fps : 1));
    c.caras.value = caras.empty() ? Json::array() : TRY(parseJson(caras));
    c.topes = topes;
    return marshal(c);
}

// Closes an analysis. All the input is checked before anything is written, and done.json comes at
// the very end, so a failure on the way leaves the status not ready.
Result<void> TerminarPersona(const Projects& ps, std::string_view key, int64_t frames, std::string_view caras,
                             const std::vector<std::optional<double>>& topes) {
    if (!esClavePersona(key) || frames < 1 || frames > kMaxCuadroPersona) return fail("datos inválidos");
    if (int64_t(caras.size()) > kMaxCaras) return fail("demasiados datos de caras");
    size_t nCaras = 0;
    if (!caras.empty()) {
        auto j = parseJson(caras);
        if (!j || !j->is_array()) return fail("las caras no vienen como lista");
        nCaras = j->size();
    }
    auto prep = personaPreparado(ps, key);
    if (!prep || prep->frames != frames) return fail("ese análisis no se preparó (o se preparó con otro largo)");
    // Faces may be left out entirely, but a partial list is refused because its entries are
    // matched to samples by position.
    if (nCaras != 0 && int64_t(nCaras) != frames) {
        return fail(Sprintf("las caras traen %d cuadros y se analizaron %d", int64_t(nCaras), frames));
    }
    if (!topes.empty() && int64_t(topes.size()) != frames) {
        return fail(Sprintf("los topes de la cabeza traen %d cuadros y se analizaron %d", int64_t(topes.size()), frames));
    }
    for (const auto& t : topes) {
        if (t && (*t < 0 || *t > 1)) return fail("un tope de la cabeza está fuera del cuadro");
    }
    // Checks all masks up front, before the first cut-out is written.
    if (prep->modo != "caras") {
        for (int64_t i = 0; i < frames; i++) {
            if (!fileExists(personaMascara(ps, key, i))) return fail(Sprintf("falta la máscara del cuadro %d", i));
        }
    }
    if (!caras.empty()) TRY(writeFile(enCache(ps, key, "caras.json"), caras, 0644));
    // Only person analyses get cut-outs: black images whose alpha is the inverse of the sharpened
    // mask, so they are clear where the person is.
    if (prep->modo == "persona") {
        for (int64_t i = 0; i < frames; i++) {
            if (auto e = escribirMate(personaMascara(ps, key, i), personaRecorte(ps, key, i), 0, true); !e) {
                return fail(Errorf("máscara del cuadro %d: %w", i, e.error()));
            }
        }
    }
    std::string capa = TRY(cuerpoPersona(*prep, caras, topes));
    TRY(writeFileAtomic(enCache(ps, key, "capa.json"), capa, 0644));
    // If the project changed meanwhile no layer matches any more. The result is still completed in
    // the cache, where later preparations can borrow from it.
    if (auto de = personaDe(ps, key)) {
        for (const auto& l : de->layers) TRY(personaEnCapa(ps, key, prep->modo, frames, capa, l));
    }
    // Kept until here, so a call that failed earlier can be repeated with the same frames and
    // masks.
    for (int64_t i = 0; i < frames; i++) borrar(srcPath(ps, key, i));
    auto r = writeJSONAtomic(enCache(ps, key, "done.json"),
                             personaDone{Time::now().utc(), frames, std::string(kVersionPersona)});
    ps.core().Bump();
    return r;
}

// Gives one layer its persona.json, with the masks first when its effect uses them. Only those
// layers get a mask count, which is why the shared text is decoded and written again for them.
Result<void> personaEnCapa(const Projects& ps, std::string_view key, std::string_view modo, int64_t frames,
                           std::string_view capa, const Layer& l) {
    std::string cuerpo(capa);
    if ((modo == "persona" || modo == "objeto") && necesitaMascaras(ps, l)) {
        TRY(mascarasEnCapa(ps, key, frames, l));
        personaCapa c = TRY(decodeJson<personaCapa>(capa));
        c.mascaras = frames;
        cuerpo = TRY(marshal(c));
    }
    auto dir = layerDir(ps, l.dir);
    if (!dir) return {};
    std::string path = pathJoin(*dir, "persona.json");
    // An unchanged file is left alone, so its modification time does not move.
    if (auto now = readFile(path); now && *now == cuerpo) return {};
    return writeFileAtomic(path, cuerpo, 0644);
}

// Brings a layer's folder up to date from a finished analysis, for instance for a layer that came
// to share the key after it ended. Failures are dropped.
void asegurarPersona(const Projects& ps, const Layer& l, const PersonaStatus& st) {
    if (!st.ready) return;
    auto capa = readFile(enCache(ps, st.key, "capa.json"));
    if (!capa) return;
    (void)personaEnCapa(ps, st.key, st.modo, st.frames, *capa, l);
}

// Records a failure for the status to show. The directory may not exist yet if preparation stopped
// early, so it is created here.
Result<void> FallarPersona(const Projects& ps, std::string_view key, std::string_view msg) {
    if (!esClavePersona(key)) return fail("datos inválidos");
    (void)mkdirAll(personaCache(ps, key), 0755);
    std::string texto = trimSpace(msg);
    // Cut by characters rather than bytes, so an accented letter is not split.
    if (runeCount(texto) > 600) texto = truncateRunes(texto, 600) + "…";
    auto r = writeJSONAtomic(enCache(ps, key, "error.json"), personaError{Time::now().utc(), texto});
    ps.core().Bump();
    return r;
}

// Only the error is removed; masks and frames already in the directory remain.
Result<void> ReintentarPersona(const Projects& ps, std::string_view key) {
    if (!esClavePersona(key)) return fail("datos inválidos");
    borrar(enCache(ps, key, "error.json"));
    ps.core().Bump();
    return {};
}

// ---- cleanup ---------------------------------------------------------------------------

int64_t LimpiarPersonas(const Projects& ps, Time now) {
    std::string raiz = pathJoin(ps.core().WS.Hidden("cache"), "persona");
    auto entradas = readDir(raiz);
    if (!entradas) return 0;
    // The list leaves out a project file that does not read: counted here,
    // so that such a file stops the run as a failed load does.
    auto lista = ps.List();
    auto archivos = readDir(ps.dir());
    if (!archivos) return 0;
    size_t proyectos = std::count_if(archivos->begin(), archivos->end(),
                                     [](const DirEntry& e) { return !e.dir && hasSuffix(e.name, ".json"); });
    // A differing count means some project could not be listed, so its keys are unknown and
    // nothing is removed.
    if (proyectos != lista.size()) return 0;
    std::set<std::string> enUso;
    for (const auto& s : lista) {
        auto p = ps.Load(s.id);
        // Stops everything, because the analyses of a project that does not load would look
        // unused.
        if (!p) return 0;
        for (const auto& l : p->layers) {
            std::string modo = modoAnalisis(ps, l);
            if (!modo.empty()) enUso.insert(personaKey(ps, *p, modo, l));
        }
    }
    const int64_t ahora = now.unixNano();
    int64_t quitadas = 0;
    for (const auto& e : *entradas) {
        // Entries whose name is not a key are left untouched.
        if (!e.dir || !esClavePersona(e.name)) continue;
        std::string dir = pathJoin(raiz, e.name);
        std::string marca = pathJoin(dir, "usado.txt");
        auto st = pathStamp(marca);
        bool hay = st.has_value();
        // Nanoseconds since the marker was last written.
        int64_t edad = hay ? ahora - st->mtimeNanos() : 0;
        // A directory without a marker is treated as just used, so it gets a full week from now
        // even if no project needs it.
        if (enUso.count(e.name) || !hay) {
            if (!hay || edad > kRefrescoUsado * 1000000000LL) {
                borrar(marca);
                if (writeFile(marca, kTextoUsado, 0644)) {
                    // Sets the marker's time to the given moment rather than the system clock's,
                    // since ages are measured against that same value.
                    struct timespec ts[2];
                    ts[0].tv_sec = ts[1].tv_sec = time_t(ahora / 1000000000LL);
                    ts[0].tv_nsec = ts[1].tv_nsec = long(ahora % 1000000000LL);
                    (void)::utimensat(AT_FDCWD, marca.c_str(), ts, 0);
                }
            }
        } else if (edad > kVidaSinUso * 1000000000LL) {
            // Not used by any project and not marked for over seven days.
            removeTree(dir);
            // Counts only directories that are really gone, as the removal may fail.
            if (!fileExists(dir) && !dirExists(dir)) quitadas++;
        }
    }
    return quitadas;
}

}  // namespace studio
