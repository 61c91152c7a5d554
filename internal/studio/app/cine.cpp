#include "app/app.h"
#include "film/cine.h"

namespace studio {

Result<std::string> App::crearCine(const Context& ctx, const acciones::Plan& plan, std::string_view voz,
                                   const std::function<void(int)>& progreso) {
    return studio::crearCine(*this, Narrador, ctx, plan, voz, progreso);
}

bool App::verificarVozCine(const Context& ctx, const std::string& video, std::string_view pelicula) {
    return studio::verificarVozCine(*this, ctx, video, pelicula);
}

}  // namespace studio
