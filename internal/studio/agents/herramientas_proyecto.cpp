// The project tools: the view cut to what the agent asks for, and a batch
// of operations answered with only what it changed.
#include <cmath>
#include <limits>

#include "agents/mcp.h"
#include "agents/vista.h"
#include "base/gofmt.h"

namespace studio {

// The full view is fetched on every call and cut down afterwards, so a narrow section costs the
// same read as the whole. With all three filters blank it is returned uncut.
Result<Contenido> toolProyectoVer(const Context& ctx, mcpServer& s, const mcpArgs& a) {
    std::string id = TRY(a.need("id"));
    Json v = TRY(s.cli(ctx, cliCall{"proyecto", "ver", id}));
    if (a.str("seccion").empty() && a.str("desde").empty() && a.str("hasta").empty()) return Contenido{mcpText(v)};
    constexpr double inf = std::numeric_limits<double>::infinity();
    // A bound that is missing or does not parse becomes infinite: «desde» 12.5 alone keeps
    // everything from 12.5 onwards.
    return Contenido{mcpText(recortarVista(aGenerico(v), a.str("seccion"), a.num("desde", -inf), a.num("hasta", inf)))};
}

Result<Contenido> toolProyectoOps(const Context& parent, mcpServer& s, const mcpArgs& a) {
    std::string id = TRY(a.need("id"));
    Context ctx = parent;
    if (const Json* r = a.get("rev")) {
        double x = r->is_number() ? r->get<double>() : 0;
        // A «rev» sent as text leaves x at 0 and is refused, as are 0 and 2.5. Up to 9.0e15 a
        // double holds every integer exactly, so the cast below loses nothing.
        if (!r->is_number() || x < 1 || x != std::floor(x) || x > 9.0e15)
            return fail("rev debe ser un entero positivo de proyecto_ver");
        auto rev = int64_t(x);
        // A revision already in the caller's context takes precedence: the argument may repeat it
        // but never replace it.
        if (auto* ap = ctx.value(kRevisionChat)) {
            auto* v = std::any_cast<int64_t>(ap);
            if (v && *v != rev)
                return fail("la revisión aprobada difiere de la solicitada. Vuelve a consultar proyecto_ver");
        }
        ctx = withValue(ctx, kRevisionChat, rev);
    }
    const Json* ops = a.get("ops");
    if (!ops) return fail("falta «ops»");
    Json value = *ops;
    if (ops->is_string()) {
        auto parsed = parseJson(ops->get<std::string>());
        if (!parsed) return fail(Errorf("«ops» no es JSON válido: %w", parsed.error()));
        value = std::move(*parsed);
    }
    std::string text = TRY(encodeJson(value));
    // Must run before the edit, or there is no baseline to compare with. Failure here does not
    // stop the edit; the answer just falls back to the full result.
    auto antes = s.cli(ctx, cliCall{"proyecto", "ver", id});
    cliCall edit{"proyecto", "ops", id};
    edit.opt("json", text);
    Json despues = TRY(s.cli(ctx, edit));
    if (a.flag("completo") || !antes) return Contenido{mcpText(despues)};
    return Contenido{mcpText(resumenCambios(aGenerico(*antes), aGenerico(despues)))};
}

}  // namespace studio
