/*
 * Finds out which version is published for this program's channel and compares version numbers.
 * pedirVersion makes one request and validates the JSON it gets; avisoVersiones::consultar sits in
 * front of it and repeats the last outcome, good or bad, until a waiting time has passed. Parsing
 * is strict and lives in grupos, on which the validity test and the comparison both rest.
 */
#include "account/actualizacion.h"

#include <cstdlib>

#include "base/gofmt.h"
#include "base/httpclient.h"
#include "base/strings.h"
#include "base/version.h"

namespace studio {

namespace {

// The groups of a version, or none.
std::optional<std::array<int, 3>> grupos(std::string_view v) {
    std::array<int, 3> n{};
    size_t i = 0;
    for (int g = 0; g < 3; g++) {
        size_t inicio = i;
        int valor = 0;
        while (i < v.size() && v[i] >= '0' && v[i] <= '9' && i - inicio < 4) valor = valor * 10 + (v[i++] - '0');
        // The loop stops after four digits, which keeps the value small, and a fifth is refused
        // here: "1.2.3" gives {1, 2, 3}, while "12345.0.0" and "1..3" give none.
        if (i == inicio || (i < v.size() && v[i] >= '0' && v[i] <= '9')) return std::nullopt;
        n[size_t(g)] = valor;
        if (g < 2) {
            if (i >= v.size() || v[i] != '.') return std::nullopt;
            i++;
        }
    }
    // Refuses anything after the third group, such as "1.2.3-beta".
    if (i != v.size()) return std::nullopt;
    return n;
}

}  // namespace

bool versionValida(std::string_view v) {
    return grupos(v).has_value();
}

// An invalid text counts as 0.0.0, so it compares lower than any other valid version.
std::array<int, 3> partesVersion(std::string_view v) {
    return grupos(v).value_or(std::array<int, 3>{0, 0, 0});
}

// Compares as numbers, not as text: 1.10.0 against 1.9.0 gives 1.
int compararVersion(std::string_view a, std::string_view b) {
    auto x = partesVersion(a), y = partesVersion(b);
    for (size_t i = 0; i < 3; i++) {
        if (x[i] != y[i]) return x[i] < y[i] ? -1 : 1;
    }
    return 0;
}

std::string direccionVersiones(std::string_view deLaCompilacion) {
    const char* v = std::getenv(kVersionURL);
    if (v && !trimSpace(v).empty()) return trimSpace(v);
    return trimSpace(deLaCompilacion);
}

Result<versionPublicada> pedirVersion(const Context& ctx, const std::string& direccion) {
    if (direccion.empty()) return fail("esta copia no tiene dirección de versiones");
    // The limit is set on top of the caller's Context, so whichever ends first stops the request.
    auto [corto, cancelar] = withTimeout(ctx, kLimiteFeedVersiones);
    CancelOnExit alSalir{cancelar};
    HttpRequest req{.method = "GET", .url = direccion};
    req.headers = {{"User-Agent", "Tolvane/" + std::string(kVersion)}, {"Cache-Control", "no-cache"}};
    req.maxBody = kMaxFeedVersiones;
    auto resp = TRY(HttpClient::shared()->send(corto, req));
    if (resp.status != 200) return fail(Errorf("version.json: %s", statusLine(resp.status)));
    auto doc = TRY(parseJson(resp.body));
    versionPublicada v;
    if (doc.is_object() && doc.contains(kCanalVersiones)) TRY(fromJson(doc[std::string(kCanalVersiones)], v));
    if (!versionValida(v.version)) return fail("version.json no trae una versión válida para este canal");
    return v;
}

Result<versionPublicada> avisoVersiones::consultar(const Context& ctx, Time ahora, const std::string& direccion) {
    // Held during the request too: callers that arrive meanwhile wait, then usually get its
    // outcome instead of asking again.
    std::lock_guard lk(mu);
    if (!revisado.isZero() && ahora.sub(revisado) < espera) {
        if (err) return fail(*err);
        return ultima;
    }
    auto r = pedirVersion(ctx, direccion);
    revisado = ahora;
    // A failure is kept as well, with its own waiting time, so that an unreachable server is not
    // asked on each call.
    espera = r ? kEsperaVersiones : kEsperaVersionesFallo;
    ultima = r ? *r : versionPublicada{};
    err = r ? std::nullopt : std::optional<Error>(r.error());
    return r;
}

}  // namespace studio
