// Prints the film page that paginaPlan makes, so that the script and page
// tests load the pages of the C++ code. Standard input holds one JSON object:
// "plan" (a film plan), and optionally "tomas" (the times of each shot:
// desde, hasta, inicio, fin) and "duracion"; without them the shots follow
// one another by their scenes' seconds and the narration fills each shot.
// Validar's text, when the plan does not pass, goes to standard error.
#include <cstdio>
#include <iostream>
#include <iterator>
#include <string>

#include "acciones/film.h"
#include "base/json.h"
#include "film/pagina.h"

using namespace studio;

int main() {
    std::string entrada((std::istreambuf_iterator<char>(std::cin)), std::istreambuf_iterator<char>());
    auto doc = parseJson(entrada);
    if (!doc || !doc->is_object() || !doc->contains("plan")) {
        std::fprintf(stderr, "se esperaba un objeto con plan\n");
        return 2;
    }
    acciones::Plan plan;
    if (auto r = fromJson((*doc)["plan"], plan); !r) {
        std::fprintf(stderr, "%s\n", r.error().text().c_str());
        return 2;
    }
    if (auto v = plan.Validar(); !v) std::fprintf(stderr, "%s\n", v.error().text().c_str());
    std::vector<tomaCine> tomas;
    double t = 0;
    const Json* tiempos = doc->contains("tomas") ? &(*doc)["tomas"] : nullptr;
    for (size_t i = 0; i < plan.Escenas.size(); i++) {
        tomaCine toma;
        static_cast<acciones::Escena&>(toma) = plan.Escenas[i];
        if (tiempos && i < tiempos->size()) {
            const Json& x = (*tiempos)[i];
            toma.desde = x.value("desde", 0.0);
            toma.hasta = x.value("hasta", 0.0);
            toma.inicio = x.value("inicio", toma.desde);
            toma.fin = x.value("fin", toma.hasta);
        } else {
            toma.desde = toma.inicio = t;
            toma.hasta = toma.fin = t + plan.Escenas[i].Segundos;
        }
        t = toma.hasta;
        tomas.push_back(std::move(toma));
    }
    double duracion = doc->value("duracion", t);
    auto pagina = paginaPlan(plan, tomas, duracion);
    if (!pagina) {
        std::fprintf(stderr, "%s\n", pagina.error().text().c_str());
        return 1;
    }
    std::fwrite(pagina->data(), 1, pagina->size(), stdout);
    return 0;
}
