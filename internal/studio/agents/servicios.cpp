#include "agents/servicios.h"

#include <algorithm>
#include <filesystem>

#include "app/app.h"
#include "base/filepath.h"
#include "base/gofmt.h"
#include "base/strings.h"
#include "base/timeutil.h"
#include "core/jsonfile.h"

namespace studio {

Error sinServicio(std::string_view what) {
    return Errorf("%s todavía no está en esta versión de brenk", what);
}

std::string textoDe(const Json& o, std::string_view key) {
    if (!o.is_object()) return "";
    auto it = o.find(key);
    return it != o.end() && it->is_string() ? it->get<std::string>() : std::string();
}

std::string carpetaPedido(App& app, std::string_view id) {
    return pathJoin(app.WS.Hidden("pedidos"), safeKey(id));
}

Result<Json> cargarPedido(App& app, std::string_view id) {
    Json r;
    if (!readJSON(pathJoin(carpetaPedido(app, id), "pedido.json"), r) || !r.is_object() || textoDe(r, "id").empty())
        return fail(Errorf("pedido no encontrado: %s", id));
    return r;
}

std::vector<Json> pedidosEn(App& app) {
    std::vector<Json> out;
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(app.WS.Hidden("pedidos"), ec)) {
        if (!e.is_directory(ec)) continue;
        auto r = cargarPedido(app, e.path().filename().string());
        if (r) out.push_back(std::move(*r));
    }
    auto creado = [](const Json& r) { return Time::parseRFC3339(textoDe(r, "createdAt")).value_or(Time()); };
    std::stable_sort(out.begin(), out.end(), [&](const Json& a, const Json& b) { return creado(a).after(creado(b)); });
    return out;
}

}  // namespace studio
