/*
 * Serves the styles, their fonts and their use in projects. rutasEstilos registers the handlers,
 * which read and check the request, call the style store, the font functions or the component
 * functions, and answer with JSON, a file or the whole project payload. The style store is shared
 * by the style routes, the component routes and the state poll. Handlers that change a project
 * sign the change as kAutorVentana where the operation takes an author, and answer with the
 * changed project so that the window need not load it again.
 */
#include "server/server_estilos.h"

#include <cstring>

#include "base/strings.h"
#include "core/core.h"
#include "http/helpers.h"
#include "platform/desktop.h"
#include "project/componente_capas.h"
#include "project/componentes.h"
#include "project/projects.h"
#include "server/server.h"
#include "server/server_proyectos.h"
#include "server/state.h"
#include "styles/estilos.h"
#include "styles/fuentes_catalogo.h"
#include "styles/fuentes_mias.h"

namespace studio {

namespace {

// Raw bodies are read up to their limit and one byte more, so that the
// operation sees (and refuses) one that is too long without holding more.
constexpr int64_t kFuenteMax = 8388608;
// These limits are whole MiB: 40 × 1048576 = 41943040 here, 12 MiB for the lámina and 80 MiB for a
// zip of fonts, against 8 MiB for a single font.
constexpr int64_t kPaqueteMax = 41943040;
constexpr int64_t kLaminaMax = 12582912;
constexpr int64_t kZipFuentesMax = 83886080;

struct fuenteCatalogoBody {
    std::string familia;
    // Stays 0 when the body names no weight, and goes to the operation as it is.
    int peso = 0;
    static constexpr auto jsonFields() {
        return std::tuple{field("familia", &fuenteCatalogoBody::familia), field("peso", &fuenteCatalogoBody::peso)};
    }
};
struct fuenteMiaBody {
    std::string archivo;
    static constexpr auto jsonFields() { return std::tuple{field("archivo", &fuenteMiaBody::archivo)}; }
};
struct fontshareBody {
    std::string slug;
    static constexpr auto jsonFields() { return std::tuple{field("slug", &fontshareBody::slug)}; }
};

// A font's bytes with the content type of its name and the caching asked.
void writeFuente(Response& w, std::string_view nombre, std::string_view cache, const std::string& bytes) {
    // Lowercased first, so that "Letra.TTF" gets the type of ".ttf"; a name without a known type
    // is sent as plain bytes.
    std::string type = serveFileType(toLowerASCII(nombre));
    w.setHeader("Content-Type", type.empty() ? "application/octet-stream" : type);
    w.setHeader("Cache-Control", std::string(cache));
    w.writeHeader(200);
    w.write(bytes);
}

struct duplicarBody {
    std::string slug, nombre;
    static constexpr auto jsonFields() {
        return std::tuple{field("slug", &duplicarBody::slug), field("nombre", &duplicarBody::nombre)};
    }
};

// A summary, or the operation's error with status 400.
void writeInfo(Response& w, const Result<EstiloInfo>& in) {
    if (!in) {
        writeErr(w, 400, in.error());
        return;
    }
    writeJSON(w, 200, *in);
}

struct compTextosBody {
    Textos textos;
    static constexpr auto jsonFields() { return std::tuple{field("textos", &compTextosBody::textos)}; }
};
struct compEstiloBody {
    std::string estilo;
    static constexpr auto jsonFields() { return std::tuple{field("estilo", &compEstiloBody::estilo)}; }
};
struct proyectoEstiloBody {
    std::string estilo;
    // Both are opt-in: a body that leaves them out changes neither the existing components nor the
    // subtitles.
    bool componentes = false, subtitulos = false;
    static constexpr auto jsonFields() {
        return std::tuple{field("estilo", &proyectoEstiloBody::estilo),
                          field("componentes", &proyectoEstiloBody::componentes),
                          field("subtitulos", &proyectoEstiloBody::subtitulos)};
    }
};

void writeOk(Response& w, const Result<void>& done) {
    if (!done) {
        writeErr(w, 400, done.error());
        return;
    }
    writeJSON(w, 200, Json{{"ok", true}});
}

}  // namespace

void rutasEstilos(Server& s) {
    // Without a style store none of these routes exist, which is why the handlers below
    // dereference estilos without a test. A handler registered elsewhere would need its own.
    if (!s.svc().estilos) return;
    s.route("GET /estilos/{rest...}", Access::Open, estiloArchivo);
    s.route("GET /api/estilos", Access::Token, estilosLista);
    s.route("GET /api/estilos/{slug}", Access::Token, estiloVer);
    s.route("POST /api/estilos/duplicar", Access::Token, estiloDuplicar);
    s.route("PUT /api/estilos/{slug}", Access::Token, estiloGuardar);
    s.route("DELETE /api/estilos/{slug}", Access::Token, estiloBorrar);
    // The limit given here is what r.bodyLimit() returns inside the handler, so the two must
    // change together: a font is read up to 8388609 bytes.
    s.route("POST /api/estilos/{slug}/fuente", Access::Token, kFuenteMax + 1, estiloFuente);
    s.route("GET /api/estilos/{slug}/exportar", Access::Token, estiloExportar);
    s.route("POST /api/estilos/importar", Access::Token, kPaqueteMax + 1, estiloImportar);
    // PUT and POST share one handler, which does not look at the method.
    s.route("PUT /api/estilos/{slug}/lamina", Access::Token, kLaminaMax + 1, estiloLamina);
    s.route("POST /api/estilos/{slug}/lamina", Access::Token, kLaminaMax + 1, estiloLamina);
    s.route("GET /api/fuentes/catalogo", Access::Token, fuentesCatalogo);
    s.route("GET /api/fuentes/catalogo/archivo", Access::Token, fuentesCatalogoArchivo);
    s.route("GET /api/fuentes/mias", Access::Token, fuentesMias);
    // The route has to allow the larger zip; fuentesMiasSubir applies the smaller limit to a
    // single font once it knows the name.
    s.route("POST /api/fuentes/mias", Access::Token, kZipFuentesMax + 1, fuentesMiasSubir);
    s.route("GET /api/fuentes/mias/archivo", Access::Token, fuentesMiasArchivo);
    s.route("POST /api/estilos/{slug}/fuente-mia", Access::Token, estiloFuenteMia);
    s.route("POST /api/estilos/{slug}/fuente-catalogo", Access::Token, estiloFuenteCatalogo);
    s.route("GET /api/fuentes/fontshare", Access::Token, fuentesFontshare);
    s.route("POST /api/fuentes/fontshare/abrir", Access::Token, fuentesFontshareAbrir);
    s.route("GET /api/projects/{id}/componentes", Access::Token, compLista);
    s.route("POST /api/projects/{id}/componentes", Access::Token, compNuevo);
    s.route("POST /api/projects/{id}/componentes/{capa}/textos", Access::Token, compTextos);
    s.route("POST /api/projects/{id}/componentes/{capa}/duplicar", Access::Token, compDuplicar);
    s.route("POST /api/projects/{id}/componentes/{capa}/estilo", Access::Token, compEstilo);
    s.route("POST /api/projects/{id}/estilo", Access::Token, proyectoEstilo);
}

Json snapshotLaminaJobs(Snapshot& snap) {
    Estilos* est = snap.server.svc().estilos;
    // The poll runs with or without a style store, so unlike the handlers this tests the pointer.
    return est ? Json(est->LaminasPendientes()) : Json::array();
}

void estilosLista(Server& s, Response& w, Request&) {
    Estilos& est = *s.svc().estilos;
    Json j = Json::object();
    j["adornos"] = Json(std::vector<std::string>(adornosEstilo.begin(), adornosEstilo.end()));
    j["componentes"] = toJson(defsComponentes());
    j["entradas"] = Json(std::vector<std::string>(entradasEstilo.begin(), entradasEstilo.end()));
    j["estilos"] = toJson(est.List());
    // The same list that the state poll gives through snapshotLaminaJobs.
    j["pendientes"] = Json(est.LaminasPendientes());
    j["salidas"] = Json(std::vector<std::string>(salidasEstilo.begin(), salidasEstilo.end()));
    writeJSONText(w, 200, encodeJson(j));
}

void estiloDuplicar(Server& s, Response& w, Request& r) {
    duplicarBody body;
    if (auto read = readBody(r, body); !read) {
        writeErr(w, 400, read.error());
        return;
    }
    writeInfo(w, s.svc().estilos->Duplicar(body.slug, body.nombre));
}

void estiloGuardar(Server& s, Response& w, Request& r) {
    auto body = readBodyJson(r);
    if (!body) {
        writeErr(w, 400, body.error());
        return;
    }
    // Remains null when the body is not an object or has no "estilo"; Guardar receives that null,
    // and no error is raised here.
    Json estilo = nullptr;
    if (body->is_object()) {
        if (auto it = body->find("estilo"); it != body->end()) estilo = *it;
    }
    writeInfo(w, s.svc().estilos->Guardar(r.pathValue("slug"), estilo));
}

void estiloBorrar(Server& s, Response& w, Request& r) {
    writeOk(w, s.svc().estilos->Borrar(r.pathValue("slug")));
}

void estiloFuente(Server& s, Response& w, Request& r) {
    // Reads at most the route's limit, one byte above kFuenteMax. A body of 8388609 bytes or more
    // therefore arrives as 8388609 and SubirFuente can tell that it is too long; without the extra
    // byte a cut font would look complete.
    auto bytes = r.readUpTo(r.bodyLimit());
    if (!bytes) {
        writeErr(w, 400, bytes.error());
        return;
    }
    auto rel = s.svc().estilos->SubirFuente(r.pathValue("slug"), r.query("nombre"), *bytes);
    if (!rel) {
        writeErr(w, 400, rel.error());
        return;
    }
    writeJSON(w, 200, Json{{"archivo", *rel}});
}

void estiloExportar(Server& s, Response& w, Request& r) {
    std::string slug = r.pathValue("slug");
    // The package is built whole in memory before any header is set, so a failure still goes out
    // as a JSON error and not as a broken download.
    auto zip = s.svc().estilos->Exportar(slug);
    if (!zip) {
        writeErr(w, 400, zip.error());
        return;
    }
    w.setHeader("Content-Type", "application/zip");
    w.setHeader("Content-Disposition", "attachment; filename=\"" + slug + ".brenkestilo\"");
    w.setHeader("Cache-Control", "no-store");
    w.writeHeader(200);
    w.write(*zip);
}

void estiloImportar(Server& s, Response& w, Request& r) {
    // Bounded like the font upload, here at 41943041 bytes, with the length left for Importar to
    // judge.
    auto bytes = r.readUpTo(r.bodyLimit());
    if (!bytes) {
        writeErr(w, 400, bytes.error());
        return;
    }
    writeInfo(w, s.svc().estilos->Importar(*bytes));
}

void estiloLamina(Server& s, Response& w, Request& r) {
    auto bytes = r.readUpTo(r.bodyLimit());
    if (!bytes) {
        writeErr(w, 400, bytes.error());
        return;
    }
    // The body and the query's "error" are both passed on; this handler does not choose between an
    // image and a reported failure.
    writeOk(w, s.svc().estilos->GuardarLamina(r.pathValue("slug"), *bytes, r.query("error")));
}

void estiloArchivo(Server& s, Response& w, Request& r) {
    std::string rest = r.pathValue("rest");
    auto data = s.svc().estilos->Archivo(rest);
    if (!data) {
        // Every failure becomes a plain 404 without its reason, as this route is open and serves
        // files, not API answers.
        notFound(w);
        return;
    }
    // Markdown goes out as plain text so that a browser shows it instead of offering a download.
    std::string type = hasSuffix(toLowerASCII(rest), ".md") ? "text/plain; charset=utf-8" : serveFileType(rest);
    w.setHeader("Content-Type", type.empty() ? "application/octet-stream" : type);
    w.setHeader("Cache-Control", "no-store");
    // The read callback below holds the bytes through this pointer, so they outlive the handler if
    // needed and copying the callback does not copy the file.
    auto bytes = std::make_shared<std::string>(std::move(*data));
    ContentSource src;
    src.size = int64_t(bytes->size());
    src.read = [bytes](int64_t off, char* buf, int64_t n) -> int64_t {
        // An offset at or past the end reads nothing, which also keeps the subtraction below from
        // going negative. With 100 bytes, off 90 and n 64 the copy is min(64, 10) = 10 bytes.
        if (off >= int64_t(bytes->size())) return 0;
        int64_t k = std::min<int64_t>(n, int64_t(bytes->size()) - off);
        std::memcpy(buf, bytes->data() + off, size_t(k));
        return k;
    };
    serveContent(w, r, rest, Time(), std::move(src));
}

void estiloVer(Server& s, Response& w, Request& r) {
    Estilos& est = *s.svc().estilos;
    std::string slug = r.pathValue("slug");
    // A style that cannot be found is a 404 here and at fsDe, while one whose JSON cannot be read
    // is a 400 further down.
    auto info = est.Info(slug);
    if (!info) {
        writeErr(w, 404, info.error());
        return;
    }
    auto fs = est.fsDe(slug);
    if (!fs) {
        writeErr(w, 404, fs.error());
        return;
    }
    auto estilo = leerEstiloJSON(*fs);
    if (!estilo) {
        writeErr(w, 400, estilo.error());
        return;
    }
    Json archivos = Json::array();
    for (const auto& e : fs->recorrer()) {
        size_t slash = e.path.rfind('/');
        // Keeps what follows the last slash: in "fuentes/a.woff2" the slash is at 7, so the name
        // starts at 8 and is "a.woff2". A path without a slash is the name itself.
        std::string_view name = std::string_view(e.path).substr(slash == std::string::npos ? 0 : slash + 1);
        // Folders and names that begin with a dot are left out. Only the last segment is tested,
        // but the full path is what gets listed.
        if (!e.carpeta && !hasPrefix(name, ".")) archivos.push_back(e.path);
    }
    Json j = Json::object();
    j["archivos"] = std::move(archivos);
    // Sorted keys give the same text for the same style, whatever order its file has.
    j["estilo"] = sortedKeys(*estilo);
    j["info"] = toJson(*info);
    writeJSONText(w, 200, encodeJson(j));
}

// ---- fonts ----------------------------------------------------------------

void fuentesCatalogo(Server&, Response& w, Request& r) {
    auto cat = catalogoFuentes();
    if (!cat) return writeErr(w, 500, cat.error());
    // Without "desde" and "n" the page starts at the first family and asks for 60.
    auto pagina = (*cat)->Buscar(r.query("q"), r.query("cat"), atoiDef(r.query("desde"), 0), atoiDef(r.query("n"), 60));
    Json j = Json::object();
    j["categorias"] = toJson(categoriasFuente());
    j["commit"] = (*cat)->Commit;
    // An empty result is written as [] explicitly, and a missing suggestion as null, so the window
    // finds both keys in every answer.
    j["familias"] = pagina.familias.empty() ? Json::array() : toJson(pagina.familias);
    j["parecida"] = pagina.parecida ? toJson(*pagina.parecida) : Json(nullptr);
    j["total"] = pagina.total;
    writeJSONText(w, 200, encodeJson(j));
}

void fuentesCatalogoArchivo(Server&, Response& w, Request& r) {
    // The weight falls back to 400. A failure is answered with 502, as for a source behind this
    // server, not as a mistake in the request.
    auto f = FuenteCatalogo(r.context(), r.query("familia"), atoiDef(r.query("peso"), 400));
    if (!f) return writeErr(w, 502, f.error());
    // The browser may keep a catalogue font for 86400 seconds, one day; the user's own fonts are
    // sent with no-store instead.
    writeFuente(w, f->archivo.Nombre, "private, max-age=86400", f->bytes);
}

void fuentesMias(Server& s, Response& w, Request&) {
    Core& core = *s.svc().core;
    auto mias = MisFuentes(core);
    writeJSONText(w, 200,
                  encodeJson(Json{{"carpeta", carpetaMisFuentes(core)},
                                  {"fuentes", mias.empty() ? Json::array() : toJson(mias)}}));
}

void fuentesMiasSubir(Server& s, Response& w, Request& r) {
    std::string nombre = r.query("nombre");
    // The extension picks the limit: a ".zip" may reach 80 MiB, any other name 8 MiB.
    int64_t limite = extensionDe(nombre) == ".zip" ? kZipFuentesMax : kFuenteMax;
    // The route's limit fits the zip, so a single font has to be checked here. The read stops one
    // byte past the limit: 8388608 bytes pass, and 8388609 are refused before AgregarMisFuentes
    // sees them.
    auto bytes = r.readUpTo(limite + 1);
    if (!bytes) return writeErr(w, 400, bytes.error());
    if (int64_t(bytes->size()) > limite) return writeErr(w, 400, Error("el archivo es demasiado grande"));
    auto added = AgregarMisFuentes(*s.svc().core, nombre, *bytes, r.context());
    if (!added) return writeErr(w, 400, added.error());
    writeJSONText(w, 200, encodeJson(Json{{"fuentes", added->empty() ? Json::array() : toJson(*added)}}));
}

void fuentesMiasArchivo(Server& s, Response& w, Request& r) {
    std::string archivo = r.query("archivo");
    auto bytes = LeerMiFuente(*s.svc().core, archivo);
    // A font that cannot be read is a 404 here, where it is the thing asked for; in
    // estiloFuenteMia the same failure is a 400, as the name came in the body.
    if (!bytes) return writeErr(w, 404, bytes.error());
    writeFuente(w, archivo, "no-store", *bytes);
}

void estiloFuenteMia(Server& s, Response& w, Request& r) {
    fuenteMiaBody body;
    if (auto read = readBody(r, body); !read) return writeErr(w, 400, read.error());
    // The font is read from the user's collection first and then given to the style as bytes, so a
    // failed read leaves the style untouched.
    auto bytes = LeerMiFuente(*s.svc().core, body.archivo);
    if (!bytes) return writeErr(w, 400, bytes.error());
    auto rel = s.svc().estilos->copiarMiFuente(r.pathValue("slug"), body.archivo, *bytes);
    if (!rel) return writeErr(w, 400, rel.error());
    writeJSON(w, 200, Json{{"archivo", *rel}});
}

void estiloFuenteCatalogo(Server& s, Response& w, Request& r) {
    fuenteCatalogoBody body;
    if (auto read = readBody(r, body); !read) return writeErr(w, 400, read.error());
    auto puesta = s.svc().estilos->PonerFuenteCatalogo(r.context(), r.pathValue("slug"), body.familia, body.peso);
    if (!puesta) return writeErr(w, 400, puesta.error());
    // The file and the weight are those the operation returned, not a repeat of the request, so
    // the window should use this "peso" and not the one it sent.
    writeJSON(w, 200, Json{{"archivo", puesta->first}, {"peso", puesta->second}});
}

void fuentesFontshare(Server&, Response& w, Request&) {
    writeJSONText(w, 200, encodeJson(Json{{"fuentes", toJson(fuentesRecomendadas())}}));
}

void fuentesFontshareAbrir(Server&, Response& w, Request& r) {
    fontshareBody body;
    if (auto read = readBody(r, body); !read) return writeErr(w, 400, read.error());
    // The window sends only a slug and the address comes from paginaFontshare. An empty address
    // means the slug is not among the recommended fonts, and nothing is opened, so this route
    // cannot be used to open an arbitrary page.
    std::string pagina = paginaFontshare(body.slug);
    if (pagina.empty()) return writeErr(w, 400, Error("esa fuente no está en las recomendadas"));
    if (auto abierto = shellOpen(pagina); !abierto) return writeErr(w, 400, abierto.error());
    writeJSON(w, 200, Json{{"ok", true}});
}

// ---- components and the project's style ------------------------------------

void compLista(Server& s, Response& w, Request& r) {
    auto p = s.svc().projects->Load(r.pathValue("id"));
    if (!p) return writeErr(w, 404, p.error());
    const Estilos& est = *s.svc().estilos;
    // "estilo" is what EstiloDe makes of the project's own value, which may differ from the text
    // stored in p.
    writeJSONText(w, 200,
                  encodeJson(Json{{"componentes", toJson(Componentes(*s.svc().projects, est, *p))},
                                  {"estilo", est.EstiloDe(p->estilo)}}));
}

void compNuevo(Server& s, Response& w, Request& r) {
    ComponenteInput in;
    if (auto read = readBody(r, in); !read) return writeErr(w, 400, read.error());
    auto puesto =
        NuevoComponente(*s.svc().projects, *s.svc().estilos, r.context(), r.pathValue("id"), kAutorVentana, in);
    if (!puesto) return writeErr(w, 400, puesto.error());
    // "capa" is the whole new layer here, while compDuplicar sends only the copy's id under the
    // same key.
    writeProjectPayload(s, w, puesto->first, Json{{"capa", toJson(puesto->second)}});
}

void compTextos(Server& s, Response& w, Request& r) {
    compTextosBody body;
    if (auto read = readBody(r, body); !read) return writeErr(w, 400, read.error());
    auto p = s.svc().projects->Load(r.pathValue("id"));
    if (!p) return writeErr(w, 404, p.error());
    // Works on the p loaded above, and the answer is built from that same p without a second load.
    if (auto hecho = TextosComponente(*s.svc().projects, r.context(), *p, r.pathValue("capa"), body.textos,
                                      kAutorVentana);
        !hecho)
        return writeErr(w, 400, hecho.error());
    writeProjectPayload(s, w, *p);
}

void compDuplicar(Server& s, Response& w, Request& r) {
    auto copia = DuplicarComponente(*s.svc().projects, *s.svc().estilos, r.context(), r.pathValue("id"),
                                    r.pathValue("capa"), kAutorVentana);
    if (!copia) return writeErr(w, 400, copia.error());
    writeProjectPayload(s, w, copia->first, Json{{"capa", copia->second.id}});
}

void compEstilo(Server& s, Response& w, Request& r) {
    compEstiloBody body;
    if (auto read = readBody(r, body); !read) return writeErr(w, 400, read.error());
    Projects& ps = *s.svc().projects;
    const Estilos& est = *s.svc().estilos;
    auto p = ps.Load(r.pathValue("id"));
    if (!p) return writeErr(w, 404, p.error());
    std::string capa = r.pathValue("capa");
    if (capa != "todos") {
        if (auto hecho = ActualizarComponente(ps, est, *p, capa, body.estilo); !hecho)
            return writeErr(w, 400, hecho.error());
        return writeProjectPayload(s, w, *p);
    }
    int actualizados = 0;
    // The list is taken once, before the first update, so the updates do not change which
    // components are visited.
    for (const auto& c : Componentes(ps, est, *p)) {
        // Components already up to date, or whose style is missing, are skipped and not counted:
        // of five with two outdated and one of those without its style, "actualizados" is 1.
        if (!c.desactualizado || c.sinEstilo) continue;
        // The first failure ends the request with a 400. If the third update fails, the two before
        // it have already been made, but the window receives no payload that shows them.
        if (auto hecho = ActualizarComponente(ps, est, *p, c.capa, ""); !hecho) return writeErr(w, 400, hecho.error());
        actualizados++;
    }
    writeProjectPayload(s, w, *p, Json{{"actualizados", actualizados}});
}

void proyectoEstilo(Server& s, Response& w, Request& r) {
    proyectoEstiloBody body;
    if (auto read = readBody(r, body); !read) return writeErr(w, 400, read.error());
    std::string id = r.pathValue("id");
    auto aplicado =
        AplicarEstilo(*s.svc().projects, *s.svc().estilos, r.context(), id, body.estilo, body.componentes, kAutorVentana);
    // The result carries its error as an optional field beside the project, so it has to be tested
    // before p is taken.
    if (aplicado.error) return writeErr(w, 400, *aplicado.error);
    Project p = std::move(aplicado.p);
    // A second, separate step that runs after the style is applied and starts from the project's
    // id, not from p. If it fails the answer is a 400 although the first step has already
    // succeeded.
    if (body.subtitulos) {
        auto subs = EstiloEnSubtitulos(*s.svc().projects, r.context(), id, body.estilo, kAutorVentana);
        if (!subs) return writeErr(w, 400, subs.error());
        // Replaces the project of the first step, so that the payload shows the subtitles as well.
        p = std::move(*subs);
    }
    // Counts what AplicarEstilo refreshed; the subtitle step adds nothing to it.
    writeProjectPayload(s, w, p, Json{{"actualizados", aplicado.refrescadas}});
}

}  // namespace studio
