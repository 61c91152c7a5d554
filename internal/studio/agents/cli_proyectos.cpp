// The project, layer, frame and scene commands of the command engine.
#include <sys/stat.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <iostream>
#include <iterator>
#include <limits>

#include "agents/cli.h"
#include "agents/vista.h"
#include "app/app.h"
#include "base/filepath.h"
#include "base/files.h"
#include "base/gofmt.h"
#include "base/num.h"
#include "base/strings.h"
#include "project/frames.h"
#include "styles/estilos.h"
#include "project/layers.h"
#include "project/projects.h"
#include "render/renderer.h"

namespace studio {

namespace {

using Words = std::vector<std::string>;

// Stands for an open end when "proyecto ver" gets only one of its two time limits, so the interval
// test needs no special case.
constexpr double kInf = std::numeric_limits<double>::infinity();

}  // namespace

// Builds the view that the project commands return after reading or changing a project. Clips
// carry no position of their own here: it is worked out by laying them end to end in list order,
// so clips of 2 and 3.5 seconds get 0 to 2 and 2 to 5.5. Without clips the field is null, not an
// empty list.
Json projectView(const Project& p) {
    Json clips = nullptr;
    if (!p.clips.empty()) {
        clips = Json::array();
        double at = 0;  // the running sum stays unrounded
        for (const auto& c : p.clips) {
            Json v = toJson(c);
            double d = c.Dur();
            v["start"] = roundMs(at);
            v["end"] = roundMs(at + d);
            at += d;
            clips.push_back(std::move(v));
        }
    }
    Json marcadores = Json::array();
    for (size_t i = 0; i < p.markers.size(); i++) {
        Json v = Json::object();
        // Markers are numbered from 1 in list order, so the number belongs to the position and
        // shifts when an earlier marker is removed. The marker's own fields are copied in after
        // it.
        v["n"] = int64_t(i + 1);
        Json m = toJson(p.markers[i]);
        for (auto it = m.begin(); it != m.end(); ++it) v[it.key()] = it.value();
        marcadores.push_back(std::move(v));
    }
    // The project's length is the sum of its clips alone; audio, texts or layers that run past the
    // last clip do not lengthen it. Only the total is rounded, not each term.
    double dur = 0;
    for (const auto& c : p.clips) dur += c.Dur();
    return jsonMap({
        {"id", p.id},
        {"nombre", p.name},
        {"fps", p.fps},
        {"rev", p.rev},
        {"duracion", roundMs(dur)},
        {"tamano", Sprintf("%dx%d", p.width, p.height)},
        {"clips", std::move(clips)},
        {"audio", toJson(p.audio)},
        {"textos", toJson(p.texts)},
        {"efectos", toJson(p.effects)},
        {"capas", toJson(p.layers)},
        {"encima", toJson(p.overlays)},
        {"pistas", toJson(p.tracks)},
        {"versiones", toJson(p.versions)},
        {"marcadores", std::move(marcadores)},
    });
}

Result<Json> cliProyectos(const Context&, App& app, const Words&, const cliArgs&) {
    return toJson(app.Projects->List());
}

namespace {

// A whole number of at least 1, written in digits only.
std::optional<int64_t> revisionDe(const std::string& s) {
    if (s.empty()) return std::nullopt;
    int64_t v = 0;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    // Parsing must use up the whole text: "12a" stops early and is refused, as are "+5" and " 5",
    // which from_chars does not accept. "0" and "-3" fail the lower limit, and a number too large
    // for 64 bits sets ec.
    if (ec != std::errc() || end != s.data() + s.size() || v < 1) return std::nullopt;
    return v;
}

Result<std::string> textoOps(App& app, const cliArgs& opts) {
    // A file wins over --json when both are given. With --json set to "-" the operations are read
    // from standard input up to its end, so the call waits until the other side closes it.
    std::string archivo = opts.last("archivo");
    if (!archivo.empty()) {
        // Only files of the work folder: an agent's path never reads the rest of the machine.
        std::string abs = TRY(resolve(app, archivo));
        return readFile(abs);
    }
    std::string json = opts.last("json");
    if (json == "-") return std::string(std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>());
    return json;
}

Result<Json> proyectoOps(const Context& ctx, App& app, const std::string& id, const cliArgs& opts) {
    std::string text = TRY(textoOps(app, opts));
    auto parsed = ParseOps(text);
    if (!parsed) return fail(Errorf("JSON de operaciones inválido: %w", parsed.error()));
    std::vector<Op> ops = std::move(*parsed);
    // Sources that resolve are rewritten in the form Rel gives, so the operations do not depend on
    // how the caller typed the path. One that fails either step is left as it is for ApplyOps to
    // judge.
    for (auto& op : ops) {
        if (op.src.empty()) continue;
        auto abs = resolve(app, op.src);
        if (!abs) continue;
        if (auto rel = app.WS.Rel(*abs)) op.src = *rel;
    }
    std::optional<int64_t> aprobada;
    if (auto* v = ctx.value(kRevisionChat)) {
        // The pointer form of any_cast gives null when the stored type is another one, instead of
        // throwing, and the revision then counts as absent.
        if (auto* r = std::any_cast<int64_t>(v)) aprobada = *r;
    }
    // The revision carried by the context is used by default, and --rev may repeat it but not
    // change it. With 7 in the context, no option or --rev 7 applies on 7 and --rev 8 is refused.
    // With neither, 0 is passed.
    int64_t rev = aprobada.value_or(0);
    if (opts.has("rev")) {
        auto r = revisionDe(opts.last("rev"));
        if (!r || (aprobada && *r != *aprobada)) return fail("usa --rev con la revisión vigente de brenk proyecto ver");
        rev = *r;
    }
    Project p = TRY(app.Projects->ApplyOps(ctx, id, ops, rev, autorDe(ctx)));
    return projectView(p);
}

}  // namespace

Result<Json> cliProyecto(const Context& ctx, App& app, const Words& w, const cliArgs& opts) {
    std::string sub = wordAt(w, 2), id = wordAt(w, 3);
    if (sub == "ver") {
        Project p = TRY(app.Projects->Load(id));
        // With no section and no limits the whole view is returned as it is; only a narrowed
        // request goes through recortarVista.
        if (opts.last("seccion").empty() && opts.last("desde").empty() && opts.last("hasta").empty())
            return projectView(p);
        double from = TRY(opts.num("desde", -kInf));
        double to = TRY(opts.num("hasta", kInf));
        // NaN needs its own test because each comparison with it is false, so "to < from" alone
        // would let it through. Equal limits are accepted.
        if (std::isnan(from) || std::isnan(to) || to < from) return fail("revisa el intervalo del proyecto");
        return recortarVista(aGenerico(projectView(p)), opts.last("seccion"), from, to);
    }
    if (sub == "nuevo") {
        std::vector<std::string> rels;
        // The first two words are the command and its subcommand, so i - 1 starts at index 2, the
        // first file. The files keep the order typed, and one bad path ends the call before the
        // project is created.
        for (size_t i = 3; i <= w.size(); i++) {
            std::string abs = TRY(resolve(app, w[i - 1]));
            rels.push_back(TRY(app.WS.Rel(abs)));
        }
        Project p = TRY(app.Projects->Create(ctx, opts.last("nombre"), rels, autorDe(ctx)));
        return projectView(p);
    }
    if (sub == "ops") return proyectoOps(ctx, app, id, opts);
    if (sub == "deshacer" || sub == "rehacer") {
        // The last argument picks the direction: true goes back, false goes forward. Both answer
        // with the full view plus "cambio", the label of the step taken.
        Travel t = TRY(app.Projects->travel(id, autorDe(ctx), sub == "deshacer"));
        std::vector<std::pair<std::string, Json>> v;
        Json view = projectView(t.project);
        for (auto it = view.begin(); it != view.end(); ++it) v.emplace_back(it.key(), it.value());
        v.emplace_back("cambio", t.label);
        return jsonMap(std::move(v));
    }
    return fail("uso: brenk proyecto ver|nuevo|ops|deshacer|rehacer …");
}

namespace {

constexpr const char* kNotaCapas =
    "ready=true: lista para exportar. Si error tiene texto, es lo que falló al dibujarla en Brenk. Una capa con "
    "plano «detras» además necesita persona.ready=true (Brenk analiza a la persona en ese tramo). Brenk prepara las "
    "capas mientras está abierto.";

// Creates the layer's folder first and adds it to the project second, because the operation needs
// the folder's path. The answer gathers what the caller needs to write the animation: the paths,
// the size, the frame rate and the length.
Result<Json> capaNueva(const Context& ctx, App& app, const Project& p, const cliArgs& opts) {
    double largo = p.seqLength();
    double from = TRY(opts.num("desde", 0));
    // Without --hasta the layer lasts three seconds or up to the project's end, whichever comes
    // first: in a project of 10 seconds, --desde 8 gives 8 to 10.
    double to = TRY(opts.num("hasta", std::min(largo, from + 3)));
    std::string nombre = trimSpace(opts.last("nombre")).empty() ? "Animación" : opts.last("nombre");
    std::string dir = TRY(NewLayerFolder(*app.Projects, nombre, to - from));
    Op op;
    op.op = "add_layer";
    op.src = TRY(app.WS.Rel(dir));
    op.name = nombre;
    op.from = from;
    op.to = to;
    auto stored = app.Projects->ApplyOps(ctx, p.id, {op}, 0, autorDe(ctx));
    // If the operation is refused, or the stored project has no layers, the new folder is removed
    // so that none is left without a layer. The error_code keeps a failed removal from throwing,
    // and the caller still gets the first error.
    if (!stored || stored->layers.empty()) {
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
        if (!stored) return fail(stored.error());
        return fail("la capa no quedó en el proyecto");
    }
    // This is a reference into stored, which therefore has to stay alive and unchanged until the
    // answer is built.
    const Layer& l = stored->layers.back();
    // One missing side is enough to fall back to 1920x1080, and a frame rate below 1 is likewise
    // reported as 30. Both affect only the answer, not the stored project.
    bool sinTamano = stored->width == 0 || stored->height == 0;
    std::vector<std::pair<std::string, Json>> v = {
        {"capa", toJson(l)},
        {"carpeta", dir},
        {"archivo", pathJoin(dir, "index.html")},
        {"textos", pathJoin(dir, "content.json")},
        {"tamano", sinTamano ? std::string("1920x1080") : Sprintf("%dx%d", stored->width, stored->height)},
        {"fps", stored->fps < 1 ? int64_t(30) : stored->fps},
        {"duracion", roundMs(l.end - l.start)},
        {"siguiente",
         "Escribe la animación en index.html (canvas transparente, window.render(t), window.DUR, "
         "window.READY). Tolvane la prepara sola si está abierto; revisa con «brenk capa estado " +
             p.id + " --esperar 120» y luego con «brenk fotograma proyecto:" + p.id + " --t …»."},
    };
    // The project's style goes with the folder, for the page to draw in it; a
    // copy that fails is left out without a word.
    if (!trimSpace(p.estilo).empty() && opts.last("sin-estilo") != "true") {
        std::string slug = app.Estilos->EstiloDe(p.estilo);
        if (auto ref = app.Estilos->copiarEstiloEnCapa(dir, slug, false)) {
            v.emplace_back("estilo", ref->slug);
            v.emplace_back("nota_estilo", "La carpeta trae motor.js y estilo/ (el estilo «" + ref->nombre +
                                              "» del proyecto): toma de ahí colores, fuentes y movimiento, como dice "
                                              "la sección «Estilos y componentes» de CLAUDE.md.");
        }
    }
    return jsonMap(std::move(v));
}

}  // namespace

Result<Json> cliCapa(const Context& ctx, App& app, const Words& w, const cliArgs& opts) {
    // The project is loaded before the subcommand is looked at, so a wrong id is reported even
    // when the subcommand is wrong too.
    Project p = TRY(app.Projects->Load(wordAt(w, 3)));
    std::string sub = wordAt(w, 2);
    if (sub == "nueva") return capaNueva(ctx, app, p, opts);
    if (sub != "estado") return fail("uso: brenk capa nueva|estado <proyecto> …");
    // An unreadable wait counts as none.
    double espera = opts.num("esperar", 0).value_or(0);
    // The outcome of the wait is dropped on purpose: running out of time is no error for this
    // command. The states are read afterwards, so they show how far each layer has got.
    if (espera > 0) (void)WaitLayers(ctx, *app.Projects, p, espera);
    Json capas = nullptr;
    if (!p.layers.empty()) {
        std::vector<LayerStatus> list;
        for (const auto& l : p.layers) list.push_back(statusConPersona(*app.Projects, p, l));
        capas = toJson(list);
    }
    return jsonMap({{"capas", capas}, {"nota", kNotaCapas}});
}

// ---- frames -------------------------------------------------------------------------

namespace {

// A frame target: a project ("proyecto:ID") or a media file.
struct Objetivo {
    // Exactly one of the two is filled: while proyecto is empty, ruta holds the resolved path. The
    // drawing code tests proyecto to tell them apart.
    std::optional<Project> proyecto;
    std::string ruta;
};

Result<Objetivo> objetivoDe(App& app, const std::string& word) {
    Objetivo o;
    if (hasPrefix(word, "proyecto:")) {
        // The prefix "proyecto:" is 9 characters long, so the rest of the word is the id.
        o.proyecto = TRY(app.Projects->Load(word.substr(9)));
    } else {
        o.ruta = TRY(resolve(app, word));
    }
    return o;
}

// The local time as HHMMSS, and its milliseconds.
std::pair<std::string, int> horaLocal() {
    // The clock is read once, so the time and its milliseconds belong to the same moment. The
    // buffer of 16 leaves room for the six digits and the closing zero.
    auto now = std::chrono::system_clock::now();
    std::time_t tt = std::chrono::system_clock::to_time_t(now);
    std::tm tm{};
    localtime_r(&tt, &tm);
    char buf[16];
    std::strftime(buf, sizeof buf, "%H%M%S", &tm);
    int ms = int(std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000);
    return {buf, ms};
}

// An output given by the caller: made absolute against the current folder,
// and kept inside the work folder.
Result<std::string> salidaDe(App& app, const std::string& given) {
    std::string p = given;
    if (!pathIsAbs(p)) {
        std::error_code ec;
        p = pathJoin(std::filesystem::current_path(ec).string(), p);
    }
    // Cleaning comes before the check, so the path that is checked is the very one returned. The
    // value of Rel is not used; only its failure matters.
    p = pathClean(p);
    TRY(app.WS.Rel(p));
    return p;
}

// A folder of its own: "name", else "name-2", "name-3"... created here, so
// two calls in the same second never share one.
Result<std::string> carpetaNueva(const std::string& parent, const std::string& name) {
    TRY(mkdirAll(parent));
    for (int n = 1; n < 1000; n++) {
        std::string dir = pathJoin(parent, n == 1 ? name : Sprintf("%s-%d", name, n));
        // mkdir both tests and creates in one step, so of two callers trying the same name only
        // one succeeds and the other moves on to the next number. Any failure but "already exists"
        // ends the search, since another name would not help.
        if (::mkdir(dir.c_str(), 0755) == 0) return dir;
        if (errno != EEXIST) return fail(pathError("mkdir", dir, errno));
    }
    return fail(Errorf("no encontré un nombre libre para %s", name));
}

// Carries what stays the same from one picture to the next, plus the warnings gathered along the
// way. Its references point at the caller's objects, so it must not outlive them.
struct Dibujo {
    App& app;
    const Context& ctx;
    const Objetivo& obj;
    int ancho;
    bool original;
    std::vector<std::string> avisos;

