// The account panel's calls once signed in: the community profile, the live
// classes and their seats, and the account pages of the maker's site.
#include "account/cuenta.h"

#include "base/strings.h"

namespace studio {

namespace {

struct respuestaPerfil {
    PerfilCuenta perfil;
    static constexpr auto jsonFields() { return std::tuple{field("perfil", &respuestaPerfil::perfil)}; }
};

Result<std::vector<ClaseCurso>> leerClases(const std::string& texto) {
    ListaClases r;
    TRY(entender(texto, r));
    return std::move(r.clases);
}

// A class id goes into the service's path as it is: one segment, nothing
// that ends the path or escapes it, and no dot segment, which the HTTP
// client would fold into the path before it ("../reservar").
bool idDeClase(std::string_view id) {
    if (id.empty() || id.size() > 64) return false;
    if (id.find_first_of("/?#%\\") != std::string_view::npos) return false;
    return id != "." && id != "..";
}

}  // namespace

const std::vector<PaginaCuenta>& paginasCuenta() {
    static const std::vector<PaginaCuenta> paginas{
        {"invitacion", "/invitacion"},
        {"borrar", "/cuenta/borrar"},
    };
    return paginas;
}

Result<void> Cuenta::GuardarPerfil(const Context& ctx, std::string_view nombre, std::string_view instagram,
                                   std::string_view tiktok, std::string_view youtube, std::string_view web) {
    PerfilEnviado p{recortar(nombre, 40), {}};
    if (p.nombre.empty()) return fail("escribe tu nombre en la comunidad");
    p.redes = RedesCuenta{recortar(instagram, 60), recortar(tiktok, 60), recortar(youtube, 60), recortar(web, 200)};
    if (!p.redes.web.empty() && !hasPrefix(p.redes.web, "https://")) return fail("el sitio web empieza por https://");
    auto cuerpo = TRY(encodeValue(p));
    std::string texto;
    auto s = TRY(conSesion(ctx, "PUT", "/api/app/perfil", cuerpo, &texto));
    respuestaPerfil r;
    TRY(entender(texto, r));
    s.perfil = std::move(r.perfil);
    TRY(guardarSesion(s));
    avisar_();
    return {};
}

Result<std::vector<ClaseCurso>> Cuenta::Clases(const Context& ctx) {
    std::string texto;
    TRY(conSesion(ctx, "GET", "/api/app/clases", std::nullopt, &texto));
    return leerClases(texto);
}

Result<std::vector<ClaseCurso>> Cuenta::Reservar(const Context& ctx, std::string_view id) {
    if (!idDeClase(id)) return fail("fecha desconocida");
    std::string texto;
    TRY(conSesion(ctx, "POST", "/api/app/clases/" + std::string(id) + "/reservar", std::string("{}"), &texto));
    return leerClases(texto);
}

Result<void> Cuenta::AbrirPagina(std::string_view clave) {
    for (const auto& p : paginasCuenta()) {
        if (p.clave != clave) continue;
        TRY(configuradaOError());
        return abrir(base_ + std::string(p.ruta));
    }
    return fail("página desconocida");
}

}  // namespace studio
