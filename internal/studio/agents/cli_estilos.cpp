// The style commands of the console tool: "estilos" lists the styles with the
// component table, "estilo ver|formato|revisar" reads one style, the format's
// guide or a style's review, "estilo nuevo" copies one into a style of the
// user's and "estilo lamina" asks for its preview sheet and waits for it.
// Fonts come with the font catalogue.
#include "agents/cli.h"
#include "agents/servicios.h"
#include "app/app.h"
#include "base/embedded.h"
#include "project/componentes.h"
#include "styles/estilos.h"

namespace studio {

namespace {

// A list that the answer writes as null when it is empty.
Json listaONull(const std::vector<std::string>& v) {
    return v.empty() ? Json(nullptr) : Json(v);
}

Result<Json> estiloVer(App& app, const std::string& slug) {
    EstiloInfo in = TRY(app.Estilos->Info(slug));
    EstiloFS fs = TRY(app.Estilos->fsDe(slug));
    auto estilo = leerEstiloJSON(fs);
    Json archivos = Json::array();
    for (const auto& e : fs.recorrer()) {
        if (!e.carpeta) archivos.push_back(e.path);
    }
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
    if (in.origen == "mio") {
        m.emplace_back("carpeta", fs.carpeta());
    } else {
        m.emplace_back("nota", "Es un estilo de Brenk (viene dentro del programa, solo lectura). Para cambiarlo: "
                               "«brenk estilo nuevo --base " +
                                   slug + " --nombre …» y edita la copia.");
    }
    return jsonMap(std::move(m));
}

}  // namespace

Result<Json> cliEstilos(const Context&, App& app, const std::vector<std::string>&, const cliArgs&) {
    Json estilos = Json::array();
    for (const auto& in : app.Estilos->List()) {
        Json e = Json::object();
        e["slug"] = in.slug;
        e["nombre"] = in.nombre;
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

Result<Json> cliEstilo(const Context& ctx, App& app, const std::vector<std::string>& words, const cliArgs& opts) {
    std::string sub = wordAt(words, 2), slug = wordAt(words, 3);
    if (sub == "ver") return estiloVer(app, slug);
    if (sub == "formato") {
        auto formato = arbolEstilos().leer("FORMATO.md");
        if (!formato) return fail(formato.error());
        return jsonMap({{"formato", *formato}});
    }
    if (sub == "revisar") {
        EstiloInfo in = TRY(app.Estilos->Info(slug));
        return jsonMap({{"estilo", in.slug},
                        {"version", in.version},
                        {"ok", in.errores.empty()},
                        {"errores", in.errores},
                        {"avisos", in.avisos}});
    }
    if (sub == "nuevo") {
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
        if (in.origen == "brenk") return jsonMap({{"nota", "Los estilos de Brenk traen su lámina dentro del programa."}});
        double esperar = opts.num("esperar", 90).value_or(0);
        TRY(app.Estilos->PedirLamina(slug));
        std::string lamina = TRY(app.Estilos->EsperarLamina(ctx, slug, esperar));
        return jsonMap({{"lamina", lamina},
                        {"nota", "Mírala: títulos, tercio, caja, llamado y dato sobre cielo, noche e interior, en "
                                 "16:9, 9:16 y 1:1. Todo debe leerse."}});
    }
    if (sub == "fuente") return fail(sinServicio("los estilos y componentes"));
    return fail("uso: brenk estilo ver|formato|nuevo|revisar|lamina …");
}

}  // namespace studio