    // Draws into a fresh name beside out and moves it over out, so that a
    // run that draws nothing never leaves an older picture passing for it.
    Result<void> cuadro(const std::string& out, double t) {
        TRY(mkdirAll(pathDir(out)));
        // The temporary file lies in the same folder, so the rename stays within one file system
        // and replaces the target in one step. The old name goes at the end, which keeps its
        // extension, and the random part keeps two runs apart.
        std::string tmp = pathJoin(pathDir(out), "." + randHex(6) + "-" + pathBase(out));
        auto r = dibujar(tmp, t);
        // A drawing call may report success and still write nothing, for instance for a time past
        // the end of the video. The missing file is turned into an error here, before the rename.
        if (r && !fileExists(tmp)) r = fail("ffmpeg no produjo el fotograma (¿tiempo fuera del video?)");
        if (r && std::rename(tmp.c_str(), out.c_str()) != 0) r = fail(pathError("rename", out, errno));
        if (!r) {
            std::remove(tmp.c_str());
            return fail(r.error());
        }
        return {};
    }

    Result<void> dibujar(const std::string& out, double t) {
        // There are three ways to draw: a media file gives its own frame, a project with
        // --original goes through FrameAt, and any other project through the renderer. Only the
        // last one yields warnings.
        if (!obj.proyecto) return app.ff().Frame(ctx, obj.ruta, ancho, t, out);
        if (original) return FrameAt(*app.Projects, ctx, *obj.proyecto, out, ancho, t);
        auto [warn, r] = app.Renderer->Still(ctx, *obj.proyecto, out, ancho, t);
        for (auto& a : warn) {
            // The same warning tends to come back with each frame of a series, so it is kept once,
            // in the order first seen.
            if (std::find(avisos.begin(), avisos.end(), a) == avisos.end()) avisos.push_back(a);
        }
        return r;
    }
};

}  // namespace

Result<Json> cliFotograma(const Context& ctx, App& app, const Words& w, const cliArgs& opts, bool varios) {
    auto ancho = opts.num("ancho", 640);
    // A width that cannot be read becomes 0 and does not stop the command.
    int width = ancho ? int(*ancho) : 0;
    Objetivo obj = TRY(objetivoDe(app, wordAt(w, 2)));
    bool original = !opts.last("original").empty();
    // A project's animated layers are drawn by the desktop program's window:
    // the frame waits for them the time asked (none by default).
    if (obj.proyecto && !obj.proyecto->layers.empty() && opts.last("original").empty()) {
        double espera = opts.num("esperar", 0).value_or(0);
        if (espera > 0) (void)WaitLayers(ctx, *app.Projects, *obj.proyecto, espera);
    }
    Dibujo d{app, ctx, obj, width, original, {}};
    std::string tmpDir = app.WS.Hidden("tmp");
    if (!varios) {
        auto t = opts.num("t", -1);
        // The default of -1 stands for "not given", so a missing time, a negative one and an
        // unreadable one all get the same message.
        if (!t || *t < 0) return fail("indica --t en segundos");
        std::string out;
        if (!opts.last("salida").empty()) {
            out = TRY(salidaDe(app, opts.last("salida")));
            TRY(d.cuadro(out, *t));
        } else {
            auto [hora, ms] = horaLocal();
            TRY(mkdirAll(tmpDir));
            // Reserved at once (an empty file), so a second call in the same millisecond gets another name.
            out = TRY(UniquePath(tmpDir, Sprintf("fotograma_%s.%03d.jpg", hora, ms)));
            // The name was reserved with an empty file, so a failed drawing has to remove it, or
            // an empty picture would stay behind. The branch for a given output has no such step,
            // because nothing was reserved there.
            if (auto r = d.cuadro(out, *t); !r) {
                std::remove(out.c_str());
                return fail(r.error());
            }
        }
        std::vector<std::pair<std::string, Json>> m{{"archivo", out}};
        if (!d.avisos.empty()) m.emplace_back("avisos", toJson(d.avisos));
        return jsonMap(std::move(m));
    }
    double from = TRY(opts.num("desde", -1));
    double to = TRY(opts.num("hasta", -1));
    auto cada = opts.num("cada", 1);
    double step = cada ? *cada : 0;
    // A missing start or end is -1 and an unreadable step is 0, so each is refused here. The step
    // must be positive because the count below divides by it.
    if (!(from >= 0) || from > to || !(step > 0))
        return fail("indica --desde y --hasta (segundos) y un --cada positivo");
    // Both ends count: from 2 to 4 with a step of 0.5 gives floor(4) + 1 = 5 frames, at 2, 2.5, 3,
    // 3.5 and 4. The limit is tested while n is still a double, before it is turned into an int.
    double n = std::floor((to - from) / step) + 1;
    if (n > 60) return fail("demasiados fotogramas (máximo 60)");
    std::string dir;
    if (!opts.last("salida").empty()) {
        dir = TRY(salidaDe(app, opts.last("salida")));
        TRY(mkdirAll(dir));
    } else {
        dir = TRY(carpetaNueva(tmpDir, "fotogramas_" + horaLocal().first));
    }
    Json archivos = Json::array();
    for (int j = 0; j < int(n); j++) {
        // Each time is worked out from the start and not from the one before, so rounding errors
        // do not pile up over the series.
        double t = from + j * step;
        // Padding with zeros to seven characters makes the names sort by time: 12.5 becomes
        // "t_0012.50.jpg".
        std::string out = pathJoin(dir, Sprintf("t_%07.2f.jpg", t));
        // The first frame that fails ends the command, and the pictures already drawn stay in the
        // folder.
        TRY(d.cuadro(out, t));
        archivos.push_back(out);
    }
    std::vector<std::pair<std::string, Json>> m{{"carpeta", dir}, {"archivos", std::move(archivos)}};
    if (!d.avisos.empty()) m.emplace_back("avisos", toJson(d.avisos));
    return jsonMap(std::move(m));
}

Result<Json> cliEscenas(const Context& ctx, App& app, const Words& w, const cliArgs& opts) {
    double umbral = TRY(opts.num("umbral", 0.3));
    std::string word = wordAt(w, 2);
    // A project and a single file take different paths and answer in different shapes: the project
    // gives its whole report, the file a list of cuts beside the path as the caller typed it.
    if (hasPrefix(word, "proyecto:")) {
        Project p = TRY(app.Projects->Load(word.substr(9)));
        auto rep = TRY(Scenes(*app.Projects, ctx, p, umbral));
        return toJson(rep);
    }
    std::string abs = TRY(resolve(app, word));
    auto cambios = TRY(app.ff().Scenes(ctx, abs, 0, 0, umbral));
    return jsonMap({{"archivo", word}, {"cambios_de_plano", toJson(cambios)}});
}

}  // namespace studio
