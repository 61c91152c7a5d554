#pragma once
// Film production: an approved film plan and a chosen voice become a film
// folder that the Davirazad Adavi engine renders. Every scene is narrated,
// the scenes are laid on a frame-aligned time line around their voices, the
// narration track, the sound and the score are written, then the subtitles,
// the label texts, the page and the manifest; the folder is made whole under
// a hidden name in the agents' folder and appears under its id in one step.
// After the render, verificarVozCine checks the video's sound against the
// film's time line.
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "acciones/film.h"
#include "base/context.h"
#include "base/error.h"
#include "base/json.h"
#include "film/pagina.h"  // tomaCine, the timed shot of tiempos.json

namespace studio {

class Core;
struct Narrador;

// The voice word of a film without narration.
inline constexpr std::string_view kSinVoz = "sin";
// The longest film, in seconds.
inline constexpr double kMaxCine = 300;

// The end of a shot that starts at desde, is planned for segundos and whose
// voice ends at fin: at least its planned length and 0.22 s past its voice,
// on the next boundary of the frame grid (a value within 1e-8 of a frame
// above one stays on it).
double hastaToma(double desde, double segundos, double fin, int fps);

// A subtitle time: "01:02:05,250".
std::string relojSRT(double segundos);

// The label texts of the plan: the text layers of every piece in order, then
// those of every scene; the film page takes them back by position.
std::vector<std::string> rotulos(const acciones::Plan& plan);

// Produces the plan's film with the voice ("sin": no narration; any other
// word goes to the narrator as it is), calling progreso with each scene's
// number (from 1) as it is timed; the new film folder's name.
Result<std::string> crearCine(Core& core, const Narrador& narrador, const Context& ctx, const acciones::Plan& plan,
                              std::string_view voz, const std::function<void(int)>& progreso);

// Whether the video's sound holds an audible voice in every narrated window
// of the film's time line (a film without one, or a sound that cannot be
// read, does not).
bool verificarVozCine(const Core& core, const Context& ctx, const std::string& video, std::string_view pelicula);

}  // namespace studio
