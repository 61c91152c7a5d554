// The agent tool table: the 24 tools in their fixed order, with the texts
// the agent reads and their handlers.
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <thread>

#include "agents/mcp.h"
#include "agents/servicios.h"
#include "app/app.h"
#include "base/filepath.h"
#include "base/files.h"
#include "base/gofmt.h"
#include "base/num.h"
#include "base/strings.h"
#include "core/guias.h"
#include "project/layers.h"
#include "project/library.h"
#include "project/projects.h"
#include "render/renderer.h"
#include "voices/narracion.h"
#include "voices/subtitulos.h"
#include "voices/whisper.h"

namespace studio {

namespace {

using P = mcpParam;

// The helpers from here to object() fill mcpParam by position: name, type, description, required,
// allowed values, item type. The last one is left empty except by array(), and schema() reads it
// for arrays alone.
P str(std::string name, std::string desc, bool req = false, std::vector<std::string> allowed = {}) {
    return P{std::move(name), "string", std::move(desc), req, std::move(allowed), ""};
}
P number(std::string name, std::string desc, bool req = false) {
    return P{std::move(name), "number", std::move(desc), req, {}, ""};
}
// Takes no required flag: an absent boolean has a meaning of its own in the handlers, which read
// it as false or keep the default.
P boolean(std::string name, std::string desc) {
    return P{std::move(name), "boolean", std::move(desc), false, {}, ""};
}
// An empty items is allowed and comes out as "string" in schema().
P array(std::string name, std::string desc, std::string items, bool req = false) {
    return P{std::move(name), "array", std::move(desc), req, {}, std::move(items)};
}
P object(std::string name, std::string desc) {
    return P{std::move(name), "object", std::move(desc), false, {}, ""};
}

// Cuts toward zero instead of rounding, so 960.9 gives "960" and -1.5 gives "-1". The command line
// then receives a whole number without a decimal point.
std::string entero(double x) {
    return std::to_string(int64_t(std::trunc(x)));
}
// Fixes seconds at milliseconds for the command line: 3.2 becomes "3.200".
std::string tres(double x) {
    return Sprintf("%.3f", x);
}

// ---- handlers -----------------------------------------------------------------------

Result<Contenido> toolGuia(const Context& ctx, mcpServer& s, const mcpArgs& a) {
    // The author of the session decides the audience of the guide, and also what a call without
    // tema means.
    bool chat = s.autor == kAutorChat;
    const Json* tema = a.get("tema");
    // Without tema a local agent gets the CLAUDE.md of the work folder, read anew on each call so
    // that edits to it show at once. A chat session skips this branch and falls to completa below.
    if (!tema && !chat) {
        std::shared_ptr<App> app = TRY(s.newApp());
        auto text = readFile(pathJoin(app->WS.Root, "CLAUDE.md"));
        if (!text) return fail("no encontré CLAUDE.md en la carpeta de trabajo; abre Tolvane una vez para crearlo");
        return Contenido{mcpText(*text)};
    }
    std::string t = "completa";
    if (tema) {
        // A topic of another type is refused here, because get<std::string>() on a number or a
        // list would throw.
        if (!tema->is_string()) return fail("tema debe ser texto");
        t = tema->get<std::string>();
    }
    std::string text = TRY(guiaPorTema(t, chat ? Audiencia::Chat : Audiencia::Herramientas));
    return Contenido{mcpText(text)};
}

Result<Contenido> toolEstado(const Context& ctx, mcpServer& s, const mcpArgs&) {
    // The command's answer and the project list come from the same App, and both go out as one
    // JSON text under estado and proyectos.
    std::shared_ptr<App> app = TRY(s.newApp());
    Json estado = TRY(runCommand(ctx, *app, {"estado"}, {}));
    return Contenido{mcpText(jsonMap({{"estado", estado}, {"proyectos", toJson(app->Projects->List())}}))};
}

Result<Contenido> toolProyectoNuevo(const Context& ctx, mcpServer& s, const mcpArgs& a) {
    std::string nombre = TRY(a.need("nombre"));
    cliCall c{"proyecto", "nuevo"};
    c.opt("nombre", nombre);
    if (const Json* l = a.get("archivos"); l && l->is_array()) {
        // Entries that are not text or are blank are skipped without an error, and the rest keep
        // their order, which is the order of the clips. An archivos that is not a list adds no
        // files, and the project is still requested.
        for (const auto& e : *l) {
            if (e.is_string() && !trimSpace(e.get<std::string>()).empty()) c.word(e.get<std::string>());
        }
    }
    return s.textCLI(ctx, c);
}

Result<Contenido> toolDeshacer(const Context& ctx, mcpServer& s, const mcpArgs& a) {
    std::string id = TRY(a.need("id"));
    // Both directions share one command shape, so the flag changes just the second word.
    return s.textCLI(ctx, cliCall{"proyecto", a.flag("rehacer") ? "rehacer" : "deshacer", id});
}

Result<Contenido> toolFotograma(const Context& ctx, mcpServer& s, const mcpArgs& a) {
    std::string fuente = TRY(a.need("fuente"));
    cliCall c{"fotograma", fuente};
    // The width is cut to a whole number here. The default of 960 is also written in the tool's
    // description in buildTools, so the two have to change together.
    c.opt("t", a.str("t")).opt("ancho", entero(a.num("ancho", 960)));
    if (a.flag("original")) c.sw("original");
    // The wait goes along for a project source alone; the path of a file is sent without it.
    if (hasPrefix(fuente, "proyecto:")) c.opt("esperar", "30");
    Json v = TRY(s.cli(ctx, c));
    std::string archivo = v.is_object() && v.contains("archivo") && v["archivo"].is_string()
                              ? v["archivo"].get<std::string>()
                              : std::string();
    // TRY ends the whole call when the image cannot be loaded, so the command's text is not
    // returned without its picture.
    Json img = TRY(mcpImage(archivo));
    return Contenido{img, mcpText(v)};
}

// Up to 12 seconds from a number, a text or a list.
std::vector<double> numerosDe(const Json* v) {
    // A missing value gives an empty list, which toolFotogramas takes as a request for a range.
    std::vector<double> out;
    if (!v) return out;
    if (v->is_number()) {
        out.push_back(v->get<double>());
    } else if (v->is_string()) {
        std::string piece;
        // Closes the piece gathered so far. Runs of separators leave empty pieces and words leave
        // unparsable ones; both are dropped, so "[3.2, 17.5; 41]" gives 3.2, 17.5 and 41.
        auto flush = [&] {
            if (auto x = parseFloat(piece); x && !piece.empty()) out.push_back(*x);
            piece.clear();
        };
        for (char ch : v->get<std::string>()) {
            // In a plain text the comma separates numbers, so "3,2" is read as 3 and 2.
            if (ch == ' ' || ch == ',' || ch == ';' || ch == '[' || ch == ']' || ch == '\t' || ch == '\n') {
                flush();
            } else {
                piece += ch;
            }
        }
        flush();
    } else if (v->is_array()) {
        for (const auto& e : *v) {
            if (e.is_number()) {
                out.push_back(e.get<double>());
            } else if (e.is_string()) {
                // Inside a list each text is a single number, so here the comma is a decimal sign
                // and "3,2" is read as 3.2. Entries that do not parse are left out.
                if (auto x = parseFloat(replaceAll(trimSpace(e.get<std::string>()), ",", "."))) out.push_back(*x);
            }
        }
    }
    // The limit counts the numbers that were understood. Extra ones are dropped from the end;
    // order and repeats stay as given.
    if (out.size() > 12) out.resize(12);
    return out;
}

// Makes up a path with a random ending, so that two calls do not write their images into the same
// folder. It does not create that folder: fotogramasSueltos does so itself, while toolFotogramas
// hands the path to the command as salida.
Result<std::string> carpetaMCP(mcpServer& s) {
    std::shared_ptr<App> app = TRY(s.newApp());
    return pathJoin(app->WS.Hidden("tmp"), "mcp-" + randHex(4));
}

// Runs the fotograma command once per instant, in the order asked, and returns the images in that
// order followed by one text about all of them. A failure at one instant ends the call, and the
// images already made are not returned.
Result<Contenido> fotogramasSueltos(const Context& ctx, mcpServer& s, const std::string& fuente,
                                    const std::vector<double>& tiempos, int ancho, bool original) {
    std::string dir = TRY(carpetaMCP(s));
    TRY(mkdirAll(dir, 0755));
    Contenido out;
    Json archivos = Json::array();
    std::vector<std::string> avisos;
    for (size_t i = 0; i < tiempos.size(); i++) {
        // The number is padded to seven characters with two decimals, so 3.2 gives t_0003.20.jpg
        // and names sort by time. This is the path asked for; the command's answer may replace it
        // below.
        std::string file = pathJoin(dir, Sprintf("t_%07.2f.jpg", tiempos[i]));
        cliCall c{"fotograma", fuente};
        c.opt("t", tres(tiempos[i])).opt("ancho", std::to_string(ancho)).opt("salida", file);
        if (original) c.sw("original");
        // The wait is asked for with the first image alone; the later ones use the same project
        // and would repeat it.
        if (i == 0 && hasPrefix(fuente, "proyecto:")) c.opt("esperar", "30");
        Json v = TRY(s.cli(ctx, c));
        if (v.is_object()) {
            // The path that the command reports wins over the one requested, since the image is
            // loaded from it and it is also listed in archivos.
            if (v.contains("archivo") && v["archivo"].is_string() && !v["archivo"].get<std::string>().empty())
                file = v["archivo"].get<std::string>();
            if (v.contains("avisos") && v["avisos"].is_array()) {
                // Warnings are gathered over the whole loop, because each instant is a separate
                // run that may report the same one again.
                for (const auto& w : v["avisos"]) {
                    if (w.is_string()) avisos.push_back(w.get<std::string>());
                }
            }
        }
        out.push_back(TRY(mcpImage(file)));
        archivos.push_back(file);
    }
    // unique removes just neighbouring repeats, so the list has to be sorted first. A warning
    // given by all twelve images is then told once.
    std::sort(avisos.begin(), avisos.end());
    avisos.erase(std::unique(avisos.begin(), avisos.end()), avisos.end());
    std::vector<std::pair<std::string, Json>> m{
        {"tiempos", toJson(tiempos)}, {"archivos", std::move(archivos)}, {"carpeta", dir}};
    // The key appears only when there is something to warn about.
    if (!avisos.empty()) m.emplace_back("avisos", toJson(avisos));
    out.push_back(mcpText(jsonMap(std::move(m))));
    return out;
}

// Works in two ways. Loose instants go to fotogramasSueltos, one command per image; a range goes
// to a single fotogramas command that writes into a folder, which is then read back. Usable
// numbers in tiempos take precedence, and desde, hasta and cada are then not looked at.
Result<Contenido> toolFotogramas(const Context& ctx, mcpServer& s, const mcpArgs& a) {
    std::string fuente = TRY(a.need("fuente"));
    auto tiempos = numerosDe(a.get("tiempos"));
    if (!tiempos.empty())
        return fotogramasSueltos(ctx, s, fuente, tiempos, int(a.num("ancho", 480)), a.flag("original"));
    // Also reached when tiempos was given but held no usable number. Both ends are tested as text
    // because 0 is a valid second and could not be told apart from a missing value by a plain zero
    // test.
    if (a.str("desde").empty() || a.str("hasta").empty()) return fail("faltan «desde» y «hasta», o «tiempos»");
    double from = a.num("desde", -1), to = a.num("hasta", -1), step = a.num("cada", 1);
    // Written as a negation so that NaN falls back to 1 as well as zero and negative steps; the
    // division below needs a positive step.
    if (!(step > 0)) step = 1;
    // A range holds one image more than it has gaps. From 0 to 60 with a step of 1 that makes 61,
    // so the step is widened to 60/11, about 5.455: eleven gaps hold at most twelve images. From 0
    // to 5 the count is 6 and the step stays.
    if (std::floor((to - from) / step) + 1 > 12) step = (to - from) / 11;
    std::string dir = TRY(carpetaMCP(s));
    cliCall c{"fotogramas", fuente};
    // The step goes out after the limit was applied, so the command sees the widened value and not
    // the one the agent asked for.
    c.opt("desde", tres(from)).opt("hasta", tres(to)).opt("cada", tres(step));
    c.opt("ancho", entero(a.num("ancho", 480))).opt("salida", dir);
    if (a.flag("original")) c.sw("original");
    if (hasPrefix(fuente, "proyecto:")) c.opt("esperar", "30");
    Json v = TRY(s.cli(ctx, c));
    std::vector<std::string> names;
    std::error_code ec;
    // With ec, a folder that cannot be opened gives an empty loop instead of an exception, and the
    // reply then holds just the command's text.
    for (const auto& e : std::filesystem::directory_iterator(dir, ec)) {
        std::string n = e.path().filename().string();
        if (hasSuffix(n, ".jpg")) names.push_back(n);
    }
    // A folder is listed in no promised order, so the names are sorted to give the images a fixed
    // one.
    std::sort(names.begin(), names.end());
    Contenido out;
    for (const auto& n : names) {
        // An image that cannot be loaded is left out and the others are still returned, unlike in
        // fotogramasSueltos, where it ends the call.
        if (auto img = mcpImage(pathJoin(dir, n))) out.push_back(std::move(*img));
    }
    out.push_back(mcpText(v));
    return out;
}

// What an agent reads of its layers: the pending ones with what each waits
// for, the failed ones with their error.
struct estadoCapas {
    // One status per layer, in project order. toolCapas shows it when detalle is set; a layer that
    // is ready appears here and in neither of the lists below.
    std::vector<LayerStatus> all;
    // A layer is in at most one of the two, which toolCapas relies on when it subtracts both from
    // the total.
    Json pendientes = Json::array(), conError = Json::array();
};

// Looks at each layer once and sorts it by the first reason that applies: its own error, an error
// of the person analysis, that analysis still running, the audio still being measured, or its
// frames still to be drawn. The order matters, because a layer that still waits for its analysis
// should name that cause and not the drawing.
estadoCapas leerCapas(const Projects& ps, const Project& p) {
    estadoCapas e;
    for (const auto& l : p.layers) {
        LayerStatus st = statusConPersona(ps, p, l);
        Json entry = jsonMap({{"id", l.id}, {"nombre", l.name}, {"desde", l.start}, {"hasta", l.end}});
        std::string espera;
        if (!st.error.empty()) {
            entry["error"] = st.error;
        } else if (st.persona && !st.persona->error.empty()) {
            // The prefix tells the agent that the analysis failed and not the layer's own drawing.
            entry["error"] = "análisis de la persona: " + st.persona->error;
        } else if (st.persona && !st.persona->ready) {
            // The hook is optional. Without it, or with a mode other than persona and objeto, the
            // layer is described as looking for the face.
            std::string modo = ps.hooks.modoAnalisis ? ps.hooks.modoAnalisis(l) : "";
            // A wave with an error is not waited for; such a layer goes on to the ready test
            // below.
            espera = modo == "persona" ? "analizar a la persona" : modo == "objeto" ? "seguir el objeto" : "buscar la cara";
        } else if (st.onda && !st.onda->lista && st.onda->error.empty()) {
            espera = "medir el audio";
        } else if (!st.ready) {
            espera = "dibujar sus fotogramas";
        }
        // The presence of the error key decides, and espera stays empty in that case. A layer with
        // neither is ready and gets no entry.
        if (entry.contains("error")) {
            e.conError.push_back(std::move(entry));
        } else if (!espera.empty()) {
            entry["espera"] = espera;
            e.pendientes.push_back(std::move(entry));
        }
        // Moved last, since st is read by the tests above.
        e.all.push_back(std::move(st));
    }
    return e;
}

// Reads the layers and, while some are pending, reads them again every 0.7 seconds until none is
// left, the time is up or the call is cancelled. It prepares nothing itself, and running out of
// time is not an error: the reply then lists what is still missing.
Result<Contenido> toolCapas(const Context& ctx, mcpServer& s, const mcpArgs& a) {
    std::string id = TRY(a.need("proyecto"));
    std::shared_ptr<App> app = TRY(s.newApp());
    Project p = TRY(app->Projects->Load(id));
    estadoCapas e = leerCapas(*app->Projects, p);
    // Held between 0 and the server's own limit. With 0 the layers are read once and the loop
    // below does not wait.
    double espera = std::clamp(a.num("esperar", 30), 0.0, s.esperaMaxima);
    Time deadline = Time::now().add(espera);
    // Only pending layers keep the loop going; one that has failed will not become ready by
    // waiting. The sleep comes last in the condition, so nothing is slept once the time is up, and
    // a false from it ends the loop.
    while (!e.pendientes.empty() && Time::now().before(deadline) && ctx.sleep(0.7)) {
        // The project is loaded again because its layers may change during the wait. If a load
        // fails, the last good copy stays in use and the statuses are still read anew.
        if (auto again = app->Projects->Load(id)) p = std::move(*again);
        e = leerCapas(*app->Projects, p);
    }
    // Counted on the same copy of the project that e was read from, so the subtraction cannot go
    // below zero. With 8 layers, 2 pending and 1 failed, listas is 5.
    size_t total = p.layers.size();
    std::vector<std::pair<std::string, Json>> m{{"total", total},
                                                {"listas", total - e.pendientes.size() - e.conError.size()},
                                                {"pendientes", e.pendientes},
                                                {"con_error", e.conError}};
    if (!e.pendientes.empty())
        m.emplace_back("nota", "Faltan capas por preparar. Si pasan varios minutos sin avanzar, la ventana de Tolvane "
                               "puede estar cerrada (las prepara ella) o analizando a la persona en un tramo largo.");
    // The full list is long, so it is added on request alone.
    if (a.flag("detalle")) m.emplace_back("capas", toJson(e.all));
    return Contenido{mcpText(jsonMap(std::move(m)))};
}

Result<Contenido> toolMedios(const Context& ctx, mcpServer& s, const mcpArgs& a) {
    // An absent carpeta goes out as an empty word, the form that the tool's description gives for
    // all folders.
    return s.textCLI(ctx, cliCall{"medios", a.str("carpeta")});
}

Result<Contenido> toolInfo(const Context& ctx, mcpServer& s, const mcpArgs& a) {
    std::string f = TRY(a.need("archivo"));
    return s.textCLI(ctx, cliCall{"info", f});
}

Result<Contenido> toolEscenas(const Context& ctx, mcpServer& s, const mcpArgs& a) {
    std::string f = TRY(a.need("fuente"));
    cliCall c{"escenas", f};
    optFlags(c, a, {"umbral"});
    return s.textCLI(ctx, c);
}

Result<Contenido> toolEstilos(const Context& ctx, mcpServer& s, const mcpArgs& a) {
    std::string accion = a.str("accion");
    // These two need a style, and a call without estilo fails here before any command runs. An
    // empty accion, lista or an unknown word lists the styles.
    if (accion == "ver" || accion == "revisar") {
        std::string slug = TRY(a.need("estilo"));
        return s.textCLI(ctx, cliCall{"estilo", accion, slug});
    }
    return s.textCLI(ctx, cliCall{"estilos"});
}

Result<Contenido> toolFuentes(const Context& ctx, mcpServer& s, const mcpArgs& a) {
    cliCall c{"fuentes"};
    // The user's own fonts are listed whole: with mias set, texto, categoria and desde are not
    // passed on.
    if (a.flag("mias")) return s.textCLI(ctx, c.sw("mias"));
    if (!a.str("texto").empty()) c.word(a.str("texto"));
    optFlags(c, a, {"categoria", "desde"});
    return s.textCLI(ctx, c);
}

Result<Contenido> toolFuenteEnEstilo(const Context& ctx, mcpServer& s, const mcpArgs& a) {
    std::string estilo = TRY(a.need("estilo"));
    std::string rol = TRY(a.need("rol"));
    std::string familia = TRY(a.need("familia"));
    // Style, role and family are positional words, so their order is part of the command; peso and
    // mia follow as options.
    cliCall c{"estilo", "fuente", estilo, rol, familia};
    optFlags(c, a, {"peso"});
    if (a.flag("mia")) c.sw("mia");
    return s.textCLI(ctx, c);
}

// Turns one tool into three command shapes: lista has its own command, varios sends a whole list
// as JSON text, and the other actions share one command with options. An accion that is not known
// here goes on as the command's word, so that the command decides about it.
Result<Contenido> toolComponente(const Context& ctx, mcpServer& s, const mcpArgs& a) {
    std::string id = TRY(a.need("proyecto"));
    std::string accion = a.str("accion");
    if (accion == "lista") return s.textCLI(ctx, cliCall{"componentes", id});
    if (accion == "varios") {
        const Json* ef = a.get("efectos");
        // A missing list, or one that cannot be encoded, is sent as the text null, so the json
        // option is present in each case and the command judges its content.
        auto text = encodeJson(ef ? *ef : Json(nullptr));
        cliCall c{"componente", "varios", id};
        c.opt("json", text ? *text : "null");
        return s.textCLI(ctx, c);
    }
    cliCall c{"componente", accion, id};
    // Copied whatever the action is: a layer given to nuevo also reaches the command.
    optFlags(c, a, {"tipo", "estilo", "desde", "hasta", "capa", "pista", "plano"});
    // An explicit null counts as no textos at all.
    if (const Json* t = a.get("textos"); t && !t->is_null()) {
        // A text goes through as it is, because encoding it would wrap it in a second pair of
        // quotes. Objects and other values are turned into JSON text.
        if (t->is_string()) {
            c.opt("textos", t->get<std::string>());
        } else {
            auto text = encodeJson(*t);
            c.opt("textos", text ? *text : "null");
        }
    }
    return s.textCLI(ctx, c);
}

Result<Contenido> toolNarrar(const Context& ctx, mcpServer& s, const mcpArgs& a) {
    std::string texto = TRY(a.need("texto"));
    std::shared_ptr<App> app = TRY(s.newApp());
    // Speaks to the narrator directly instead of through a command, under the context of the call.
    // The optional texts may be empty here, and the reply describes the narration that was made.
    Narracion n = TRY(NarrateVoz(app->Narrador, ctx, texto, a.str("nombre"), a.str("voz"), a.str("velocidad")));
    return Contenido{mcpText(narracionJSON(n))};
}

Result<Contenido> toolExtraerAudio(const Context& ctx, mcpServer& s, const mcpArgs& a) {
    std::string v = TRY(a.need("video"));
    cliCall c{"extraer-audio", v};
    optFlags(c, a, {"formato"});
    return s.textCLI(ctx, c);
}

Result<Contenido> toolMejorarVoz(const Context& ctx, mcpServer& s, const mcpArgs& a) {
    std::string f = TRY(a.need("audio"));
    return s.textCLI(ctx, cliCall{"mejorar-voz", f});
}

// Checks everything that can fail early, then starts a background job and waits for it for a
// while. Bad options are refused before the App is opened, and an unknown project before the job
// starts, so such mistakes come back as plain errors and leave no failed job behind.
Result<Contenido> toolExportar(const Context&, mcpServer& s, const mcpArgs& a) {
    std::string id = TRY(a.need("id"));
    cliCall c{"exportar", id};
    optFlags(c, a, {"nota", "formato", "calidad", "tamano", "alto", "volumen"});
    // The tool's arguments are first put in console form, so both entries read the export options
    // through the same parser.
    ExportOpts eo = TRY(cliExportOpts(c.words, c.opts));
    // The renderer's own check, so that a bad option starts no job.
    ExportOpts check = eo;
    // Run on the copy, so that Render receives eo as it was parsed.
    TRY(check.Norm());
    std::shared_ptr<App> app = TRY(s.newApp());
    Project p = TRY(app->Projects->Load(id));
    std::string nota = a.str("nota");
    // The job can outlive this call, so it holds app and the texts by value; s is held by
    // reference and must outlive its jobs. The work runs under the job's own context jctx, not
    // that of the call.
    auto job = s.startJob("exportar", "Exportar «" + p.name + "»",
                          [&s, app, id, nota, eo](const Context& jctx, mcpJob& j) -> Result<Json> {
                              std::string rel = TRY(app->Renderer->Render(jctx, id, nota, autorDe(jctx), eo,
                                                                          [&s, &j](double x) { s.setProgress(j, x); }));
                              std::vector<std::pair<std::string, Json>> m{{"archivo", rel}};
                              // Duration and size are extras: if one of these steps fails, its key
                              // is missing and the export still counts as done.
                              if (auto abs = app->WS.Abs(rel)) {
                                  if (auto info = app->Library->Info(jctx, *abs))
                                      m.emplace_back("duracion", roundMs(info->duration));
                                  // The whole-number division comes first and cuts the size to
                                  // hundredths of a megabyte: 12,345,678 bytes give 1234 and then
                                  // 12.34.
                                  if (auto st = statFile(*abs)) m.emplace_back("mb", double(st->size / 10000) / 100);
                              }
                              return jsonMap(std::move(m));
                          });
    // Ends this call's wait, not the export: a job that is still running can be asked about later
    // with trabajo.
    return s.waitJob(job, a.num("esperar", 45));
}

// Needs both the whisper program and its model before it starts a job. The job itself runs the
// console command while a second thread carries that command's progress over to the job the agent
// sees.
Result<Contenido> toolSubtitulos(const Context&, mcpServer& s, const mcpArgs& a) {
    std::string id = TRY(a.need("proyecto"));
    std::shared_ptr<App> app = TRY(s.newApp());
    if (WhisperBin().empty() || WhisperModel().empty())
        return fail("falta whisper.cpp: el usuario lo instala en Brenk, en Tu equipo > Subtítulos automáticos");
    cliCall c{"subtitulos", id};
    optFlags(c, a, {"fuente", "idioma", "pista"});
    // Highlighting stays on unless the agent plainly said no: a number, a
    // list or an object says nothing.
    if (const Json* r = a.get("resaltar")) {
        // A boolean is taken as it stands. A text counts as no when flag does not read it as true,
        // and values of other types leave highlighting on.
        bool no = r->is_boolean() ? !r->get<bool>()
                                  : r->is_string() && !a.flag("resaltar");
        // Only the refusal has a switch, as the command highlights when nothing is said.
        if (no) c.sw("sin-resaltar");
    }
    // Everything that the job needs after this call returns is captured by value, the server
    // excepted, which has to outlive it.
    auto job = s.startJob("subtitulos", "Subtítulos de " + id, [&s, app, id, c](const Context& jctx, mcpJob& j) {
        // The subtitle job's progress, read once a second while the words
        // run. Only this run's job counts: until it starts, the project's
        // list still holds the last run's, finished at 1.
        auto [wctx, stop] = withCancel(Context::background());
        // Taken before the command starts, so the job that it creates cannot carry an earlier
        // start time than this.
        Time desde = Time::now();
        // The watcher has its own context, so that it ends when the command returns for whatever
        // reason. It holds j by reference, which is valid because the thread is joined before the
        // job's function returns.
        std::thread watcher([&s, &j, app, id, wctx, desde] {
            // Reads the list at least once, then again after each full second. When stop() is
            // called the sleep returns false and the loop ends.
            do {
                for (const auto& sj : app->Subtitles->List()) {
                    // All three tests are needed: another project's job, a finished one and a run
                    // from before this call would each report a progress that is not this job's.
                    if (sj.project == id && sj.status == "running" && !sj.started.before(desde))
                        s.setProgress(j, sj.progress);
                }
            } while (wctx.sleep(1));
        });
        // The result is kept and not unwrapped with TRY: an early return would skip the join, and
        // destroying a thread that is still joinable ends the whole process.
        auto r = runCommand(jctx, *app, c.words, c.opts);
        // Must come before the join, which would otherwise wait for a loop that has no other end.
        stop();
        watcher.join();
        return r;
    });
    return s.waitJob(job, a.num("esperar", 45));
}

Result<Contenido> toolTextosDinamicos(const Context& ctx, mcpServer& s, const mcpArgs& a) {
    std::string id = TRY(a.need("proyecto"));
    cliCall c{"dinamicos", id};
    optFlags(c, a, {"modo", "entrega", "entrada", "intensidad", "brillo"});
    // The one option whose name differs between the tool (por_grupo) and the command (por-grupo),
    // so it is copied by hand.
    if (!a.str("por_grupo").empty()) c.opt("por-grupo", a.str("por_grupo"));
    // For these three an empty text is an order to clear the stored value, while an absent one
    // leaves it alone. That is why has() is asked and not whether the text is empty.
    for (const char* k : {"impactos", "sin", "arriba"}) {
        if (a.has(k)) c.opt(k, a.str(k));
    }
    return s.textCLI(ctx, c);
}

// With an id it waits for that job and returns its state; without one it lists the jobs of this
// server.
Result<Contenido> toolTrabajo(const Context&, mcpServer& s, const mcpArgs& a) {
    std::string id = a.str("id");
    if (!id.empty()) {
        std::shared_ptr<mcpJob> job;
        {
            // The lock covers the search alone. The shared pointer keeps the job alive afterwards,
            // and waiting with the lock held would block every other user of the job table.
            std::lock_guard lk(s.mu);
            auto it = s.jobs.find(id);
            if (it != s.jobs.end()) job = it->second;
        }
        // Jobs live in the memory of this server, so an id from an earlier run is not found.
        if (!job) return fail(Errorf("no hay un trabajo %s (los trabajos se pierden si se reinicia Claude)", id));
        return s.waitJob(job, a.num("esperar", 20));
    }
    std::vector<std::pair<Time, Json>> list;
    {
        // Each job is copied to JSON under the lock, and the sorting and the encoding happen after
        // it is released.
        std::lock_guard lk(s.mu);
        for (const auto& [k, j] : s.jobs) {
            list.emplace_back(j->Started, jsonMap({{"trabajo", j->ID},
                                                   {"tipo", j->Kind},
                                                   {"titulo", j->Title},
                                                   {"estado", j->Status},
                                                   {"avance", j->Progress}}));
        }
    }
    // Newest first. The start time is kept beside the JSON just for this, and jobs with the same
    // start stay in the order of the table.
    std::stable_sort(list.begin(), list.end(), [](const auto& x, const auto& y) { return x.first.after(y.first); });
    Json out = Json::array();
    for (auto& [t, e] : list) out.push_back(std::move(e));
    return Contenido{mcpText(out)};
}

Result<Contenido> toolTrabajoCancelar(const Context&, mcpServer& s, const mcpArgs& a) {
    std::string id = TRY(a.need("id"));
    std::shared_ptr<mcpJob> job;
    {
        // Held for the search alone, as in toolTrabajo; cancelling and waiting happen after the
        // release.
        std::lock_guard lk(s.mu);
        auto it = s.jobs.find(id);
        if (it != s.jobs.end()) job = it->second;
    }
    if (!job) return fail(Errorf("no hay un trabajo %s", id));
    // This asks the job to stop. The short wait that follows gives it time to wind down, so that
    // the reply can show its final state; one that takes longer may still be reported as running.
    job->cancel();
    return s.waitJob(job, 10);
}

// ---- long descriptions ------------------------------------------------------------------

constexpr const char* kDescComponente =
    "Pone con estilo, como capa animada del proyecto, un título, un tercio inferior (nombre y cargo), una caja "
    "de texto, una llamada a la acción o una figura animada, y los efectos de video corto: palabra gigante, "
    "lista con casillas, sello, cuenta atrás, comentario que se publica, avisos, letrero de neón, barra de "
    "progreso, tabla de niveles, gráfica, trazo a mano (flecha, círculo, subrayado, garabatos), selección que "
    "se agranda, tarjetas que flotan alrededor de la cabeza, lluvia de teclas, mira que se fija en la cara y la "
    "sigue, onda de la voz (con el audio real: silencios cortados o corriendo como una grabadora), galería del "
    "material del usuario (imágenes, videos o textos en pila, fila, órbita, abanico, muro, carrusel, corte o "
    "fichas), resalte (selecciona a la persona o algo del cuadro, con un destello corto), portada (quien habla "
    "queda en la tapa de una revista) y línea de edición (cabezal, onda real y cortes con la voz); y, detrás de "
    "la persona, foco, sala, túnel y desenfoque. Todo efecto acepta textos.color (#rrggbb) en vez del acento del "
    "estilo. El tipo se entiende también en palabras («palabra gigante», «línea de tiempo», «revista»). Todos "
    "se dibujan con un estilo como capa animada; palabra, letrero y lluvia pueden ir detrás de la persona con "
    "plano «detras» (Tolvane recorta a la persona en cada cuadro). «nuevo» pone uno (tipo y textos; sin estilo, "
    "el del proyecto); «varios» pone una lista en «efectos» (se prueban todos antes de poner el primero); "
    "«textos» cambia los de una capa; «actualizar» pone la versión nueva del estilo o lo cambia por otro; "
    "«lista» dice los que hay. {palabra} en un texto resalta esa palabra. Un efecto sigue la voz cuando «desde» "
    "es el segundo en que se dice la palabra (sale de las palabras de los subtítulos en proyecto_ver) y "
    "textos.tiempos lleva los segundos de cada paso contados desde «desde».";

// Goes into the schema as the description of the textos object, which lists no fields of its own,
// so this text is where the agent learns their names. The pieces are joined into one string: each
// must keep its closing space, or two words run together.
constexpr const char* kDescTextos =
    "Textos del componente según su tipo (las listas van una por línea; tiempos son segundos desde el inicio "
    "de la capa). titulo: titulo, antetitulo, subtitulo. tercio: nombre, cargo. caja: texto, etiqueta. cta: "
    "texto, detalle, despues (el texto tras pulsar, como Siguiendo), tiempos. dato: numero, etiqueta. palabra: "
    "palabra, detalle, variante (golpe, tachar, a-mano, llama, recorte, confeti), tiempos. lista: elementos, "
    "titulo, variante (casillas, interruptores, recibo, pildoras), tiempos. sello: texto. cuenta: numero (1 a "
    "10), final, tiempos. comentario: texto, autor, tiempos. avisos: mensajes, de, tiempos. letrero: texto, "
    "variante (neon, puntos). progreso: texto, porcentaje, variante (normal, falla), tiempos. niveles: "
    "elemento, niveles, nivel, tiempos. grafica: numero, etiqueta, serie (números separados por comas). trazo: "
    "variante (flecha, circulo, subrayado, garabatos alrededor de la cabeza), punto (x, y en % del cuadro), "
    "texto, tiempos. seleccion: texto, tiempos. tarjetas: tarjetas. lluvia: simbolos. onda: variante (recorte, "
    "vivo), texto, tiempos (cuando se cortan silencios). mira: variante (esquinas, reticula), texto, camara "
    "(quieta, o sigue: la cámara se acerca y sigue la cara), tiempos (cuando se fija). galeria: material (la "
    "ruta de una imagen o video de la carpeta de trabajo, o un texto; hasta 24), variante (pila, fila, orbita, "
    "abanico, muro, carrusel, corte, fichas), tamano (normal, grande, enorme), tiempos (cuando entra cada uno; "
    "en corte, cuando cambia). resalte: variante (persona, objeto), objeto (toques sobre el objeto en % del "
    "cuadro, con el segundo de la capa y dos puntos delante si hace falta, varios separados por punto y coma; "
    "un menos delante marca un toque que no es el objeto; Tolvane recorta el objeto y lo sigue) o zona (x, y, "
    "ancho, alto en %: un recuadro), texto, destello (brillo, o impacto: destello blanco, colores invertidos y "
    "destello), tiempos (cuando destella). portada: cabecera (un nombre del usuario, nunca el de una revista "
    "real), titulares (hasta 5), numero, variante (clasica, minima), tiempos. edicion: texto (el nombre de la "
    "toma), tiempos (cuando corta). foco: variante (foco, destellos). sala: variante (estudio, cuadricula, "
    "lisa). tunel: variante (anillos, pasillo). desenfoque: variante (suave, fuerte). Todo efecto lleva color "
    "(#rrggbb); todos menos la galería y los que siguen la cara o van detrás de la persona llevan posicion "
    "(arriba, centro, abajo, izquierda, derecha), igual que el título, el tercio, la caja, la llamada y la "
    "figura, que sin posicion van donde los pone el estilo.";

// Each entry is filled by position: name, title, description, read-only mark, parameters and
// handler. The order of the calls is the order in which mcpTools() lists them. A limit or default
// quoted in a text is not read from it; the handler holds its own copy, so both have to be
// changed.
std::vector<mcpTool> buildTools() {
    std::vector<mcpTool> t;
    // What the text says about a call without tema holds for local agents; toolGuia gives a chat
    // session completa instead.
    t.push_back(
        {"guia",
         "Guía de operaciones",
         "Empieza con completa. Luego puedes consultar por tema. Sin tema se entrega el manual local del taller.",
         true,
         {str("tema", "Usa completa al empezar y después el tema necesario.")},
         toolGuia});
    t.push_back(
        {"estado",
         "Estado de Brenk",
         "Versión, carpeta de trabajo, ffmpeg, keys configuradas, pedidos pendientes y la lista de proyectos de "
         "edición.",
         true,
         {},
         toolEstado});
    t.push_back(
        {"proyecto_ver",
         "Ver un proyecto",
         "Un proyecto de edición: clips con su start/end en la secuencia, audio, textos, zonas, capas, videos "
         "encima, pistas y marcadores. Entero es largo: pide solo lo que necesitas con «seccion» (una o varias, "
         "separadas por comas) y un tramo con «desde» y «hasta».",
         true,
         {str("id", "id del proyecto (p…)", true),
          str("seccion",
              "clips, audio, textos, efectos, capas, encima, marcadores, pistas o versiones; varias "
              "separadas por comas. Vacío = todas"),
          number("desde", "solo lo que suena o se ve desde este segundo de la secuencia"),
          number("hasta", "solo lo que suena o se ve hasta este segundo")},
         toolProyectoVer});
    // The empty item type of archivos becomes a list of strings in the schema.
    t.push_back(
        {"proyecto_nuevo",
         "Proyecto nuevo",
         "Crea un proyecto con archivos de la carpeta de trabajo como clips, en orden. El tamaño sale del primer "
         "clip; cámbialo con set_project.",
         false,
         {str("nombre", "nombre del proyecto", true),
          array("archivos", "rutas de videos o imágenes, relativas a la carpeta de trabajo", "")},
         toolProyectoNuevo});
    // Each item of ops is declared as a plain object, because its fields depend on the operation;
    // the agent finds them in the guide.
    t.push_back(
        {"proyecto_ops",
         "Editar un proyecto",
         "Aplica operaciones del editor en orden (todas o ninguna): add_clip, split, cut_range, set_clip (speed, "
         "rampa, reverse, look, zoom, escena), set_transition, freeze_frame, add_text, add_audio, set_track "
         "(duck), add_marker, add_overlay… Los campos están en «guia» con tema «operaciones». Devuelve solo lo "
         "que cambió: lo nuevo (con su id), lo cambiado y los ids de lo quitado; con completo=true, el proyecto "
         "entero.",
         false,
         {str("id", "id del proyecto", true),
          array("ops",
                "lista de operaciones, por ejemplo "
                "[{\"op\":\"set_transition\",\"id\":\"c1\",\"type\":\"fade\",\"duration\":1}]",
                "object", true),
          number("rev",
                 "Revisión de proyecto_ver. Si cambió, se detiene la edición para que vuelvas a leer el "
                 "tramo."),
          boolean("completo", "true para recibir el proyecto entero como queda")},
         toolProyectoOps});
    // One tool for both directions: without rehacer it undoes.
    t.push_back(
        {"proyecto_deshacer",
         "Deshacer o rehacer",
         "Deshace el último cambio del proyecto (o lo rehace con rehacer=true). Vale también para lo que hizo el "
         "usuario.",
         false,
         {str("id", "id del proyecto", true), boolean("rehacer", "true para rehacer en vez de deshacer")},
         toolDeshacer});
    t.push_back(
        {"fotograma",
         "Ver un fotograma",
         "Devuelve la imagen de un instante. Con fuente «proyecto:ID» sale como al exportar (textos, subtítulos, "
         "zonas, color, transiciones y videos encima); con original=true, el video sin nada encima. Con un "
         "archivo, el cuadro de ese archivo.",
         true,
         {str("fuente", "proyecto:ID o la ruta de un video o imagen", true),
          number("t", "segundo (de la secuencia si es un proyecto)", true),
          number("ancho", "ancho en píxeles (por defecto 960)"),
          boolean("original", "solo los clips, sin textos ni nada encima")},
         toolFotograma});
    // Only fuente is marked as required. Either desde with hasta or tiempos will do, a choice that
    // this parameter list does not express, so toolFotogramas checks it.
    t.push_back(
        {"fotogramas",
         "Ver varios fotogramas",
         "Imágenes de un tramo, una cada «cada» segundos, o de los segundos sueltos de «tiempos» (máximo 12). "
         "Útil para revisar un corte, una transición o un tramo con subtítulos.",
         true,
         {str("fuente", "proyecto:ID o la ruta de un video", true),
          number("desde", "segundo inicial (o usa «tiempos»)"), number("hasta", "segundo final"),
          number("cada", "segundos entre imágenes (por defecto 1)"),
          array("tiempos",
                "en vez de un tramo, los segundos sueltos que quieres ver (máximo 12), por ejemplo [3.2, 17.5, 41]",
                "number"),
          number("ancho", "ancho en píxeles (por defecto 480)"),
          boolean("original", "solo los clips, sin nada encima")},
         toolFotogramas});
    // Marked read-only although it may take a while: it waits and looks, and changes nothing in
    // the project. The limit in force is the server's esperaMaxima, applied in toolCapas.
    t.push_back(
        {"capas",
         "Estado de las capas",
         "Dice si las capas animadas y los componentes de un proyecto ya están listos para verse en fotogramas y "
         "exportar, y espera hasta «esperar» segundos a que lo estén. Úsala después de crear o cambiar un "
         "componente, en vez de pedir fotogramas para ver si ya salió. Tolvane las prepara mientras su ventana "
         "está abierta.",
         true,
         {str("proyecto", "id del proyecto", true),
          number("esperar", "segundos a esperar si falta alguna (0–50, por defecto 30)"),
          boolean("detalle", "true para la lista completa, capa por capa")},
         toolCapas});
    t.push_back({"medios",
                 "Archivos de la biblioteca",
                 "Lista los archivos de una carpeta de la biblioteca (o de todas): generados, editados, importados, "
                 "audios, imagenes, grabaciones.",
                 true,
                 {str("carpeta", "generados, editados, importados, audios, imagenes o grabaciones; vacío = todas")},
                 toolMedios});
    t.push_back({"info",
                 "Datos de un archivo",
                 "Duración, tamaño, cuadros por segundo y si tiene sonido.",
                 true,
                 {str("archivo", "ruta relativa a la carpeta de trabajo", true)},
                 toolInfo});
    t.push_back({"escenas",
                 "Cortes y cambios de plano",
                 "Los cortes entre clips y los cambios de plano, en segundos. Para poner un efecto, un texto o un "
                 "marcador en el momento justo.",
                 true,
                 {str("fuente", "proyecto:ID o la ruta de un video", true),
                  number("umbral", "sensibilidad de 0,1 a 0,9 (por defecto 0,3)")},
                 toolEscenas});
    // accion is optional even though it has a fixed list; leaving it out has the same effect as
    // lista.
    t.push_back({"estilos",
                 "Estilos visuales",
                 "Los estilos de los componentes y subtítulos (los de Brenk y los del usuario). accion «lista» (por "
                 "defecto), «ver» (estilo.json y GUIA.md de uno) o «revisar» (errores y avisos de legibilidad).",
                 true,
                 {str("accion", "lista, ver o revisar", false, {"lista", "ver", "revisar"}),
                  str("estilo", "slug del estilo (para ver o revisar), por ejemplo memphis")},
                 toolEstilos});
    // mias stands apart from the other parameters, which toolFuentes ignores when it is set.
    t.push_back(
        {"fuentes",
         "Catálogo de tipografías",
         "Busca entre unas 1.900 tipografías libres de Google Fonts (versión fija): por nombre o autor, y por "
         "categoría (sans, serif, grande, mano, mono). Sirve para armar un estilo o para encontrar la fuente de "
         "una marca. Para ponerla en un estilo usa la herramienta fuente_en_estilo.",
         true,
         {str("texto", "nombre o autor, por ejemplo Montserrat (vacío = todas)"),
          str("categoria", "sans, serif, grande (de cartel), mano o mono", false,
              {"sans", "serif", "grande", "mano", "mono"}),
          number("desde", "para pedir la página siguiente"),
          boolean("mias",
                  "true: lista las fuentes de licencia propia del usuario (su marca, compradas), en la "
                  "carpeta Fuentes")},
         toolFuentes});
    // The meaning of familia depends on mia: a family name of the catalogue without it, a file of
    // the user's folder with it.
    t.push_back(
        {"fuente_en_estilo",
         "Poner una tipografía en un estilo",
         "Baja una tipografía del catálogo (se verifica su huella), la guarda con su licencia en un estilo del "
         "usuario y la pone en un rol: titulo, texto, etiqueta, dato, grande (palabra gigante, sello, letrero), "
         "mano (trazos, palabra escrita) o mono (porcentajes, teclas). Los estilos de Brenk no se cambian: "
         "primero crea una copia.",
         false,
         {str("estilo", "slug de un estilo del usuario", true), str("rol", "rol de letra", true),
          str("familia",
              "nombre exacto de la familia del catálogo, por ejemplo Montserrat; con mia, el archivo "
              "de la carpeta Fuentes",
              true),
          number("peso", "peso, por ejemplo 400 u 800 (si no lo trae, se usa el más cercano)"),
          boolean("mia", "true: es una fuente de licencia propia de la carpeta Fuentes, no del catálogo")},
         toolFuenteEnEstilo});
    // Just accion and proyecto are required, since the rest depends on the action: capa belongs to
    // textos and actualizar, efectos to varios. The kinds of component are explained in the two
    // long texts above and not under tipo.
    t.push_back(
        {"componente",
         "Componentes y efectos con estilo",
         kDescComponente,
         false,
         {str("accion", "nuevo, varios, textos, actualizar o lista", true,
              {"nuevo", "varios", "textos", "actualizar", "lista"}),
          str("proyecto", "id del proyecto", true), str("tipo", ""), object("textos", kDescTextos),
          array("efectos", "varios: [{tipo, textos, desde, hasta, plano, estilo}, …] (hasta 12)", "object"),
          str("estilo", "slug del estilo (opcional)"), number("desde", "segundo de la secuencia donde empieza (nuevo)"),
          number("hasta", "segundo donde termina (nuevo; por defecto 4 s después)"),
          str("capa", "id de la capa (textos, actualizar)"), str("pista", "pista de animaciones (opcional)"),
          str("plano",
              "nuevo: «detras» pone palabra, letrero, lluvia o galeria detrás de la persona («encima» saca de "
              "ahí la pila, el muro y el corte de la galería); foco, sala, tunel y desenfoque van detrás siempre",
              false, {"encima", "detras"})},
         toolComponente});
    // CatalogoChat replaces this tool's description with kNarrar, so a change to the main text
    // here does not reach the chat connector's list. The parameter texts are shared by both.
    t.push_back(
        {"narrar",
         "Narración con voz sintética",
         "Convierte un texto en voz y guarda un .wav en Audios. Sin «voz» usa la voz propia que el usuario eligió "
         "para Claude en Biblioteca › Narrar con voz (Chatterbox, en su equipo, o Voicebox si está abierto); si "
         "no, la sintética es-VE-SebastianNeural (edge-tts), y la respuesta lo avisa. La respuesta dice qué voz "
         "se usó. «Claude» se pronuncia bien con la sintética (Brenk lo dice «Clod»). Después ponlo en la pista "
         "Voz con add_audio.",
         false,
         {str("texto", "lo que se dice", true),
          str("nombre", "nombre del archivo, sin extensión (por defecto «Narración»)"),
          str("voz",
              "voz de edge-tts (es-VE-SebastianNeural, es-MX-DaliaNeural, es-CO-GonzaloNeural…); "
              "«chatterbox:<voz>» para una voz propia guardada en Voces (agrega «:en» o «:pt» para narrar "
              "en otro idioma); «voicebox» o «voicebox:<perfil>» para una voz de Voicebox. Pedida a "
              "propósito, una voz propia que no se pueda usar falla en vez de cambiar de voz"),
          str("velocidad", "por ejemplo -8% o +5% (por defecto +0%)")},
         toolNarrar});
    t.push_back({"extraer_audio",
                 "Extraer el audio de un video",
                 "Guarda el sonido de un video en Audios.",
                 false,
                 {str("video", "ruta del video", true), str("formato", "mp3, m4a o wav", false, {"mp3", "m4a", "wav"})},
                 toolExtraerAudio});
    t.push_back({"mejorar_voz",
                 "Mejorar una voz grabada",
                 "Corta graves, baja el ruido, comprime y deja la voz a −16 LUFS; escribe «(mejorada).wav» al lado.",
                 false,
                 {str("audio", "ruta del audio", true)},
                 toolMejorarVoz});
    // All but id may be left out. The closed lists tell the client which words are valid, and
    // toolExportar still checks the options itself before it starts a job.
    t.push_back(
        {"exportar",
         "Exportar un proyecto",
         "Renderiza el proyecto a Editados/<nombre>_vN (sigue en segundo plano). Espera hasta «esperar» segundos "
         "y, si no terminó, devuelve el trabajo para consultarlo con «trabajo».",
         false,
         {str("id", "id del proyecto", true), str("nota", "qué cambió en esta versión"),
          str("formato", "mp4 (por defecto), hevc, webm, prores, mp3 o wav", false,
              {"mp4", "hevc", "webm", "prores", "mp3", "wav"}),
          str("calidad", "max, alta, media o liviana", false, {"max", "alta", "media", "liviana"}),
          number("tamano", "megabytes exactos (dos pasadas)"), number("alto", "lado corto en píxeles: 1080, 720, 480…"),
          str("volumen", "redes (−14 LUFS) o voz (−16 LUFS)", false, {"redes", "voz"}),
          number("esperar", "segundos a esperar el resultado (0–50, por defecto 45)")},
         toolExportar});
    // resaltar is on unless refused, the reverse of the other booleans here, which is why
    // toolSubtitulos reads it in its own way instead of with flag alone.
    t.push_back(
        {"subtitulos",
         "Subtítulos automáticos",
         "Escucha la voz del proyecto con whisper.cpp (en el PC, sin costo) y llena la pista «Subtítulos» con la "
         "palabra resaltada. Reemplaza lo que hubiera en esa pista. Sigue en segundo plano como «exportar».",
         false,
         {str("proyecto", "id del proyecto", true),
          str("fuente", "mezcla (todo lo que suena, por defecto) o una pista: A3, Voz…"),
          str("idioma", "es (por defecto), en, pt, fr, it, de o auto"),
          boolean("resaltar", "resaltar la palabra que suena (por defecto true)"),
          str("pista", "pista de textos (por defecto «Subtítulos»)"),
          number("esperar", "segundos a esperar el resultado (0–50, por defecto 45)")},
         toolSubtitulos});
    // Options left out keep their stored value. For impactos, sin and arriba an empty text clears
    // it, a difference that toolTextosDinamicos keeps by passing them on even when they are empty.
    t.push_back(
        {"textos_dinamicos",
         "Textos dinámicos",
         "Pasa los subtítulos del proyecto a textos dinámicos (o de vuelta a los clásicos): grupos de pocas "
         "palabras con una palabra de impacto grande, que se turnan entre líneas que se acumulan, abajo delante "
         "del cuerpo, sobre un arco, en un anillo que gira alrededor de la cabeza o el pecho, detrás de la cabeza "
         "(la persona tapa la palabra), al lado de la cara y título apilado, sin tapar nunca la cara; entran "
         "cuando se dicen (latigazo con desenfoque, giro o letra por letra). Hacen falta subtítulos (usa "
         "«subtitulos» antes). Los clásicos quedan guardados y ocultos. Las opciones vacías se quedan como "
         "estaban.",
         false,
         {str("proyecto", "id del proyecto", true),
          str("modo", "dinamicos (por defecto) o clasicos", false, {"dinamicos", "clasicos"}),
          str("entrega",
              "variada (se turnan, por defecto), cascada (líneas que se acumulan), abajo, arco, "
              "anillo, detras, cara o apilado"),
          str("entrada",
              "cómo entran: mixta (por defecto: cada forma con la suya), latigazo (de lado, con desenfoque), voz "
              "(letra por letra), curva, rebote o escala",
              false, {"mixta", "latigazo", "voz", "curva", "rebote", "escala"}),
          str("brillo", "brillo neón en la palabra de impacto: auto (por defecto), si o no", false,
              {"auto", "si", "no"}),
          str("intensidad", "sobria, media (por defecto) o intensa", false, {"sobria", "media", "intensa"}),
          str("por_grupo", "palabras por grupo: 1 a 4 (por defecto 3)"),
          str("impactos",
              "palabras de impacto elegidas a mano, separadas por «|» (las demás las elige Tolvane); "
              "vacío las borra"),
          str("sin",
              "formas que no se usan cuando se turnan: apilado (el título con la placa de color detrás de "
              "la palabra), detras, anillo, arco, cara o cascada, separadas por comas; vacío las devuelve "
              "todas"),
          str("arriba",
              "tramos del video (segundos, «desde-hasta» separados por comas: «0-4.5, 41-46») donde "
              "los textos van arriba en vez de abajo: un primer plano o un personaje que ocupa la parte "
              "de abajo; vacío los quita")},
         toolTextosDinamicos});
    // id is optional because a call without it lists the jobs.
    t.push_back({"trabajo",
                 "Consultar un trabajo",
                 "Estado y resultado de un trabajo en segundo plano (exportar, subtítulos). Sin id, lista todos.",
                 true,
                 {str("id", "id del trabajo (t1, t2…)"),
                  number("esperar", "segundos a esperar si sigue en curso (0–50, por defecto 20)")},
                 toolTrabajo});
    t.push_back({"trabajo_cancelar",
                 "Cancelar un trabajo",
                 "Detiene una exportación o unos subtítulos en curso.",
                 false,
                 {str("id", "id del trabajo", true)},
                 toolTrabajoCancelar});
    return t;
}

}  // namespace

// Builds the JSON Schema of the arguments from params. A parameter gets its type and description,
// an enum if it has allowed values, and items if it is an array. The formato of extraer_audio
// becomes a string with the enum mp3, m4a, wav and is not listed in required.
Json mcpTool::schema() const {
    Json props = Json::object();
    std::vector<std::pair<std::string, Json>> ps;
    Json required = Json::array();
    for (const auto& p : params) {
        std::vector<std::pair<std::string, Json>> e{{"type", p.type}, {"description", p.description}};
        if (!p.allowed.empty()) e.emplace_back("enum", toJson(p.allowed));
        // An array with no item type is declared as a list of strings, as for archivos in
        // proyecto_nuevo.
        if (p.type == "array") e.emplace_back("items", jsonMap({{"type", p.items.empty() ? "string" : p.items}}));
        ps.emplace_back(p.name, jsonMap(std::move(e)));
        if (p.required) required.push_back(p.name);
    }
    std::vector<std::pair<std::string, Json>> s{{"type", "object"}, {"properties", jsonMap(std::move(ps))}};
    // Left out when no parameter is required, as for estado, which has none at all.
    if (!required.empty()) s.emplace_back("required", std::move(required));
    return jsonMap(std::move(s));
}

// The table is built on the first call and stays unchanged until the process ends, so references
// and pointers into it remain valid. The language makes this first build happen once even if
// several threads arrive together.
const std::vector<mcpTool>& mcpTools() {
    static const std::vector<mcpTool> t = buildTools();
    return t;
}

// Compares exact names and gives a null pointer for an unknown one, which the caller must test.
// The search covers this table and not the link's own tools, which CatalogoChat takes from
// herramientasChat().
const mcpTool* findTool(std::string_view name) {
    for (const auto& t : mcpTools()) {
        if (t.name == name) return &t;
    }
    return nullptr;
}

}  // namespace studio
