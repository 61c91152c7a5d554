/*
 * Turns a command line into a call on the app's services and a Json answer. parseCLI splits the
 * arguments into words and options; runCommand looks the first word up in a table built on first
 * use and passes the handler the whole word list, so a handler's own arguments start at word 2.
 * Handlers read options through cliArgs, use resolve where they need an existing file or folder,
 * and shape most answers with jsonMap. Failures travel back as Result errors, passed up by TRY,
 * and progress goes to stderr, apart from the answer.
 */
#include "agents/cli.h"

#include <algorithm>
#include <any>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <limits>
#include <mutex>

#include "app/app.h"
#include "base/filepath.h"
#include "base/files.h"
#include "base/gofmt.h"
#include "base/num.h"
#include "base/strings.h"
#include "base/version.h"
#include "core/sistema.h"
#include "film/films.h"
#include "film/rutas.h"
#include "project/componente_capas.h"
#include "project/editortools.h"
#include "project/library.h"
#include "project/projects.h"
#include "render/renderer.h"
#include "voices/narracion.h"

namespace studio {

// ---- options ------------------------------------------------------------------

std::string cliArgs::last(const std::string& name) const {
    // A repeated option keeps all its values and the last one wins here. An absent option and one
    // given as empty both read as "", so callers cannot tell them apart.
    auto it = values.find(name);
    if (it == values.end() || it->second.empty()) return "";
    return it->second.back();
}

// An absent or empty option gives def, not an error. A decimal comma is accepted: "7,5" becomes
// "7.5" before parsing. An option left without a value at the end of the line holds "true" and so
// fails here.
Result<double> cliArgs::num(const std::string& name, double def) const {
    std::string v = last(name);
    if (v.empty()) return def;
    auto x = parseFloat(replaceAll(v, ",", "."));
    if (!x) return fail(Errorf("--%s debe ser un número", name));
    return *x;
}

// Options that never take the following argument as their value. A new flag must be added here, or
// parseCLI will swallow the word after it.
const std::set<std::string, std::less<>>& cliSwitches() {
    static const std::set<std::string, std::less<>> s{"sin-estilo", "sin-audio",           "ayuda",       "help",
                                                      "original",   "todas-las-licencias", "instrumental",
                                                      "fontshare",  "mias",                "mia"};
    return s;
}

// Splits argv, keeping the order of the words. For `narrar hola --voz X mundo` the words are
// narrar, hola, mundo and the option voz is X. Options may therefore stand anywhere among the
// words.
void parseCLI(const std::vector<std::string>& argv, std::vector<std::string>& words, cliArgs& opts) {
    for (size_t i = 0; i < argv.size(); i++) {
        const std::string& a = argv[i];
        // A bare "--" and single-dash arguments count as words; only "--" plus at least one
        // character opens an option.
        if (a.size() <= 2 || !hasPrefix(a, "--")) {
            words.push_back(a);
            continue;
        }
        std::string name = a.substr(2), value;
        if (auto eq = name.find('='); eq != std::string::npos) {
            // The value is copied out before resize cuts the name at the first '=', so later '='
            // signs stay in the value. This form comes first, so even a switch can carry an
            // explicit value.
            value = name.substr(eq + 1);
            name.resize(eq);
        } else if (cliSwitches().contains(name) || i + 1 == argv.size()) {
            value = "true";
        } else {
            // Taking the next argument unchecked is what lets `--velocidad -5%` work. It also
            // means `--nota --sin-audio` stores "--sin-audio" as the note and sets no switch.
            value = argv[++i];  // whatever it looks like
        }
        opts.add(name, std::move(value));
    }
}

// Counts from 1, the command itself being word 1. Zero or a position past the end gives "", which
// handlers use as the sign of a missing argument.
std::string wordAt(const std::vector<std::string>& words, size_t n) {
    return n >= 1 && n <= words.size() ? words[n - 1] : std::string();
}

// The aviso key is present only when there is a warning, so readers must treat it as optional.
// Adding it last is fine because jsonMap sorts the keys.
Json narracionJSON(const Narracion& n) {
    std::vector<std::pair<std::string, Json>> m{
        {"ok", true}, {"archivo", n.archivo}, {"duracion", roundMs(n.duracion)}, {"voz", n.voz}};
    if (!n.aviso.empty()) m.emplace_back("aviso", n.aviso);
    return jsonMap(std::move(m));
}

// The editables are read by the id of the loaded film, not by the text the caller passed. If
// either read fails there is no partial answer.
Result<Json> peliculaVer(App& app, std::string_view id) {
    Film f = TRY(app.Films->load(id));
    Json editables = Json::array();
    for (const auto& e : TRY(app.Films->ReadEditable(f.id))) editables.push_back(toJson(e));
    return jsonMap({{"pelicula", toJson(f)}, {"editables", std::move(editables)}});
}

Json jsonMap(std::vector<std::pair<std::string, Json>> entries) {
    // Sorting makes the insertion order independent of how the caller listed the entries. It is
    // stable so that, with a repeated key, the entry given last is the one that remains.
    std::stable_sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    Json o = Json::object();
    for (auto& [k, v] : entries) o[k] = std::move(v);
    return o;
}

// Gives one of two authors only: chat when the context holds exactly that string under kAutorMCP,
// Claude otherwise. The pointer form of any_cast yields null for a value of another type instead
// of throwing, so that case also falls to Claude.
std::string autorDe(const Context& ctx) {
    if (auto* v = ctx.value(kAutorMCP)) {
        if (auto* s = std::any_cast<std::string>(v); s && *s == kAutorChat) return kAutorChat;
    }
    return kAutorClaude;
}

// ---- paths ----------------------------------------------------------------------

Result<std::string> resolve(App& app, std::string_view path) {
    // A relative path is tried first against the current folder, then through the workspace, so a
    // file beside the user wins over one of the same name that WS.Abs would find. An absolute path
    // goes straight to WS.Abs.
    std::string p = trimSpace(path);
    if (p.empty()) return fail("falta la ruta");
    auto exists = [](const std::string& x) { return fileExists(x) || dirExists(x); };
    if (!pathIsAbs(p)) {
        std::error_code ec;
        auto cwd = std::filesystem::current_path(ec);
        if (!ec) {
            std::string here = pathClean(pathJoin(cwd.string(), p));
            // Existing is not enough: the workspace must also accept the path through Rel.
            // Otherwise a file that merely happens to lie in the current folder outside it would
            // be taken; the search goes on with WS.Abs instead.
            if (exists(here) && app.WS.Rel(here)) return here;
        }
    }
    std::string abs = TRY(app.WS.Abs(p));
    if (!exists(abs)) return fail(Errorf("no existe: %s", p));
    return abs;
}

// Options not given leave the defaults of ExportOpts for size and height, and "" for format,
// quality and loudness.
Result<ExportOpts> cliExportOpts(const std::vector<std::string>&, const cliArgs& opts) {
    ExportOpts o;
    o.Format = opts.last("formato");
    o.Quality = opts.last("calidad");
    o.Loudness = opts.last("volumen");
    // Both spellings are read, and the accented one wins if both are given. A target size also
    // replaces whatever --calidad said: `--calidad X --tamano 7,5` ends with TargetMB 7.5 and
    // Quality "tamano".
    for (const char* name : {"tamano", "tamaño"}) {
        if (opts.last(name).empty()) continue;
        auto mb = opts.num(name, 0);
        if (!mb) return fail(mb.error());
        o.TargetMB = *mb;
        o.Quality = "tamano";
    }
    if (!opts.last("alto").empty()) {
        auto h = opts.num("alto", 0);
        if (!h) return fail(h.error());
        // Fractions are dropped, not rounded: 720,9 gives 720.
        o.Height = int64_t(std::trunc(*h));
    }
    return o;
}

// ---- the simple commands ----------------------------------------------------------

namespace {

using Words = std::vector<std::string>;
using Command = std::function<Result<Json>(const Context&, App&, const Words&, const cliArgs&)>;

Result<Json> cmdEstado(const Context&, App& app, const Words&, const cliArgs&) {
    std::vector<std::pair<std::string, Json>> carpetas;
    for (const auto& f : folderTable()) carpetas.emplace_back(f.Key, pathJoin(app.WS.Root, f.Name));
    int64_t pendientes = 0;
    for (const auto& r : app.Requests->List()) {
        if (r.status == "pendiente") pendientes++;
    }
    // ffmpeg is true only when both ffmpeg and ffprobe have a path. The keys are reported as
    // present or absent, so their values never reach the output.
    return jsonMap({
        {"version", std::string(kVersion)},
        {"espacio", app.WS.Root},
        {"carpetas", jsonMap(std::move(carpetas))},
        {"ffmpeg", !app.ff().ffmpeg.empty() && !app.ff().ffprobe.empty()},
        {"keys", jsonMap({{"openrouter", !app.Store->ORKey().empty()},
                          {"sand", !app.Store->SandKey().empty()},
                          {"google", !app.Store->GoogleKey().empty()}})},
        {"pedidosPendientes", pendientes},
        {"explainerLib", app.Store->Config().ExplainerLib},
    });
}

Result<Json> cmdPedidos(const Context&, App& app, const Words&, const cliArgs& opts) {
    std::string estado = opts.last("estado");
    Json out = Json::array();
    for (const auto& r : app.Requests->List()) {
        // Without --estado all requests are listed; with it the status must match exactly.
        if (!estado.empty() && r.status != estado) continue;
        out.push_back(jsonMap({{"id", r.id},
                               {"tipo", r.kind},
                               {"estado", r.status},
                               {"titulo", r.title},
                               {"creado", toJson(r.createdAt)},
                               {"ficha", pathJoin(app.Requests->dir(r.id), "PEDIDO.md")}}));
    }
    return out;
}

Result<Json> cmdPedido(const Context&, App& app, const Words& w, const cliArgs& opts) {
    std::string sub = wordAt(w, 2), id = wordAt(w, 3);
    if (sub == "ver") {
        WorkRequest r = TRY(app.Requests->Load(id));
        std::string dir = app.Requests->dir(id);
        return jsonMap({{"pedido", toJson(r)}, {"carpeta", dir}, {"ficha", pathJoin(dir, "PEDIDO.md")}});
    }
    if (sub == "estado") {
        // The status answered is the one on the request SetStatus returns, not an echo of the word
        // typed.
        WorkRequest r = TRY(app.Requests->SetStatus(id, wordAt(w, 4), opts.last("nota"), kAutorClaude));
        return jsonMap({{"ok", true}, {"estado", r.status}});
    }
    if (sub == "nota") {
        // The message is everything from word 4 on, so quotes are optional: `pedido nota 12 listo
        // ya` sends "listo ya". The size test matters because begin() + 3 is undefined with fewer
        // than three words.
        std::vector<std::string> rest(w.size() > 3 ? w.begin() + 3 : w.end(), w.end());
        TRY(app.Requests->AddMessage(id, kAutorClaude, join(rest, " ")));
        return jsonMap({{"ok", true}});
    }
    return fail("uso: brenk pedido ver|estado|nota <id> …");
}

Result<Json> cmdMedios(const Context& ctx, App& app, const Words& w, const cliArgs&) {
    auto items = TRY(app.Library->List(ctx, wordAt(w, 2)));
    return toJson(items);
}

Result<Json> cmdInfo(const Context& ctx, App& app, const Words& w, const cliArgs&) {
    std::string abs = TRY(resolve(app, wordAt(w, 2)));
    auto info = TRY(app.Library->Info(ctx, abs));
    // Reached only once Info has succeeded, since TRY returns earlier on failure.
    app.Library->saveCache();
    std::string rel = TRY(app.WS.Rel(abs));
    return jsonMap({{"ruta", rel}, {"info", toJson(info)}});
}

Result<Json> cmdNarrar(const Context& ctx, App& app, const Words& w, const cliArgs& opts) {
    // All words after the command are joined with single spaces, so unquoted text works too.
    // Options left out reach NarrateVoz as "".
    std::vector<std::string> rest(w.size() > 1 ? w.begin() + 1 : w.end(), w.end());
    std::string texto = trimSpace(join(rest, " "));
    if (texto.empty())
        return fail("uso: brenk narrar \"texto\" [--nombre Narración] [--voz es-VE-SebastianNeural] [--velocidad -5%]");
    Narracion n = TRY(NarrateVoz(app.Narrador, ctx, texto, opts.last("nombre"), opts.last("voz"), opts.last("velocidad")));
    return narracionJSON(n);
}

Result<Json> cmdMejorarVoz(const Context& ctx, App& app, const Words& w, const cliArgs&) {
    // Checked before resolve so that a missing argument shows the usage line instead of resolve's
    // own error.
    if (wordAt(w, 2).empty()) return fail("uso: brenk mejorar-voz <audio>");
    std::string abs = TRY(resolve(app, wordAt(w, 2)));
    std::string out = TRY(EnhanceVoice(app, *app.Library, ctx, abs));
    return jsonMap({{"ok", true},
                    {"archivo", out},
                    {"nota", "Para usarla en un proyecto: set_audio con \"src\" igual a este archivo."}});
}

Result<Json> cmdExtraerAudio(const Context& ctx, App& app, const Words& w, const cliArgs& opts) {
    if (wordAt(w, 2).empty()) return fail("uso: brenk extraer-audio <video> [--formato mp3|m4a|wav]");
    std::string abs = TRY(resolve(app, wordAt(w, 2)));
    std::string out = TRY(ExtractAudio(app, *app.Library, ctx, abs, opts.last("formato")));
    return jsonMap({{"ok", true}, {"archivo", out}});
}

Result<Json> cmdExportar(const Context& ctx, App& app, const Words& w, const cliArgs& opts) {
    // Options are read before anything is announced, so a bad number fails without a render being
    // started.
    ExportOpts eo = TRY(cliExportOpts(w, opts));
    std::fputs("exportando…\n", stderr);
    std::mutex mu;
    int lastStep = -1;
    // Prints once per tenth: 0.37 gives step 3 and "30%", and 0.39 prints nothing more. Starting
    // lastStep at -1 lets 0% show. The lock keeps the check and the print together if calls come
    // from several threads. The lambda refers to locals, so it must not be called after this
    // function returns.
    auto progress = [&](double f) {
        std::lock_guard lk(mu);
        int step = int(f * 10);
        if (step == lastStep) return;
        lastStep = step;
        std::fprintf(stderr, "  %d%%\n", step * 10);
    };
    std::string out = TRY(app.Renderer->Render(ctx, wordAt(w, 2), opts.last("nota"), kAutorClaude, eo, progress));
    return jsonMap({{"ok", true}, {"archivo", out}});
}

Result<Json> cmdSistema(const Context& ctx, App& app, const Words&, const cliArgs&) {
    return toJson(SystemCheck(app, ctx, app.CheckSources, app.Fixes.get()));
}

Result<Json> cmdVoces(const Context& ctx, App& app, const Words&, const cliArgs&) {
    return Voces(app.Narrador, ctx);
}

// The one list of commands: runCommand dispatches from it and palabrasCLI takes its names from it,
// so an entry added here is known to both.
const std::map<std::string, Command, std::less<>>& commandTable() {
    static const std::map<std::string, Command, std::less<>> t = [] {
        std::map<std::string, Command, std::less<>> m;
        m["estado"] = cmdEstado;
        m["sistema"] = cmdSistema;
        m["modelos"] = cliModelos;
        m["pedidos"] = cmdPedidos;
        m["pedido"] = cmdPedido;
        m["medios"] = cmdMedios;
        m["info"] = cmdInfo;
        m["voces"] = cmdVoces;
        m["narrar"] = cmdNarrar;
        m["peliculas"] = [](const Context&, App& app, const Words&, const cliArgs&) -> Result<Json> {
            return listaPeliculas(*app.Films);
        };
        m["pelicula"] = [](const Context&, App& app, const Words& w, const cliArgs&) -> Result<Json> {
            if (wordAt(w, 2) != "ver") return fail("uso: brenk pelicula ver <nombre>");
            return peliculaVer(app, wordAt(w, 3));
        };
        m["componentes"] = [](const Context&, App& app, const Words& w, const cliArgs&) -> Result<Json> {
            Project p = TRY(app.Projects->Load(wordAt(w, 2)));
            return jsonMap({{"estilo", app.Estilos->EstiloDe(p.estilo)},
                            {"componentes", toJson(Componentes(*app.Projects, *app.Estilos, p))}});
        };
        m["mejorar-voz"] = cmdMejorarVoz;
        m["extraer-audio"] = cmdExtraerAudio;
        m["exportar"] = cmdExportar;
        m["proyectos"] = cliProyectos;
        m["proyecto"] = cliProyecto;
        m["capa"] = cliCapa;
        // The singular and plural commands share one function; the last argument tells it which
        // was used.
        m["fotograma"] = [](const Context& c, App& a, const Words& w, const cliArgs& o) {
            return cliFotograma(c, a, w, o, false);
        };
        m["fotogramas"] = [](const Context& c, App& a, const Words& w, const cliArgs& o) {
            return cliFotograma(c, a, w, o, true);
        };
        m["escenas"] = cliEscenas;
        // Four words share cliGenerate and differ only in the kind passed, with and without the
        // accent for music. kind is captured by value because the loop variable is gone by the
        // time the command runs; the literal it points to lives on.
        for (auto [word, kind] : {std::pair{"generar", "video"}, {"imagen", "image"}, {"musica", "music"},
                                  {"música", "music"}}) {
            m[word] = [kind](const Context& c, App& a, const Words& w, const cliArgs& o) {
                return cliGenerate(c, a, w, o, kind);
            };
        }
        for (const char* s : {"sonido", "sonidos"}) m[s] = cliSounds;
        m["descargar"] = cliDescargar;
        for (const char* s : {"subtitulos", "subtítulos"}) m[s] = cliSubtitulos;
        for (const char* s : {"dinamicos", "dinámicos"}) m[s] = cliDinamicos;
        m["estilos"] = cliEstilos;
        m["estilo"] = cliEstilo;
        m["fuentes"] = cliFuentes;
        m["componente"] = cliComponente;
        return m;
    }();
    return t;
}

}  // namespace

// Names come out in the map's sorted order, with each accented or plural spelling as an entry of
// its own.
std::vector<std::string> palabrasCLI() {
    std::vector<std::string> out;
    for (const auto& [w, _] : commandTable()) out.push_back(w);
    return out;
}

Result<Json> runCommand(const Context& ctx, App& app, const std::vector<std::string>& words, const cliArgs& opts) {
    // With no words at all, first is "" and the lookup fails as an unknown command, so an empty
    // line needs no separate check.
    std::string first = wordAt(words, 1);
    auto it = commandTable().find(first);
    if (it == commandTable().end()) return fail(Errorf("comando desconocido: %s (usa: brenk ayuda)", first));
    return it->second(ctx, app, words, opts);
}

}  // namespace studio
