#pragma once
// The support prompt's rules over the maker's values: when the payment
// details count as configured and which of the maker's links are offered.
// The counters themselves are the Store's (ApoyoUso, ApoyoToca, ... in
// core/config.h).
#include <string>

#include "core/fabricante.h"

namespace studio {

// The support prompt waits this long after it showed, and "Ya apoyé" silences it this long (seconds).
inline constexpr double kApoyoSemana = 604800;
inline constexpr double kApoyoSilencio = 10368000;
// Days of use before the prompt may show, and exports before it shows after one.
inline constexpr int kApoyoDias = 3;
inline constexpr int kApoyoExportaciones = 2;

// A payment key or a PayPal link is there.
bool apoyoConfigurado(const Fabricante& f);
// The PayPal link when it is one of PayPal's personal payment links, else "".
std::string paypalOfrecido(const Fabricante& f);
// The project page when it lies on the maker's site, else "".
std::string proyectoOfrecido(const Fabricante& f);

}  // namespace studio
