// The style commands of the console tool: "estilos" lists the styles with the
// component table, "estilo ver|formato|revisar" reads one style, the format's
// guide or a style's review, "estilo nuevo" copies one into a style of the
// user's and "estilo lamina" asks for its preview sheet and waits for it.
// Fonts come with the font catalogue. "componente" places components in a
// project, changes their texts and refreshes their style copies.
#include "agents/cli.h"
#include "agents/servicios.h"
#include "app/app.h"
#include "base/embedded.h"
#include "base/files.h"
#include "base/gofmt.h"
#include "base/strings.h"
#include "project/componente_capas.h"
#include "project/componentes.h"
#include "project/layers.h"
#include "project/projects.h"
#include "project/subtitulos.h"
#include "styles/estilos.h"
#include "styles/fuentes_catalogo.h"
#include "styles/fuentes_mias.h"

namespace studio {

namespace {

// A list that the answer writes as null when it is empty.
Json listaONull(const std::vector<std::string>& v) {
    return v.empty() ? Json(nullptr) : Json(v);
}

// Collects what Info knows of the style and what its folder holds into one answer. An unknown slug
// ends the command at Info, before any file is looked for.
Result<Json> estiloVer(App& app, const std::string& slug) {
    EstiloInfo in = TRY(app.Estilos->Info(slug));
    EstiloFS fs = TRY(app.Estilos->fsDe(slug));
    // Kept as a result instead of going through TRY: when estilo.json can't be read its key
    // answers null, and the guide, the file list and the style's errors still reach the user who
    // has to repair it.
    auto estilo = leerEstiloJSON(fs);
    Json archivos = Json::array();
    for (const auto& e : fs.recorrer()) {
        // The walk also yields folders; those are dropped, so the answer lists files alone.
        if (!e.carpeta) archivos.push_back(e.path);
    }
    // jsonMap sorts the keys, so the order of these entries has no effect on the output and the
    // conditional ones can be appended at the end.
    std::vector<std::pair<std::string, Json>> m{
        {"estilo", in.slug},
        {"nombre", in.nombre},
        {"version", in.version},
        {"origen", in.origen},
        {"estilo.json", estilo ? sortedKeys(*estilo) : Json(nullptr)},
        {"guia", fs.leer("GUIA.md").value_or("")},
        {"archivos", std::move(archivos)},
        {"errores", listaONull(in.errores)},
        {"avisos", listaONull(in.avisos)},
    };
    // A user's style answers the folder to edit. Every other origin answers a note with the
    // command that copies it, built with this slug as the base.
    if (in.origen == "mio") {
        m.emplace_back("carpeta", fs.carpeta());
    } else {
        m.emplace_back("nota", "Es un estilo de Brenk (viene dentro del programa, solo lectura). Para cambiarlo: "
                               "«brenk estilo nuevo --base " +
                                   slug + " --nombre …» y edita la copia.");
    }
    return jsonMap(std::move(m));
}

// A switch given as the last word or with "=true".
bool interruptor(const cliArgs& opts, const std::string& name) {
    // An absent option reads as "" and so is off. The last value decides: "true" followed by
    // "false" is off, and a value other than the exact text "true" is off too.
    return opts.last(name) == "true";
}

// Puts a font into one role of a style. Word 1 is "estilo" and word 2 "fuente", so the arguments
// begin at word 3; a family name with spaces has to arrive as a single word.
Result<Json> estiloFuente(const Context& ctx, App& app, const std::vector<std::string>& words, const cliArgs& opts) {
    std::string slug = wordAt(words, 3), rol = wordAt(words, 4), familia = wordAt(words, 5);
    // wordAt gives "" for a missing word, so this one test covers both too few words and empty
    // ones. The usage text carries the valid roles.
    if (slug.empty() || rol.empty() || familia.empty())
        return fail("uso: brenk estilo fuente <estilo> <rol> \"<familia>\" [--peso 600]; roles: " + rolesTexto());
    // 0 stands for "no weight asked for": it results from an absent option and also from one that
    // doesn't read as a number. Decimals are cut, so 600.7 becomes 600.
    int peso = int(opts.num("peso", 0).value_or(0));
    // With --mia the fifth word names one of the user's own fonts, not a catalogue family, and the
    // answer adds the licence note in place of the next step.
    if (interruptor(opts, "mia")) {
        auto r = TRY(app.Estilos->MiFuenteEnRol(slug, rol, familia, peso));
        return jsonMap({{"estilo", slug},
                        {"rol", rol},
                        {"archivo", r.archivo},
                        {"version", r.info.version},
                        {"errores", r.info.errores},
                        {"avisos", r.info.avisos},
                        {"nota", "Es una fuente de licencia propia: no viaja si el estilo se comparte sin el permiso "
                                 "de su licencia."}});
    }
    // The weight answered comes from the result, not from --peso, so the caller sees which one was
    // really used.
    auto r = TRY(app.Estilos->FuenteEnRol(ctx, slug, rol, familia, peso));
    return jsonMap({{"estilo", slug},
                    {"rol", rol},
                    {"familia", familia},
                    {"archivo", r.archivo},
                    {"peso", r.peso},
                    {"version", r.info.version},
                    {"errores", r.info.errores},
                    {"avisos", r.info.avisos},
                    {"siguiente", "Revisa la lámina con «brenk estilo lamina " + slug + "»."}});
}

}  // namespace

// Answers one of three lists. The two switches are tested first and return before the catalogue is
// asked for, so they don't depend on it loading; with both given, --fontshare wins.
Result<Json> cliFuentes(const Context&, App& app, const std::vector<std::string>& words, const cliArgs& opts) {
    if (interruptor(opts, "fontshare")) {
        Json fuentes = Json::array();
        for (const auto& r : fuentesRecomendadas()) {
            fuentes.push_back(jsonMap({{"nombre", r.nombre},
                                       {"categoria", r.categoria},
                                       {"nota", r.nota},
                                       {"pagina", paginaFontshare(r.slug)}}));
        }
        return jsonMap({{"fuentes", std::move(fuentes)},
                        {"nota", "Gratis también para uso comercial (licencia ITF de Fontshare), pero no se pueden "
                                 "repartir: no las bajes tú. Dile al usuario que la baje de su página y suelte el "
                                 ".zip en «Mis fuentes» (Estilo → Buscar → Mis fuentes); después úsala con --mia."}});
    }
    if (interruptor(opts, "mias")) {
        // The empty case is written out as an array, so a user with no fonts gets [] whatever
        // toJson makes of an empty list.
        auto mias = MisFuentes(app);
        return jsonMap({{"carpeta", carpetaMisFuentes(app)},
                        {"fuentes", mias.empty() ? Json::array() : toJson(mias)},
                        {"nota", "Fuentes con licencia propia del usuario (su marca, compradas). No las bajes de "
                                 "internet ni las compartas. Para ponerla en un estilo suyo: brenk estilo fuente "
                                 "<estilo> <rol> \"<archivo>\" --mia."}});
    }
    const catFuentes* cat = TRY(catalogoFuentes());
    std::string texto = wordAt(words, 2);
    // Absent or unreadable gives 0, and decimals are cut. The value is echoed beside the total, so
    // a caller going through the pages knows where this one began.
    int desde = int(opts.num("desde", 0).value_or(0));
    auto pagina = cat->Buscar(texto, opts.last("categoria"), desde, 40);
    Json categorias = Json::array();
    for (const auto& c : categoriasFuente()) categorias.push_back(c.Clave + " (" + c.Nombre + ")");
    std::vector<std::pair<std::string, Json>> m{
        {"total", pagina.total},
        {"desde", desde},
        {"familias", pagina.familias.empty() ? Json::array() : toJson(pagina.familias)},
        {"categorias", std::move(categorias)},
    };
    if (const auto& p = pagina.parecida) {
        m.emplace_back("parecida",
                       jsonMap({{"fuente", p->fuente},
                                {"rasgos", p->rasgos},
                                {"familias", p->familias},
                                {"pistas", toJson(p->pistas)},
                                {"pesos", toJson(p->pesos)},
                                {"nota", "«" + p->fuente + "» no está en el catálogo: " + p->nota +
                                             ". Si el usuario tiene su licencia, que la agregue en «Mis fuentes»; si "
                                             "no, usa una de estas parecidas (la primera es la más cercana; en "
                                             "«pesos», el peso en que más se le parece)."}}));
    }
    // Without the public repository's list the catalogue holds only the carried families: said as it is.
    std::string nota;
    // Two tests choose among four notes: whether principales() is above 0, and whether a search
    // text was given. The family count is read from the loaded catalogue, so it can't drift from
    // what the search covers.
    if (cat->principales() > 0)
        nota = texto.empty() ? "Sin texto se ve solo la selección curada (Open Foundry, las de Orrin y las "
                               "parecidas). Busca por nombre para ver todo Google Fonts."
                             : "Tipografías libres de Google Fonts y extras con licencia libre, en una versión fija.";
    else
        nota = texto.empty()
                   ? Sprintf("Sin texto se ve solo la selección curada (Open Foundry, las de Orrin y las parecidas). "
                             "Esta versión trae solo las %d familias que vienen con Tolvane, no la lista de Google "
                             "Fonts: busca por nombre entre ellas.",
                             int(cat->Familias.size()))
                   : Sprintf("Tipografías libres que vienen con Tolvane (%d familias), en una versión fija.",
                             int(cat->Familias.size()));
    // The tail is common to all four notes. Its roles come from rolesTexto(), the same source the
    // usage error of "estilo fuente" prints.
    m.emplace_back("nota", nota + " Para ponerla en un estilo tuyo: brenk estilo fuente <estilo> <rol> \"<familia>\" "
                                  "[--peso N]. Roles: " + rolesTexto() + ".");
    return jsonMap(std::move(m));
}

// Takes no words or options into account: the list is always whole. The component table travels
// with it, so one call tells an agent both the styles and the components it can place.
Result<Json> cliEstilos(const Context&, App& app, const std::vector<std::string>&, const cliArgs&) {
    Json estilos = Json::array();
    for (const auto& in : app.Estilos->List()) {
        Json e = Json::object();
        e["slug"] = in.slug;
        e["nombre"] = in.nombre;
        // Fields that are empty are omitted from the entry, so a reader must treat a missing
        // "errores" as no errors. The same holds for lenguaje, linea and carpeta.
        if (!in.lenguaje.empty()) e["lenguaje"] = in.lenguaje;
        if (!in.linea.empty()) e["linea"] = in.linea;
        e["origen"] = in.origen;
        e["version"] = in.version;
        if (!in.carpeta.empty()) e["carpeta"] = in.carpeta;
        if (!in.errores.empty()) e["errores"] = in.errores;
        estilos.push_back(std::move(e));
    }
    return jsonMap({{"estilos", std::move(estilos)},
                    {"componentes", toJson(defsComponentes())},
                    {"nota", "«brenk estilo ver <slug>» trae su estilo.json y su GUIA.md. Los de origen «mio» están "
                             "en Proyectos Claude/estilos/<slug>/."}});
}

// Dispatches on word 2. The slug is read up front for the branches that need it; "formato" and
// "nuevo" ignore it, and an unknown word falls through to the usage error.
Result<Json> cliEstilo(const Context& ctx, App& app, const std::vector<std::string>& words, const cliArgs& opts) {
    std::string sub = wordAt(words, 2), slug = wordAt(words, 3);
    if (sub == "ver") return estiloVer(app, slug);
    if (sub == "formato") {
        // The format guide belongs to the style tree as a whole, so no slug is needed here. A
        // failed read passes its own error on.
        auto formato = arbolEstilos().leer("FORMATO.md");
        if (!formato) return fail(formato.error());
        return jsonMap({{"formato", *formato}});
    }
    if (sub == "revisar") {
        // A style with errors is still a command that succeeded: the verdict is in "ok", which
        // depends on the errors alone. With no errors and two warnings it is true.
        EstiloInfo in = TRY(app.Estilos->Info(slug));
        return jsonMap({{"estilo", in.slug},
                        {"version", in.version},
                        {"ok", in.errores.empty()},
                        {"errores", in.errores},
                        {"avisos", in.avisos}});
    }
    if (sub == "nuevo") {
        // The slug of the new style is known only from the result, so the folder, the file path
        // and the suggested commands are all built from in.slug and not from a word of the
        // command.
        EstiloInfo in = TRY(app.Estilos->Nuevo(opts.last("base"), opts.last("nombre")));
        std::string carpeta = app.Estilos->misRoot() + "/" + in.slug;
        return jsonMap({{"estilo", in.slug},
                        {"nombre", in.nombre},
                        {"carpeta", carpeta},
                        {"archivo", carpeta + "/estilo.json"},
                        {"basado", in.basado},
                        {"siguiente", "Edita estilo.json (formato en la sección «Estilos» de CLAUDE.md), pon las "
                                      "fuentes en fuentes/ con su licencia y revisa con «brenk estilo revisar " +
                                          in.slug + "» y «brenk estilo lamina " + in.slug + "»."}});
    }
    if (sub == "lamina") {
        EstiloInfo in = TRY(app.Estilos->Info(slug));
        // Built-in styles leave here, before a sheet is requested or waited for. Info has already
        // turned away an unknown slug.
        if (in.origen == "brenk") return jsonMap({{"nota", "Los estilos de Brenk traen su lámina dentro del programa."}});
        // 90 applies when --esperar is absent or empty.
        double esperar = opts.num("esperar", 90).value_or(0);
        // The request has to come before the wait, which would otherwise be waiting for a sheet
        // nobody asked for. If the request fails, TRY returns without waiting.
        TRY(app.Estilos->PedirLamina(slug));
        std::string lamina = TRY(app.Estilos->EsperarLamina(ctx, slug, esperar));
        return jsonMap({{"lamina", lamina},
                        {"nota", "Mírala: títulos, tercio, caja, llamado y dato sobre cielo, noche e interior, en "
                                 "16:9, 9:16 y 1:1. Todo debe leerse."}});
    }
    if (sub == "fuente") return estiloFuente(ctx, app, words, opts);
    return fail("uso: brenk estilo ver|formato|nuevo|revisar|lamina …");
}

// ---- components ---------------------------------------------------------------

namespace {

// One entry of "componente varios --json".
struct entradaVarios {
    std::string tipo;
    Textos textos;
    // Optional so that a time left out stays distinct from 0: "desde":0 is a real start, while a
    // missing key leaves the choice to the code that places the component.
    std::optional<double> desde, hasta;
    std::string estilo, plano, pista;
    // Ties each JSON key to its member for decodeJson. A new member needs its entry here and also
    // its copy into ComponenteInput in componentesVarios, or its value is lost on the way.
    static constexpr auto jsonFields() {
        return std::tuple{field("tipo", &entradaVarios::tipo),     field("textos", &entradaVarios::textos),
                          field("desde", &entradaVarios::desde),   field("hasta", &entradaVarios::hasta),
                          field("estilo", &entradaVarios::estilo), field("plano", &entradaVarios::plano),
                          field("pista", &entradaVarios::pista)};
    }
};

// The overlap warnings of new layers over the dynamic subtitles, when any.
void conAvisos(std::vector<std::pair<std::string, Json>>& m, App& app, const Project& p,
               const std::vector<Layer>& capas) {
    // Extends the caller's answer in place. The "avisos" key appears only when at least one layer
    // clashes, so an answer without it means no overlap was found.
    std::vector<std::string> avisos;
    for (const auto& l : capas) {
        std::string a = ChoqueConDinamicos(*app.Projects, p, l);
        if (!a.empty()) avisos.push_back(std::move(a));
    }
    if (!avisos.empty()) m.emplace_back("avisos", Json(avisos));
}

// Places one component: the type's definition says which options are texts, the input is filled
// from the options, and the answer is built from the layer and project that NuevoComponente
// returns.
Result<Json> componenteNuevo(const Context& ctx, App& app, const std::vector<std::string>& words, const cliArgs& opts,
                             const Project& p) {
    // Looked up first because textosDeFlags needs the definition's fields to know which options to
    // read. A missing --tipo is looked up as "", and a failed lookup answers the list of types.
    auto def = componenteDef(opts.last("tipo"));
    if (!def) return fail(Errorf("--tipo: %s", tiposComponente()));
    ComponenteInput in;
    in.tipo = def->tipo;
    in.textos = TRY(textosDeFlags(app, words, opts, *def));
    in.estilo = opts.last("estilo");
    in.track = opts.last("pista");
    in.nombre = opts.last("capa-nombre");
    // --detras is a shorthand for --plano detras and wins when both are given.
    in.plano = interruptor(opts, "detras") ? "detras" : opts.last("plano");
    // num answers its default for an absent option, so without the emptiness test a command with
    // no --desde would look like one that asked for 0. Here a bad number is an error, not a
    // fallback.
    if (!opts.last("desde").empty()) in.from = TRY(opts.num("desde", 0));
    if (!opts.last("hasta").empty()) in.to = TRY(opts.num("hasta", 0));
    auto [q, capa] = TRY(NuevoComponente(*app.Projects, *app.Estilos, ctx, p.id, autorDe(ctx), in));
    std::string carpeta = TRY(layerDir(*app.Projects, capa.dir));
    // A moment 60% into the layer, suggested for the check frame so that it falls inside the
    // layer's span. From 2 to 4 it gives 2 + 0.6 * 2 = 3.2, printed as 3.200.
    double t = capa.start + 0.6 * (capa.end - capa.start);
    std::vector<std::pair<std::string, Json>> m{
        {"capa", toJson(capa)},
        {"carpeta", carpeta},
        {"estilo", app.Estilos->EstiloDe(q.estilo)},
        {"siguiente", Sprintf("Brenk la prepara sola si está abierto. Revisa con «brenk fotograma proyecto:%s --t "
                              "%.3f». Cambia textos con «brenk componente textos %s --capa %s …».",
                              p.id, t, p.id, capa.id)},
    };
    // Checked against q, the project as returned after the placement; p was loaded before it and
    // doesn't reflect the new layer.
    conAvisos(m, app, q, {capa});
    return jsonMap(std::move(m));
}

// Places a whole list in one call. Unlike componenteNuevo it does no type lookup of its own and
// reads no texts from options: each entry goes on as it was decoded.
Result<Json> componentesVarios(const Context& ctx, App& app, const cliArgs& opts, const Project& p) {
    // A missing --json arrives as "", which is not valid JSON, so it ends in the same error as a
    // malformed list, with an example of the expected shape.
    auto entradas = decodeJson<std::vector<entradaVarios>>(opts.last("json"));
    if (!entradas)
        return fail(Errorf("--json: una lista de componentes ([{\"tipo\":\"palabra\",\"textos\":{…},\"desde\":2,"
                           "\"hasta\":4}, …]): %w",
                           entradas.error()));
    std::vector<ComponenteInput> ins;
    for (const auto& e : *entradas) {
        ComponenteInput in;
        in.tipo = e.tipo;
        in.textos = e.textos;
        in.from = e.desde;
        in.to = e.hasta;
        in.estilo = e.estilo;
        in.plano = e.plano;
        in.track = e.pista;
        ins.push_back(std::move(in));
    }
    // The result holds layers and an error side by side instead of being one or the other, because
    // a list can fail after some of its layers were placed. The error must be tested before the
    // success answer is built.
    auto puestos = NuevosComponentes(*app.Projects, *app.Estilos, ctx, p.id, ins, autorDe(ctx));
    if (puestos.error) {
        // The layers placed before a late failure stay in the project, and
        // the answer names them beside the error.
        Error err = *puestos.error;
        // The error stays an error for the caller; the detail only adds the JSON to print. If the
        // third of three entries fails late, "capas" can name the first two, and it is [] when
        // nothing was placed.
        err.withDetail(std::make_shared<RespuestaFallida>(
            jsonMap({{"error", err.text()}, {"capas", puestos.capas.empty() ? Json::array() : toJson(puestos.capas)}})));
        return fail(std::move(err));
    }
    std::vector<std::pair<std::string, Json>> m{
        {"capas", toJson(puestos.capas)},
        {"estilo", app.Estilos->EstiloDe(puestos.p.estilo)},
        {"siguiente", "Brenk las prepara solas si está abierto. Revisa un fotograma de cada una con «brenk fotograma "
                      "proyecto:" + p.id + " --t …»."},
    };
    conAvisos(m, app, puestos.p, puestos.capas);
    return jsonMap(std::move(m));
}

// Merges the given texts over the component's current ones and saves the complete set, so a caller
// needs to name only the fields that change.
Result<Json> componenteTextos(const Context& ctx, App& app, const std::vector<std::string>& words, const cliArgs& opts,
                              Project& p) {
    std::string capa = opts.last("capa");
    auto estados = Componentes(*app.Projects, *app.Estilos, p);
    // The search runs over the project's components, so the id of another kind of layer is refused
    // here as not found, and so is a missing --capa.
    auto it = std::find_if(estados.begin(), estados.end(), [&](const CompEstado& c) { return c.capa == capa; });
    if (it == estados.end())
        return fail(Errorf("no hay un componente %q en el proyecto (míralos con «brenk componentes %s»)", capa, p.id));
    // The type comes from the stored component and may not be in the component table; that is
    // caught before any text changes.
    auto def = componenteDef(it->tipo);
    if (!def) return fail(Errorf("componente desconocido %q", it->tipo));
    Textos textos = it->textos;
    for (const auto& [k, v] : TRY(textosDeFlags(app, words, opts, *def))) {
        // An empty text removes the field. With {titulo: A, pie: B} stored, --textos
        // {"titulo":"","pie":"C"} leaves {pie: C}. This works through the JSON only, since
        // textosDeFlags skips a field option that is empty.
        if (v.empty()) {
            textos.erase(k);
        } else {
            textos[k] = v;
        }
    }
    TRY(TextosComponente(*app.Projects, ctx, p, capa, textos, autorDe(ctx)));
    return jsonMap({{"ok", true}, {"capa", capa}, {"textos", Json(textos)}});
}

Result<Json> componentesActualizar(App& app, const cliArgs& opts, const Project& p) {
    std::string capa = opts.last("capa"), estilo = opts.last("estilo");
    Json actualizados = Json::array();
    for (const auto& c : Componentes(*app.Projects, *app.Estilos, p)) {
        // Three cases: --capa picks that layer even if it is up to date; otherwise --estilo picks
        // every component; with neither, just the outdated ones that still have their style. If
        // nothing matches, the answer is an empty list, not an error.
        bool toca = !capa.empty() ? c.capa == capa : !estilo.empty() || (c.desactualizado && !c.sinEstilo);
        if (!toca) continue;
        // The first refresh that fails ends the loop, and the command answers that error.
        actualizados.push_back(toJson(TRY(ActualizarComponente(*app.Projects, *app.Estilos, p, c.capa, estilo))));
    }
    return jsonMap({{"actualizados", std::move(actualizados)}});
}

}  // namespace

// Builds the map in layers, the later winning: --textos, or the contents of --archivo in its
// place, then the single field options. Both "componente nuevo" and "componente textos" take their
// texts from here.
Result<Textos> textosDeFlags(App& app, const std::vector<std::string>&, const cliArgs& opts, const ComponenteDef& def) {
    std::string texto = opts.last("textos");
    if (std::string archivo = opts.last("archivo"); !archivo.empty()) {
        // Only files of the work folder: an agent's path never reads the rest of the machine.
        std::string abs = TRY(resolve(app, archivo));
        // Replaces --textos outright; the two sources are not merged.
        texto = TRY(readFile(abs));
    }
    Textos textos;
    // Blank text counts as none given, so a command with only field options, or an empty file,
    // doesn't fail as bad JSON.
    if (!trimSpace(texto).empty()) {
        auto j = parseJson(texto);
        if (!j) return fail(Errorf("--textos no es JSON válido: %w", j.error()));
        if (!j->is_object()) return fail("--textos no es JSON válido: no es un objeto");
        for (const auto& [k, v] : j->items()) {
            // Values that aren't strings are passed over without an error, as is the key
            // "componente". {"componente":"palabra","titulo":"Hola","n":3} leaves only titulo.
            // Keys the definition lacks are kept at this point.
            if (k != "componente" && v.is_string()) textos[k] = v.get<std::string>();
        }
    }
    for (const auto& c : def.campos) {
        // An empty option counts as absent, so it can't blank a text that came from the JSON.
        if (std::string v = opts.last(c.clave); !v.empty()) textos[c.clave] = v;
    }
    return textos;
}

Result<Json> cliComponente(const Context& ctx, App& app, const std::vector<std::string>& words, const cliArgs& opts) {
    // The project is loaded before the subcommand is looked at, so a wrong project is reported
    // ahead of a wrong subcommand, and every branch can count on a loaded one.
    Project p = TRY(app.Projects->Load(wordAt(words, 3)));
    std::string sub = wordAt(words, 2);
    if (sub == "nuevo") return componenteNuevo(ctx, app, words, opts, p);
    if (sub == "varios") return componentesVarios(ctx, app, opts, p);
    if (sub == "textos") return componenteTextos(ctx, app, words, opts, p);
    if (sub == "actualizar") return componentesActualizar(app, opts, p);
    return fail("uso: brenk componente nuevo|varios|textos|actualizar <proyecto> …");
}

}  // namespace studio
