#pragma once
// The version notice: the program never updates itself, it tells the person
// when the maker has published a newer version. The feed is a JSON document
// on the maker's site whose keys are channels; this program reads "gratis".
// The answer is kept for 12 hours (an hour after a failure), so that however
// many windows ask, the feed is asked at most twice a day.
#include <array>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>

#include "base/context.h"
#include "base/error.h"
#include "base/json.h"
#include "base/timeutil.h"

namespace studio {

struct versionPublicada {
    std::string version;
    bool seguridad = false;  // that version carries security fixes
    static constexpr auto jsonFields() {
        return std::tuple{field("version", &versionPublicada::version),
                          field("seguridad", &versionPublicada::seguridad)};
    }
};

// The variable that names another feed, the channel read, the most of the
// feed read, and the whole exchange's limit in seconds.
inline constexpr const char* kVersionURL = "BRENK_VERSION_URL";
inline constexpr std::string_view kCanalVersiones = "gratis";
inline constexpr size_t kMaxFeedVersiones = 16384;
inline constexpr double kLimiteFeedVersiones = 10;
// How long an answer of the feed stands, in seconds.
inline constexpr double kEsperaVersiones = 43200;
inline constexpr double kEsperaVersionesFallo = 3600;

// Whether a text is a version of three groups of one to four digits ("6.2.0").
bool versionValida(std::string_view v);
// The three numbers of a version; 0, 0, 0 for a text that is not one.
std::array<int, 3> partesVersion(std::string_view v);
// -1, 0 or 1 as a is lower than, equal to or higher than b, number by number.
int compararVersion(std::string_view a, std::string_view b);

// The feed's address: BRENK_VERSION_URL when not blank, else the build's.
std::string direccionVersiones(std::string_view deLaCompilacion);
// One request to the feed at direccion.
Result<versionPublicada> pedirVersion(const Context& ctx, const std::string& direccion);

// The cached check, one per App (its field `versiones`).
struct avisoVersiones {
    std::mutex mu;  // guards the record and serialises checks
    Time revisado;  // when the feed was last asked; zero before the first check
    double espera = 0;
    versionPublicada ultima;
    std::optional<Error> err;

    // The stored answer while it stands at ahora, else a fresh one from the
    // feed at direccion, which is then stored.
    Result<versionPublicada> consultar(const Context& ctx, Time ahora, const std::string& direccion);
};

}  // namespace studio
