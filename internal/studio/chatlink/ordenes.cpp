// Window orders: what the window's answer to each must say.
#include "chatlink/ordenes.h"

namespace studio {

// A name without a branch here expects "panel abierto", so a new order with any other answer needs
// its own line. The texts must match the window's answers exactly, accents included.
std::string_view resultadoOrden(std::string_view herramienta) {
    if (herramienta == "pausa") return "reproducción pausada";
    if (herramienta == "narrar") return "texto preparado, sin generar ni insertar audio";
    if (herramienta == "pantalla") return "vista consultada";
    if (herramienta == "ir_a_frase" || herramienta == "ir_a_segundo") return "cabezal situado";
    if (herramienta == "reproducir") return "reproducción iniciada";
    if (herramienta == "preparar_exportacion") return "botón enfocado, sin exportar";
    return "panel abierto";
}

}  // namespace studio
