/*
 * Decides whether a whole film plan is acceptable and stops at the first problem. Validar checks
 * the plan's own fields, prices the pieces once through Costes, and passes that map to validarArte
 * for each scene with an original image. The text helpers are shared: textoValido answers yes or
 * no, while validarCampoEscena applies the same rules in the same order and says which one failed.
 */
#include "acciones/film.h"

#include <algorithm>
#include <cmath>

#include "acciones/arte.h"
#include "base/gofmt.h"
#include "base/strings.h"
#include "base/utf8.h"

namespace studio::acciones {

namespace {

bool tieneControl(std::string_view s) {
    for (size_t i = 0; i < s.size();) {
        // Whole characters are decoded because single bytes would mislead: "É" is stored as C3 89,
        // and 89 alone would look like a control character.
        auto d = decodeRune(s, i);
        if (esControl(d.rune)) return true;
        i += size_t(d.size);
    }
    return false;
}

bool tieneAngulo(std::string_view s) {
    return s.find_first_of("<>") != std::string_view::npos;
}

bool esUno(std::string_view v, std::initializer_list<std::string_view> opciones) {
    return std::find(opciones.begin(), opciones.end(), v) != opciones.end();
}

}  // namespace

bool esControl(char32_t r) {
    // Tab and line breaks fall in the first range, so texts stay on one line.
    return r <= 0x1F || (r >= 0x7F && r <= 0x9F);
}

const std::vector<std::string>& imagenesCatalogo() {
    // The first eight are drawn by the film page itself; the last four are
    // excerpts of the built-in dimensional film.
    static const std::vector<std::string> imagenes = {
        "orbita", "montanas", "ciudad", "naranja", "ondas", "reloj",
        "barras", "semilla",  "plaza",  "cascara", "gota",  "vendedora",
    };
    return imagenes;
}

bool esImagenCatalogo(std::string_view imagen) {
    const auto& v = imagenesCatalogo();
    return std::find(v.begin(), v.end(), imagen) != v.end();
}

bool textoValido(std::string_view texto, size_t limite) {
    // Text made only of spaces counts as empty, yet the limit below counts the untrimmed text.
    if (trimSpace(texto).empty()) return false;
    if (runeCount(texto) > limite) return false;
    return !tieneControl(texto) && !tieneAngulo(texto);
}

Result<void> validarCampoEscena(size_t i, std::string_view etiqueta, std::string_view texto, size_t limite) {
    const size_t n = i + 1;
    if (trimSpace(texto).empty()) return fail(Sprintf("Escena %d. %s está vacío.", n, etiqueta));
    if (size_t c = runeCount(texto); c > limite) {
        return fail(Sprintf("Escena %d. %s tiene %d caracteres. El máximo es %d.", n, etiqueta, c, limite));
    }
    if (tieneControl(texto)) {
        return fail(Sprintf("Escena %d. %s contiene un salto de línea o un carácter de control.", n, etiqueta));
    }
    if (tieneAngulo(texto)) {
        return fail(Sprintf("Escena %d. %s contiene un signo de menor o mayor que.", n, etiqueta));
    }
    return {};
}

Result<void> Validar(const Plan* plan) {
    // The null test comes first because the others read through the pointer.
    if (!plan || !textoValido(plan->Titulo, kMaxTituloPlan) || plan->Escenas.empty() ||
        plan->Escenas.size() > kMaxEscenas) {
        return fail("Usa un título de hasta 70 caracteres y entre 1 y 24 escenas.");
    }
    const Plan& p = *plan;
    if (!(p.FPS == 0 || p.FPS == 24 || p.FPS == 30 || p.FPS == 60)) return fail("Elige 24, 30 o 60 fps.");
    if (!esUno(p.Formato, {"1:1", "16:9", "9:16"})) return fail("Elige 9:16, 16:9 o 1:1.");
    if (!esUno(p.Paleta, {"coral", "selva", "tinta"})) return fail("Elige la paleta tinta, coral o selva.");

    // Priced before the scenes, which need the map; a faulty piece therefore fails the plan even
    // if no scene uses it.
    const CostesPiezas costes = TRY(Costes(p.Piezas));

    double total = 0;
    for (size_t i = 0; i < p.Escenas.size(); i++) {
        const Escena& e = p.Escenas[i];
        const size_t n = i + 1;
        const bool original = e.Imagen == kImagenOriginal;
        TRY(validarCampoEscena(i, "El título", e.Titulo, kMaxTituloEscena));
        // An original scene may leave its voice text empty, but one made only of spaces is still
        // refused.
        if (!(original && e.Texto.empty())) TRY(validarCampoEscena(i, "El texto de voz", e.Texto, kMaxTextoVoz));
        // Written so that a value that is not a number fails too.
        if (!(e.Segundos >= kMinSegundos && e.Segundos <= kMaxSegundos)) {
            return fail(Sprintf("Escena %d. El plano dura %g s. Debe durar entre %d y %d s.", n, e.Segundos,
                                kMinSegundos, kMaxSegundos));
        }
        // Drawing fields on a catalogue picture are an error, so they are never silently dropped.
        if (!original && (!e.Estilo.empty() || !e.Direccion.empty() || !e.Fondo.empty() || !e.Luz.empty() ||
                          !e.Camara.empty() || !e.Capas.empty())) {
            return fail(Sprintf("Escena %d. Para dirigir capas usa imagen original.", n));
        }
        if (original) {
            if (auto r = e.validarArte(costes); !r) return fail(Errorf("Escena %d. %w", n, r.error()));
        } else if (!esImagenCatalogo(e.Imagen)) {
            return fail(Sprintf("Escena %d. Elige una ilustración del catálogo.", n));
        }
        total += e.Segundos;
    }
    // Each length was checked above, so the sum is always a real number and this comparison can be
    // trusted to fail on excess. A total equal to kMaxDuracion passes.
    if (total > kMaxDuracion) return fail("La duración solicitada supera tres minutos.");
    return {};
}

Result<void> Plan::Validar() const {
    return acciones::Validar(this);
}

}  // namespace studio::acciones
