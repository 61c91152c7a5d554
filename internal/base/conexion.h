#pragma once
// An HTTP exchange (base/httpclient.h) that reached no server: the name did
// not resolve, or nothing answered the connection. The error says so in a
// sentence, kNoHayConexion or, for a loopback address, "No se pudo conectar
// con host:puerto"; the request and curl's own words go to the log.
#include <string_view>

#include "base/error.h"

namespace studio {

inline constexpr ErrorKind kSinConexion{"sin conexión"};
inline constexpr std::string_view kNoHayConexion = "No hay conexión a internet";

}  // namespace studio
