/*
 * Decides by comparing text with the configured origin, and builds download names, without keeping
 * state or touching the disk.
 */
#include "webview/policy.h"

#include "base/gofmt.h"
#include "base/strings.h"

namespace studio {

uint32_t Permissions::Decide(uint32_t kind, std::string_view uri) const {
    auto it = permissions.find(kind);
    if (it == permissions.end() || (it->second != kPermissionAllow && it->second != kPermissionAsk))
        return kPermissionDefault;
    // Without an origin to hold it to, an allow would reach every page the
    // window ever shows: nothing is granted then.
    return onOrigin(PermissionOrigin, uri) ? it->second : kPermissionDefault;
}

bool onOrigin(std::string_view origin, std::string_view uri) {
    return !origin.empty() && uri.starts_with(origin);
}

bool isWebAddress(std::string_view uri) {
    std::string lower = toLowerASCII(uri.substr(0, 8));
    return hasPrefix(lower, "http://") || hasPrefix(lower, "https://");
}

bool blobDeOrigen(std::string_view origin, std::string_view uri) {
    return hasPrefix(uri, "blob:") && onOrigin(origin, uri.substr(5));
}

std::string nombreDescarga(std::string_view sugerido, int n) {
    size_t corte = sugerido.find_last_of("/\\");
    std::string nombre = trimSpace(corte == std::string_view::npos ? sugerido : sugerido.substr(corte + 1));
    size_t inicio = nombre.find_first_not_of('.');
    nombre = inicio == std::string::npos ? "" : nombre.substr(inicio);
    if (nombre.empty()) nombre = "descarga";
    if (n <= 1) return nombre;
    size_t punto = nombre.rfind('.');
    if (punto == std::string::npos || punto == 0) return Sprintf("%s (%d)", nombre, n);
    return Sprintf("%s (%d)%s", nombre.substr(0, punto), n, nombre.substr(punto));
}

}  // namespace studio
