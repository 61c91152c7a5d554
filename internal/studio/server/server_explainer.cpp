/*
 * Answers the requests for film styles through the explainer service and keeps nothing between
 * calls. The example route looks its slug up in a fresh EstilosFilm list, the same source the
 * style list is sent from, before it copies a film. An unknown slug ends in the plain 404, while a
 * copy that fails is a 400 with the service's error.
 */
#include "server/server_explainer.h"

#include <algorithm>

#include "base/embedded.h"
#include "core/core.h"
#include "http/helpers.h"
#include "server/server.h"
#include "styles/explainer.h"

namespace studio {

namespace {

struct stylesAnswer {
    bool installed = false;
    std::string lib;
    std::vector<ExplainerStyle> styles;
    static constexpr auto jsonFields() {
        return std::tuple{field("installed", &stylesAnswer::installed), field("lib", &stylesAnswer::lib),
                          field("styles", &stylesAnswer::styles)};
    }
};

void image(Response& w, std::string_view type, std::string_view bytes) {
    w.setHeader("Content-Type", type);
    w.setHeader("Cache-Control", "private, max-age=3600");
    w.writeHeader(200);
    w.write(bytes);
}

}  // namespace

void explainerStyles(Server& s, Response& w, Request&) {
    stylesAnswer a;
    a.styles = s.svc().explainer->EstilosFilm();
    // Derived from the list, while lib comes from the configuration, so lib can be filled when
    // installed is false.
    a.installed = !a.styles.empty();
    a.lib = s.svc().core->Store->Config().ExplainerLib;
    writeJSON(w, 200, a);
}

void explainerPoster(Server& s, Response& w, Request& r) {
    std::string slug = r.pathValue("slug");
    // Tested before StylePoster because this cover is embedded in the program and is a JPEG, not
    // WebP.
    if (slug == kSlugDimensional) {
        auto cover = embeddedFile(std::string(kCarpetaDimensional) + "/portada.jpg");
        if (!cover) return notFound(w);
        return image(w, "image/jpeg", *cover);
    }
    auto poster = s.svc().explainer->StylePoster(slug);
    if (!poster) return notFound(w);
    image(w, "image/webp", *poster);
}

void explainerExample(Server& s, Response& w, Request& r) {
    std::string aspect = r.query("aspect");
    // An absent or unknown aspect falls to 1920x1080.
    std::string_view size = aspect == "9:16" ? "1080x1920" : aspect == "1:1" ? "1080x1080" : "1920x1080";
    std::string slug = r.pathValue("slug");
    auto styles = s.svc().explainer->EstilosFilm();
    auto style = std::find_if(styles.begin(), styles.end(), [&](const ExplainerStyle& e) { return e.slug == slug; });
    if (style == styles.end()) return notFound(w);
    auto id = s.svc().explainer->copiarEjemplo(size, *style);
    if (!id) return writeErr(w, 400, id.error());
    s.svc().core->Bump();
    writeJSON(w, 200, Json{{"id", *id}});
}

}  // namespace studio
