#pragma once
// The command engine of the console tool: the parser of console words and
// options, the option readers, and runCommand, which turns one list of words
// into one studio operation and answers a JSON value. The console tool prints
// that value; the agent tools run their words through the same engine, so a
// console command and an agent tool of the same word behave alike.
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "base/error.h"
#include "base/json.h"
#include "render/export.h"

namespace studio {

class App;
struct Project;
struct Narracion;
struct Download;

// Options of one command: name (without the dashes) to its values in order.
struct cliArgs {
    std::map<std::string, std::vector<std::string>> values;

    bool has(const std::string& name) const { return values.count(name) > 0; }
    // The last value, or "" when absent.
    std::string last(const std::string& name) const;
    // The last value read as a number (a comma counts as the decimal point);
    // def when absent or empty; "--%s debe ser un número" when it does not read.
    Result<double> num(const std::string& name, double def) const;
    void add(const std::string& name, std::string value) { values[name].push_back(std::move(value)); }
};

// The option names that never take a value.
const std::set<std::string, std::less<>>& cliSwitches();

// Splits console arguments into positional words and options.
void parseCLI(const std::vector<std::string>& argv, std::vector<std::string>& words, cliArgs& opts);

// A path of the current folder or of the work folder, made absolute; it
// must exist and lie inside the work folder.
Result<std::string> resolve(App& app, std::string_view path);

// The export options of "exportar" (and of the agents' export tool).
Result<ExportOpts> cliExportOpts(const std::vector<std::string>& words, const cliArgs& opts);

// The first words runCommand knows, in byte order.
std::vector<std::string> palabrasCLI();

// The answer a failed command still gives beside its error (the layers a
// late failure left placed): the console prints it in place of the bare
// error object.
struct RespuestaFallida : ErrorDetail {
    Json respuesta;
    explicit RespuestaFallida(Json r) : respuesta(std::move(r)) {}
};

// Runs one command. The value is ready for printJSON.
Result<Json> runCommand(const Context& ctx, App& app, const std::vector<std::string>& words, const cliArgs& opts);

// ---- the call context -------------------------------------------------------

// Who is acting, as the agent tool runner puts it into the call context.
inline constexpr const char* kAutorMCP = "autorMCP";
// A project revision the caller has approved (int64_t).
inline constexpr const char* kRevisionChat = "revisionChat";
inline constexpr const char* kAutorChat = "RaviDOR";
inline constexpr const char* kAutorClaude = "Claude";

// "RaviDOR" when the context's author entry is exactly that, else "Claude".
std::string autorDe(const Context& ctx);

// ---- shared by the commands ---------------------------------------------------

// A JSON object whose keys are written in sorted order (a map of the answer);
// records inside keep their own field order.
Json jsonMap(std::vector<std::pair<std::string, Json>> entries);
// The answer of a narration: ok, archivo, duracion (to the millisecond), voz, aviso.
Json narracionJSON(const Narracion& n);
// One film as "pelicula ver" and the chat link show it: pelicula (the Film)
// and editables (its editable contents).
Result<Json> peliculaVer(App& app, std::string_view id);
// Word n counting the command as 1; "" when missing.
std::string wordAt(const std::vector<std::string>& words, size_t n);

// The project, layer, frame and scene commands.
Result<Json> cliProyectos(const Context& ctx, App& app, const std::vector<std::string>& words, const cliArgs& opts);
Result<Json> cliProyecto(const Context& ctx, App& app, const std::vector<std::string>& words, const cliArgs& opts);
Result<Json> cliCapa(const Context& ctx, App& app, const std::vector<std::string>& words, const cliArgs& opts);
Result<Json> cliFotograma(const Context& ctx, App& app, const std::vector<std::string>& words, const cliArgs& opts,
                          bool varios);
Result<Json> cliEscenas(const Context& ctx, App& app, const std::vector<std::string>& words, const cliArgs& opts);

// The media commands: "generar", "imagen" and "musica" (kind "video",
// "image" or "music"), "modelos", "sonidos", "descargar", "subtitulos" and
// "dinamicos".
Result<Json> cliGenerate(const Context& ctx, App& app, const std::vector<std::string>& words, const cliArgs& opts,
                         std::string_view kind);
Result<Json> cliModelos(const Context& ctx, App& app, const std::vector<std::string>& words, const cliArgs& opts);
Result<Json> cliSounds(const Context& ctx, App& app, const std::vector<std::string>& words, const cliArgs& opts);
// The answer of a download that ended: its file, or its error ("la descarga
// no terminó" when it names none).
Result<Json> finDeDescarga(const Download& d);
Result<Json> cliDescargar(const Context& ctx, App& app, const std::vector<std::string>& words, const cliArgs& opts);
Result<Json> cliSubtitulos(const Context& ctx, App& app, const std::vector<std::string>& words, const cliArgs& opts);
Result<Json> cliDinamicos(const Context& ctx, App& app, const std::vector<std::string>& words, const cliArgs& opts);

// The style commands: "estilos" and "estilo ver|formato|revisar".
Result<Json> cliEstilos(const Context& ctx, App& app, const std::vector<std::string>& words, const cliArgs& opts);
Result<Json> cliEstilo(const Context& ctx, App& app, const std::vector<std::string>& words, const cliArgs& opts);
// The font catalogue's search, the recommended Fontshare fonts and the user's fonts.
Result<Json> cliFuentes(const Context& ctx, App& app, const std::vector<std::string>& words, const cliArgs& opts);
// "componente nuevo|varios|textos|actualizar <proyecto>": components placed,
// their texts changed and their style copies refreshed.
Result<Json> cliComponente(const Context& ctx, App& app, const std::vector<std::string>& words, const cliArgs& opts);
// The texts of a component from the command line: --textos (or the file of
// --archivo, which must lie in the work folder) as a JSON object, then one
// option per field of def over it. Unchecked: the checks run when the
// component is added or changed.
struct ComponenteDef;
Result<std::map<std::string, std::string>> textosDeFlags(App& app, const std::vector<std::string>& words,
                                                         const cliArgs& opts, const ComponenteDef& def);

// The compact view of a project that "proyecto ver" answers.
Json projectView(const Project& p);

}  // namespace studio
