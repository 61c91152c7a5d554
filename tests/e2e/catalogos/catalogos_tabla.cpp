// Writes, as JSON on standard output, what the program's one table of each
// catalogue holds, straight from the tables and the functions that read
// them: the looks (with what the edit check stores for a preset alone and
// the number fields a look has), the transitions (with what the renderer
// draws and the words that mean a cut), the edit operations, and which
// fields of a clip its timing reads; and the script "GET /catalogos.js"
// serves, which the page loads. The script test beside it compares each
// with what the page has.
#include <cmath>
#include <cstdio>
#include <vector>

#include "../ritmo/clips.h"
#include "base/json.h"
#include "project/catalogos.h"
#include "project/looks.h"
#include "project/ops.h"
#include "project/project.h"
#include "project/ritmo.h"
#include "project/transitions.h"
#include "render/graph.h"

using namespace studio;
using studio::tablas::make;
using studio::tablas::ramp;

namespace {

// The length and the source time at a few points.
std::vector<double> timing(const Clip& c, double d) {
    std::vector<double> v{c.Dur()};
    for (double f : {0.0, 0.3, 0.7, 1.0}) v.push_back(srcAt(c, d * f));
    return v;
}

bool differ(const std::vector<double>& a, const std::vector<double>& b) {
    for (size_t i = 0; i < a.size(); i++) {
        if (std::isnan(a[i]) != std::isnan(b[i])) return true;
        if (!std::isnan(a[i]) && std::fabs(a[i] - b[i]) > 1e-9) return true;
    }
    return false;
}

// A value changed the same way the script test changes it: numbers +0.5,
// flags flipped; texts, lists and nulls are left alone (nullopt).
std::optional<Json> changed(const Json& v) {
    if (v.is_boolean()) return Json(!v.get<bool>());
    if (v.is_number()) return Json(v.get<double>() + 0.5);
    return std::nullopt;
}

// The fields (and "object.member" for the members of an object) whose change
// moves a clip's length or source times, over every clip given.
Json timingFields(const std::vector<Clip>& clips) {
    std::vector<std::string> fields;
    auto note = [&](const std::string& f) {
        for (const auto& x : fields) {
            if (x == f) return;
        }
        fields.push_back(f);
    };
    for (const Clip& c : clips) {
        const Json j = toJson(c);
        const auto base = timing(c, c.Dur());
        auto tryOne = [&](const std::string& name, const Json& j2) {
            Clip c2;
            if (!fromJson(j2, c2)) return;
            if (differ(base, timing(c2, c.Dur()))) note(name);
        };
        for (const auto& [k, v] : j.items()) {
            if (auto n = changed(v)) {
                Json j2 = j;
                j2[k] = *n;
                tryOne(k, j2);
            } else if (v.is_object()) {
                for (const auto& [m, mv] : v.items()) {
                    auto n2 = changed(mv);
                    if (!n2) continue;
                    Json j2 = j;
                    j2[k][m] = *n2;
                    tryOne(k + "." + m, j2);
                }
            }
        }
    }
    return Json(fields);
}

}  // namespace

int main() {
    Json looks = Json::array();
    for (const LookEntry& e : lookTable()) {
        Look only;
        only.preset = std::string(e.key);
        auto stored = normLook(only);
        Json words = Json::array();
        for (auto w : e.words) words.push_back(std::string(w));
        looks.push_back(Json::object({{"key", std::string(e.key)},
                                      {"label", std::string(e.label)},
                                      {"words", words},
                                      {"stored", stored && *stored ? toJson(**stored) : Json()}}));
    }
    // Every number field of a look: a look with none of them 0.
    Look full;
    for (double* v : {&full.exposure, &full.contrast, &full.saturation, &full.temp, &full.vignette, &full.tint,
                      &full.fade, &full.split, &full.grain})
        *v = 0.5;
    const Json fullJson = toJson(full);
    Json lookFields = Json::array();
    for (const auto& [k, v] : fullJson.items()) {
        if (v.is_number()) lookFields.push_back(k);
    }

    Json transitions = Json::array();
    for (const TransitionEntry& e : transitionTable()) {
        auto byLabel = transitionKind(e.label);
        transitions.push_back(Json::object({{"kind", std::string(e.kind)},
                                            {"label", std::string(e.label)},
                                            {"drawn", knownTransition(e.kind)},
                                            {"labelSelects", byLabel ? Json(*byLabel) : Json()}}));
    }
    Json cutWords = Json::array();
    for (auto w : kNoTransitionWords) cutWords.push_back(std::string(w));

    Json ops = Json::array();
    for (const auto& name : opNames()) {
        const OpEntry* e = findOp(name);
        ops.push_back(Json::object(
            {{"name", name}, {"label", opLabel(name)}, {"clip", isClipOp(name)}, {"main", e && e->main}}));
    }

    std::vector<Clip> clips = {
        make(1, 5, 2),        make(0.5, 3.5, 0.5),  make(2, 8, 3, true),   make(1, 7, 0.25, true),
        make(1, 3, 0, false, true, 1.5), make(1, 4, 2, false, true, 0.75), ramp(1, 5, 1, 4),
        ramp(2, 10, 4, 1),    ramp(1, 5, 1, 3, true), ramp(1, 5, 1, 3, false, true),
    };
    Json clipRows = Json::array();
    for (const Clip& c : clips) clipRows.push_back(toJson(c));

    auto script = catalogosScript();
    if (!script) {
        std::fprintf(stderr, "%s\n", script.error().text().c_str());
        return 1;
    }
    Json out = Json::object({{"looks", looks},
                             {"lookFields", lookFields},
                             {"transitions", transitions},
                             {"cutWords", cutWords},
                             {"ops", ops},
                             {"timing", Json::object({{"clips", clipRows}, {"fields", timingFields(clips)}})},
                             {"script", *script}});
    return tablas::imprimir(out);
}
