#pragma once
// The sample films' phrases as the chat link reads them: the two films, their
// phrase file checked whole, and the code-mode request the connector sends
// about them (also what direct mode reads its arguments as).
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "base/error.h"
#include "base/json.h"

namespace studio {

// One row of a sample film's phrase file: where it starts, its first line
// and its emphasised second line.
struct fraseChat {
    double segundo = 0;
    std::string linea;
    std::string enfasis;
    static constexpr auto jsonFields() {
        return std::tuple{field("segundo", &fraseChat::segundo), field("linea", &fraseChat::linea),
                          field("enfasis", &fraseChat::enfasis)};
    }
};

// The code-mode request, also what direct mode reads its arguments as; any
// other key is refused.
struct solicitudChat {
    std::string herramienta;
    std::optional<int> numero;
    std::optional<double> segundo;
    std::optional<std::string> consulta;
    std::string operacion;
    Json plan = nullptr;
    std::string accion;
    std::string revision;
    std::string linea;
    std::string enfasis;
    static constexpr auto jsonFields() {
        return std::tuple{field("herramienta", &solicitudChat::herramienta, kOmitEmpty),
                          field("numero", &solicitudChat::numero, kOmitEmpty),
                          field("segundo", &solicitudChat::segundo, kOmitEmpty),
                          field("consulta", &solicitudChat::consulta, kOmitEmpty),
                          field("operacion", &solicitudChat::operacion, kOmitEmpty),
                          field("plan", &solicitudChat::plan, kOmitEmpty),
                          field("accion", &solicitudChat::accion, kOmitEmpty),
                          field("revision", &solicitudChat::revision, kOmitEmpty),
                          field("linea", &solicitudChat::linea, kOmitEmpty),
                          field("enfasis", &solicitudChat::enfasis, kOmitEmpty)};
    }
};

// A sample film's 13 rows and their revision.
struct frasesLeidas {
    std::vector<fraseChat> filas;
    std::string revision;
};
// The ids of the two sample films and their titles.
bool esPeliculaMuestra(std::string_view film);
std::string tituloMuestra(std::string_view film);
// The phrase file of a sample film in the agents' folder, checked whole;
// every failure is kRevisaCopia.
Result<frasesLeidas> frasesChat(const std::string& carpetaAgentes, const std::string& film);
// A code-mode request decoded from a document; any key not in solicitudChat
// (letter case aside) is refused.
Result<solicitudChat> leerSolicitud(const Json& doc);
// The phrase file's name in a sample film's folder.
inline constexpr std::string_view kArchivoFrases = "frases.json";
// The sample films' single phrase-file error.
inline constexpr std::string_view kRevisaCopia = "Revisa la copia de Vi redoziv er uza duzudad y sus frases.";

// The 13 rows in the phrase file's own form: one [segundo, linea, enfasis] each.
Result<std::string> textoFrases(const std::vector<fraseChat>& rows);

}  // namespace studio
