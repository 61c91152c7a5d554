/*
 * Turns a plan and its timed shots into one HTML page. paginaPlan gathers the shots, palette,
 * format, length and technique names into a JSON object, then fills two markers of the embedded
 * template, the scripts first and the data second. An embedded text that is not found reads as
 * empty and raises no error.
 */
#include "film/pagina.h"

#include "base/embedded.h"
#include "film/direccion.h"

namespace studio {

namespace {

std::string_view embebido(std::string_view path) { return embeddedFile(path).value_or(""); }

// s with its first occurrence of marca replaced by texto.
std::string reemplazarPrimero(std::string s, std::string_view marca, std::string_view texto) {
    size_t at = s.find(marca);
    // Without the marker s comes back unchanged.
    if (at != std::string::npos) s.replace(at, marca.size(), texto);
    return s;
}

}  // namespace

std::string_view plantillaPagina() { return embebido("cine/pagina.html"); }
std::string_view guionDibujo() { return embebido("cine/dibujo.js"); }
std::string_view guionMundo() { return embebido("cine/mundo.js"); }

Json tomaJson(const tomaCine& toma) {
    Json j = toJson(static_cast<const acciones::Escena&>(toma));
    j["desde"] = toma.desde;
    j["hasta"] = toma.hasta;
    j["inicio"] = toma.inicio;
    j["fin"] = toma.fin;
    return j;
}

std::map<std::string, std::string> tecnicasTomas(std::span<const tomaCine> tomas) {
    std::map<std::string, std::string> out;
    // Shots that share an Estilo write the same value, since the technique is looked up by the
    // style alone.
    for (const tomaCine& t : tomas)
        if (t.Imagen == acciones::kImagenOriginal) out[t.Estilo] = std::string(tecnicaDe(t.Estilo).tecnica);
    return out;
}

Result<std::string> paginaPlan(const acciones::Plan& plan, std::span<const tomaCine> tomas, double duracion) {
    Json datos = Json::object();
    datos["sinSubtitulos"] = plan.SinSubtitulos;
    datos["piezas"] = plan.Piezas.empty() ? Json(nullptr) : toJson(plan.Piezas);
    Json lista = Json::array();
    for (const tomaCine& t : tomas) lista.push_back(tomaJson(t));
    datos["tomas"] = std::move(lista);
    datos["paleta"] = plan.Paleta;
    datos["formato"] = plan.Formato;
    datos["duracion"] = duracion;
    datos["tecnicas"] = toJson(tecnicasTomas(tomas));
    // The writer escapes <, > and &, so no text of the plan can close the script.
    std::string json = TRY(encodeJson(datos));
    // The newline keeps the second script off the last line of the first.
    std::string guiones = std::string(guionMundo()) + "\n" + std::string(guionDibujo());
    std::string pagina = reemplazarPrimero(std::string(plantillaPagina()), "/*DIRECCION*/", guiones);
    // The data goes in last, so plan text that happens to equal the scripts' marker is not
    // replaced by them.
    return reemplazarPrimero(std::move(pagina), "/*DATOS*/", json);
}

}  // namespace studio
