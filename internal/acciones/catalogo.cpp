/*
 * Holds the fixed table of chat actions and tests one request against it. Accion::Validar looks
 * the name up through enCatalogo first, then settles which optional fields that action may carry.
 * A field given to the wrong action is refused rather than ignored.
 */
#include "acciones/catalogo.h"

#include "acciones/film.h"
#include "base/utf8.h"

namespace studio::acciones {

const std::map<std::string, std::string>& Catalogo() {
    static const std::map<std::string, std::string> catalogo = {
        {"pantalla",
         "Identifica la vista activa de la película o de la Biblioteca y el segundo de la vista previa. No lee "
         "archivos ni captura píxeles."},
        {"ritmo", "Calcula palabras y tiempo disponible por frase, sin sintetizar voz."},
        {"buscar_estilos",
         "Busca en los estilos de Davirazad Adavi instalados. consulta opcional por nombre o categoría. Hasta "
         "ocho resultados."},
        {"volver", "Muestra la película autorizada."},
        {"ir_a_frase", "Sitúa la vista previa al inicio de la frase. Requiere numero del 1 al 12."},
        {"ir_a_segundo", "Sitúa la vista previa en segundo, desde 0 hasta antes de 24."},
        {"reproducir", "Reproduce la vista previa."},
        {"pausa", "Pausa la vista previa."},
        {"preparar_exportacion", "Enfoca Renderizar video. La persona debe iniciarlo."},
        {"narrar",
         "Biblioteca › Narrar con voz. Prepara el texto guardado en orden o solo una frase con numero. Falta "
         "elegir voz, generar el audio y montarlo."},
        {"extraer", "Abre Biblioteca › Extraer audio. Falta elegir el archivo."},
        {"efectos", "Abre Efectos y estilos en la Biblioteca."},
        {"buscar_sonidos", "Abre Buscar sonidos en la Biblioteca. No envía consultas."},
    };
    return catalogo;
}

bool enCatalogo(std::string_view name) {
    // The map's default comparison takes only std::string, hence the copy.
    return Catalogo().contains(std::string(name));
}

Result<void> Accion::Validar() const {
    if (!enCatalogo(Herramienta)) return fail("Consulta herramientas_brenk para elegir una acción disponible.");
    const std::string frase = "Número de frase inválido para esta acción.";
    if (Herramienta == "ir_a_frase" && !Numero) return fail(frase);
    // The number is optional for narrar and required for ir_a_frase by the line above; with other
    // actions even a valid number fails.
    if (Numero && ((Herramienta != "ir_a_frase" && Herramienta != "narrar") || *Numero < 1 || *Numero > 12)) {
        return fail(frase);
    }
    const bool pideSegundo = Herramienta == "ir_a_segundo";
    // A position that is not a number falls outside 0..24 too.
    if (Segundo.has_value() != pideSegundo || (Segundo && !(*Segundo >= 0 && *Segundo < 24))) {
        return fail("Revisa el segundo de la vista previa.");
    }
    if (!Consulta) return {};
    bool control = false;
    for (char32_t r : runes(*Consulta)) control = control || esControl(r);
    // The limit counts characters, not bytes. A given but empty query passes for buscar_estilos
    // and still fails for other actions.
    if (Herramienta != "buscar_estilos" || runeCount(*Consulta) > 64 || control) {
        return fail("La consulta solo sirve para buscar estilos.");
    }
    return {};
}

}  // namespace studio::acciones
