#pragma once
// Small plans for the acciones tests: a valid plan of catalogue scenes, a
// valid original scene, and the validation text (empty when the plan passes).
#include <string>

#include "acciones/arte.h"
#include "acciones/film.h"

namespace planes {

using namespace studio::acciones;

inline Escena escenaCatalogo(double segundos = 7.5, std::string imagen = "reloj") {
    Escena e;
    e.Titulo = "El reloj de la plaza";
    e.Texto = "Cada mañana el reloj marca la hora de abrir.";
    e.Imagen = std::move(imagen);
    e.Segundos = segundos;
    return e;
}

inline Capa rect(double ancho = 100, double alto = 60) {
    Capa c;
    c.Tipo = "rect";
    c.Ancho = ancho;
    c.Alto = alto;
    return c;
}

inline Capa ruta(std::string trazo) {
    Capa c;
    c.Tipo = "ruta";
    c.Trazo = std::move(trazo);
    return c;
}

inline Capa rotulo(std::string t) {
    Capa c;
    c.Tipo = "texto";
    c.Texto = std::move(t);
    return c;
}

inline Capa figura() {
    Capa c;
    c.Tipo = "stickman";
    c.X = -120;
    c.Alto = 160;
    return c;
}

inline Capa usaPieza(std::string id) {
    Capa c;
    c.Tipo = "pieza";
    c.Pieza = std::move(id);
    return c;
}

inline Escena escenaOriginal(std::vector<Capa> capas = {rect()}) {
    Escena e;
    e.Titulo = "Dibujo";
    e.Imagen = "original";
    e.Estilo = "vox-halftone";
    e.Direccion = "Plano medio, la caja entra desde la izquierda.";
    e.Fondo = "#101820";
    e.Capas = std::move(capas);
    e.Segundos = 6;
    return e;
}

inline Plan plan(size_t escenas = 1, double segundos = 7.5) {
    Plan p;
    p.Titulo = "Una mañana en la plaza";
    p.Formato = "16:9";
    p.Paleta = "tinta";
    for (size_t i = 0; i < escenas; i++) p.Escenas.push_back(escenaCatalogo(segundos));
    return p;
}

inline Plan conEscena(Escena e) {
    Plan p = plan(0);
    p.Escenas.push_back(std::move(e));
    return p;
}

inline std::string texto(const studio::Result<void>& r) {
    return r ? std::string() : r.error().text();
}
inline std::string validar(const Plan& p) {
    return texto(p.Validar());
}

}  // namespace planes
