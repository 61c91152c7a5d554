#pragma once
// The maker's values: the addresses and payment details of the maker that a
// build carries (the account service, the version feed and download page,
// the feedback address, the support details, the maker's site). They are
// CMake cache values (TOLVANE_FABRICANTE_*), all empty unless a build sets
// them; the services that need one stay off while it is empty.
//
// For tests only, BRENK_FABRICANTE names a JSON file of this record that
// replaces the build's values whole (the fake services of the tests).
#include <string>
#include <tuple>

#include "base/json.h"

namespace studio {

inline constexpr const char* kFabricanteTestHook = "BRENK_FABRICANTE";

struct Fabricante {
    std::string cuenta;     // the account service's base address (https)
    std::string versiones;  // the version feed
    std::string descargas;  // the download page
    std::string feedback;   // the feedback e-mail address
    std::string breb;       // the Bre-B payment key
    std::string titular;    // the holder of that key
    std::string paypal;     // the PayPal payment link
    std::string proyecto;   // the project page
    std::string sitio;      // the maker's site

    static constexpr auto jsonFields() {
        return std::tuple{field("cuenta", &Fabricante::cuenta),       field("versiones", &Fabricante::versiones),
                          field("descargas", &Fabricante::descargas), field("feedback", &Fabricante::feedback),
                          field("breb", &Fabricante::breb),           field("titular", &Fabricante::titular),
                          field("paypal", &Fabricante::paypal),       field("proyecto", &Fabricante::proyecto),
                          field("sitio", &Fabricante::sitio)};
    }
};

// The build's own values.
Fabricante fabricanteDeLaCompilacion();
// The values of a file of this record; the build's when archivo is empty,
// or (logged) when the file cannot be read or decoded.
Fabricante leerFabricante(const std::string& archivo);
// The values in effect: leerFabricante of the file BRENK_FABRICANTE names,
// read once per process.
const Fabricante& fabricante();

}  // namespace studio
