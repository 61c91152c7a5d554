#pragma once
// Feedback reports: a short report about one area of the program (a problem,
// a question or a suggestion) that the person copies as a mail text, opens as
// a prepared e-mail or sends to the account service with the sign-in. Only the
// area, the type, the message, the permission to reply and the program's
// version leave the machine.
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "base/context.h"
#include "base/error.h"
#include "base/json.h"

namespace studio {

class Cuenta;

struct reporteFeedback {
    std::string area;
    std::string tipo;
    std::string mensaje;
    bool contacto = false;  // a reply to the account's e-mail address is welcome
    std::string version;
    static constexpr auto jsonFields() {
        return std::tuple{field("area", &reporteFeedback::area), field("tipo", &reporteFeedback::tipo),
                          field("mensaje", &reporteFeedback::mensaje), field("contacto", &reporteFeedback::contacto),
                          field("version", &reporteFeedback::version)};
    }
};

// The areas and types a report may name, written exactly so.
const std::vector<std::string_view>& areasFeedback();
const std::vector<std::string_view>& tiposFeedback();
// The longest message, in letters.
inline constexpr size_t kMaxMensajeFeedback = 1200;
// The longest mail link handed to the mail program, in bytes.
inline constexpr size_t kMaxEnlaceCorreo = 1900;
// The service path that takes reports, and the limit of one exchange in seconds.
inline constexpr std::string_view kRutaFeedback = "/api/app/feedback";
inline constexpr double kEsperaFeedback = 18;

// The report as it is checked and sent: carriage returns removed, the
// message trimmed, the version the program's own.
reporteFeedback limpiarReporte(reporteFeedback r);
// A known area and type and a message of 1 to kMaxMensajeFeedback letters.
bool reporteValido(const reporteFeedback& r);

// The mail pieces of a valid report for the feedback address.
struct borradorFeedback {
    std::string enlace;  // "mailto:<address>?subject=...&body=..."
    std::string texto;   // "Para: ...\nAsunto: ...\n\n<body>", for copying
};
borradorFeedback borrador(const reporteFeedback& r, std::string_view direccion);
// Query-component percent-encoding with spaces as "%20": letters, digits and
// "-_.~" stay, every other byte becomes "%XX".
std::string codificarCorreo(std::string_view s);

// Sends the report to the account service with the saved sign-in (at most
// kEsperaFeedback seconds). Ok only when the service answered 200 with `ok`
// true; a 429 is an error carrying errEstadoHTTP with that status.
Result<void> enviarFeedback(const Context& ctx, Cuenta& cuenta, const reporteFeedback& r);

}  // namespace studio
