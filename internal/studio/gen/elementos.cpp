// Element detection for the region mark: Google names the image's main
// elements with their boxes, once per image.
#include <algorithm>

#include "base/filepath.h"
#include "base/files.h"
#include "base/gofmt.h"
#include "base/strings.h"
#include "base/utf8.h"
#include "core/core.h"
#include "gen/providers.h"

namespace studio {

namespace {

// A sentence in the prompt is only a request to the model. Coordinate range, item count and label
// length are enforced again in elementosDe.
constexpr std::string_view kModeloElementos = "gemini-4-hydrogen";
constexpr std::string_view kPromptElementos =
    "Detect the prominent items in the image: each whole character or person, their face, each main piece of "
    "clothing, and the main objects and texts. At most 12 items, the most notable first. Labels in Spanish, one to "
    "three words, lowercase. The box_2d should be [ymin, xmin, ymax, xmax] normalized to 0-1000.";
constexpr size_t kMaxElementos = 12;
constexpr size_t kMaxNombre = 40;
// Least width and height of a kept box, as a fraction of the image side: 0.02 is 20 of the model's
// 1000 units.
constexpr double kMinLado = 0.02;
constexpr double kSegundosElementos = 120;
constexpr int64_t kMaxDatosElementos = 3000000;

// One item as the model writes it. Vertical comes first in box_2d (ymin, xmin, ymax, xmax), while
// Elemento takes x before y.
struct caja {
    std::vector<double> box_2d{};
    std::string label{};
    static constexpr auto jsonFields() {
        return std::tuple{field("box_2d", &caja::box_2d), field("label", &caja::label)};
    }
};

struct respuestaCajas {
    std::vector<caja> boxes{};
    static constexpr auto jsonFields() { return std::tuple{field("boxes", &respuestaCajas::boxes)}; }
};

// Turns the 0-1000 scale into a fraction and pulls stray values to the edge: 250 gives 0.25, 1040
// gives 1, -5 gives 0.
double milesimas(double v) {
    return std::clamp(v / 1000, 0.0, 1.0);
}

// The property names must stay equal to those in the jsonFields of caja and respuestaCajas, which
// decode the answer. The schema sets no length for box_2d, so elementosDe checks for four numbers
// itself.
Json esquemaElementos() {
    Json cajaJ = {{"type", "object"},
                  {"properties",
                   {{"box_2d", {{"type", "array"}, {"items", {{"type", "integer"}}}}}, {"label", {{"type", "string"}}}}},
                  {"required", Json::array({"box_2d", "label"})}};
    return {{"type", "object"},
            {"properties", {{"boxes", {{"type", "array"}, {"items", cajaJ}}}}},
            {"required", Json::array({"boxes"})}};
}

}  // namespace

// Unusable items are skipped one by one; only text that cannot be decoded is an error. The list
// may therefore be empty, which Elementos turns into its own error.
Result<std::vector<Elemento>> elementosDe(std::string_view answer) {
    std::string text = trimSpace(answer);
    // The longer fence must be tried first: removing the bare one from "```json" would leave
    // "json" before the data and spoil the decoding.
    for (std::string_view fence : {"```json", "```"}) {
        if (hasPrefix(text, fence)) text = text.substr(fence.size());
    }
    if (hasSuffix(text, "```")) text.resize(text.size() - 3);
    text = trimSpace(text);
    respuestaCajas got;
    if (!decodeJsonInto(text, got))
        return fail(Errorf("Google respondió algo que no se pudo leer: %.80s", text));
    std::vector<Elemento> out;
    for (const auto& c : got.boxes) {
        if (out.size() == kMaxElementos) break;
        if (c.box_2d.size() != 4) continue;
        double ymin = milesimas(c.box_2d[0]), xmin = milesimas(c.box_2d[1]);
        double ymax = milesimas(c.box_2d[2]), xmax = milesimas(c.box_2d[3]);
        std::string nombre = join(fields(c.label), " ");
        if (runeCount(nombre) > kMaxNombre) nombre = truncateRunes(nombre, kMaxNombre) + "…";
        // A box [100, 200, 600, 500] becomes x 0.2, y 0.1, w 0.3, h 0.5. Swapped corners give a
        // negative side, which the minimum below drops as well.
        Elemento e{nombre, xmin, ymin, xmax - xmin, ymax - ymin};
        if (e.w < kMinLado || e.h < kMinLado || nombre.empty()) continue;
        out.push_back(std::move(e));
    }
    return out;
}

// Tries the cache before looking at the key, so an image already examined is answered without a
// key or a request.
Result<std::vector<Elemento>> GenManager::Elementos(const Context& ctx, const std::string& digest) {
    auto [path, rec, known] = core_.Store->RefPath(digest);
    if (!known || rec.Kind != "image") return fail("esa imagen ya no está; vuelve a agregarla");
    std::string cache = pathJoin(core_.WS.Hidden("cache"), "elementos", safeKey(digest) + ".json");
    if (auto kept = readFile(cache)) {
        // An unreadable or empty cached list counts as no cache: the image is sent again and a
        // good answer replaces the file.
        std::vector<Elemento> list;
        if (decodeJsonInto(*kept, list) && !list.empty()) return list;
    }
    if (trimSpace(core_.Store->GoogleKey()).empty())
        return fail("primero configura tu API key de Google AI Studio en Ajustes");

    std::string url = TRY(dataURLMax(ctx, digest, kMaxDatosElementos));
    std::string_view rest = std::string_view(url).substr(std::string_view("data:").size());
    // In "image/png;base64,AAAA" cut is 9, and the data starts 8 characters later, the length of
    // the marker.
    size_t cut = rest.find(";base64,");
    std::string mime(rest.substr(0, cut));
    std::string data(cut == std::string_view::npos ? std::string_view{} : rest.substr(cut + 8));

    GRequest req;
    req.model = std::string(kModeloElementos);
    req.input = Json::array({toJson(GContent{.type = "text", .text = std::string(kPromptElementos)}),
                             toJson(GContent{.type = "image", .data = data, .mime_type = mime})});
    req.response_format = {{"type", "text"}, {"mime_type", "application/json"}, {"schema", esquemaElementos()}};
    req.generation_config = {{"thinking_level", "low"}};
    // The limit starts after the image has been prepared, so it covers the request alone.
    auto [limited, cancel] = withTimeout(ctx, kSegundosElementos);
    CancelOnExit stop{cancel};
    auto got = google().Create(limited, req);
    if (!got) {
        noteAuth(kGoogleWord, got.error());
        return fail(got.error());
    }
    std::string status = googleStatus(got->status);
    if (status == "failed" || status == "canceled") {
        std::string why = trimSpace(got->errorText());
        return fail(why.empty() ? std::string("Google no pudo revisar la imagen") : why);
    }
    auto list = TRY(elementosDe(got->Text()));
    // Returning before the write keeps empty results out of the cache, so a later call asks again.
    if (list.empty()) return fail("Google no encontró elementos claros en esta imagen; marca la zona a mano");
    // The cache only spares a second request: a failed write changes nothing else.
    if (mkdirAll(pathDir(cache), 0755)) {
        if (auto text = marshal(list)) (void)writeFileAtomic(cache, *text, 0644);
    }
    return list;
}

}  // namespace studio
