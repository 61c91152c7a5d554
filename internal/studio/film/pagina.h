#pragma once
// The film page: one self-contained index.html that draws any moment of a
// film on a single canvas from the plan's data alone. It is a fixed template
// (cine/pagina.html) filled with the drawing scripts (the 3D world
// cine/mundo.js, then the 2D engine cine/dibujo.js) and the film's data as a
// JSON literal. The page offers window.render = window.seekTo (time in
// seconds), window.DUR and window.READY, and loads ./rotulos.json, and
// ./pelicula.js when a shot shows a dimensional picture, beside itself.
#include <map>
#include <span>
#include <string>
#include <string_view>

#include "acciones/film.h"
#include "base/error.h"
#include "base/json.h"

namespace studio {

// One timed shot: the scene and its place on the film's time line (seconds):
// the shot runs from desde to hasta, its narration from inicio to fin.
struct tomaCine : acciones::Escena {
    double desde = 0;
    double hasta = 0;
    double inicio = 0;
    double fin = 0;
};

// The shot as the page reads it: the scene's fields and the four times.
Json tomaJson(const tomaCine& toma);

// The technique name of every style an original shot uses.
std::map<std::string, std::string> tecnicasTomas(std::span<const tomaCine> tomas);

// The page of a film of the given length; an error only when the data
// cannot be written as JSON.
Result<std::string> paginaPlan(const acciones::Plan& plan, std::span<const tomaCine> tomas, double duracion);

// The embedded texts the page is made of.
std::string_view plantillaPagina();
std::string_view guionDibujo();
std::string_view guionMundo();

}  // namespace studio
