/*
 * Connects the film functions of the studio namespace to an App. The App's own methods forward to
 * them with the App and its narrator filled in, and servicioCine packs the same kind of calls into
 * callbacks, turning typed results into Json where needed.
 */
#include "app/app.h"
#include "film/cine.h"
#include "film/direccion.h"
#include "film/cine_produccion.h"
#include "film/cine_sonido.h"
#include "film/ensayo_cine.h"
#include "styles/explainer.h"

namespace studio {

Result<std::string> App::crearCine(const Context& ctx, const acciones::Plan& plan, std::string_view voz,
                                   const std::function<void(int)>& progreso) {
    return studio::crearCine(*this, Narrador, ctx, plan, voz, progreso);
}

bool App::verificarVozCine(const Context& ctx, const std::string& video, std::string_view pelicula) {
    return studio::verificarVozCine(*this, ctx, video, pelicula);
}

}  // namespace studio

namespace studio {

// The callbacks that use app hold it by reference and copy nothing from it, so the App has to
// outlive the returned CineServicio.
CineServicio servicioCine(App& app) {
    CineServicio c;
    c.planBase = [&app](const std::string& id) { return planBase(app.WS.Folder("claude"), id); };
    c.ficha = [&app](std::string_view estilo) -> Result<Json> { return toJson(TRY(app.fichaDireccion(estilo))); };
    c.estilosPlan = [&app](const acciones::Plan& plan) -> Result<void> {
        // Only success or the error is passed on; the map of styles is dropped.
        TRY(app.estilosPlan(plan));
        return {};
    };
    c.referencias = [&app]() -> Result<Json> { return toJson(TRY(app.direccionExplainer())); };
    c.validarSonido = [](const acciones::Plan& plan) { return validarSonido(plan); };
    c.ensayar = [&app](const Context& ctx, const acciones::Plan& plan, int n) {
        return ensayarPlano(app, *app.Explainer, ctx, plan, n);
    };
    c.producir = [&app](Server& s, std::shared_ptr<cineChat> job, std::string voz) {
        producirCine(s, ProduccionCine{&app, &app.Narrador, app.Films.get()}, std::move(job), std::move(voz));
    };
    return c;
}

}  // namespace studio
