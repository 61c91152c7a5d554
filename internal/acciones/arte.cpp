/*
 * Checks the drawing part of a plan and adds up what it costs to draw. Costes prices the pieces
 * one after another with medir and keeps each result under the piece's ID, so a layer of type
 * pieza is charged by a lookup instead of a new descent into its layers. Escena::validarArte then
 * checks the scene's own fields and camera and runs medir on its layers with that finished map.
 * medir hands one running coste to medirCapa for layer after layer, so the limits bind the sum. An
 * error travels up as text, and the callers put the layer, piece or scene in front.
 */
#include "acciones/arte.h"

#include <re2/re2.h>

#include <algorithm>
#include <cmath>
#include <initializer_list>

#include "base/gofmt.h"

namespace studio::acciones {

namespace {

// RE2 rather than a backtracking matcher: a path of 5000 bytes would run a
// backtracking engine's recursion out of stack.
const RE2& patronIdentificador() {
    // The anchors make PartialMatch cover the whole text. One to 61 characters pass, and the first
    // may not be a hyphen: "a-1" passes, "-a" does not.
    static const RE2 re("^[a-z0-9][a-z0-9-]{0,60}$");
    return re;
}
const RE2& patronColor() {
    // Six digits, or eight with the optional pair; seven fail.
    static const RE2 re("^#[0-9A-Fa-f]{6}([0-9A-Fa-f]{2})?$");
    return re;
}
const RE2& patronTrazo() {
    // The set has no "a" and no "e", so arcs and exponents such as 1e5 are refused. A lone "M"
    // fails too, because at least one more character must follow.
    static const RE2 re("^[Mm][MmLlHhVvCcSsQqTtZz0-9., +-]+$");
    return re;
}

// A layer's own numbers, in the order they are checked.
struct CampoCapa {
    Rango rango;
    // A pointer to the member lets ValidarMovimiento check the fields in one loop.
    double Capa::*valor;
};
const std::vector<CampoCapa>& camposCapa() {
    // The order decides which field is named when several are out of range: with X and Grosor both
    // wrong, the message speaks of x.
    static const std::vector<CampoCapa> campos = {
        {{"x", -12000, 12000}, &Capa::X},    {{"y", -12000, 12000}, &Capa::Y},
        {{"z", -12000, 12000}, &Capa::Z},    {{"giro", -12000, 12000}, &Capa::Giro},
        {{"ancho", 0, 12000}, &Capa::Ancho}, {{"alto", 0, 12000}, &Capa::Alto},
        {{"fondo", 0, 12000}, &Capa::Fondo}, {{"radio", 0, 12000}, &Capa::Radio},
        {{"grosor", 0, 180}, &Capa::Grosor}, {{"escala", -12, 12}, &Capa::Escala},
    };
    return campos;
}

// Ranges are written so that a value that is not a number falls outside.
bool dentro(double v, double min, double max) {
    return v >= min && v <= max;
}
bool hasta(double v, double limite) {
    // A value that is not a number fails here as well, since its comparison is false.
    return std::abs(v) <= limite;
}

bool esUno(std::string_view v, std::initializer_list<std::string_view> opciones) {
    return std::find(opciones.begin(), opciones.end(), v) != opciones.end();
}
bool esUno(std::string_view v, const std::vector<std::string_view>& opciones) {
    return std::find(opciones.begin(), opciones.end(), v) != opciones.end();
}

bool esVolumen(const Capa& c) {
    return esUno(c.Tipo, {"esfera", "cilindro", "caja"});
}

// What only the built-in 3D style draws, and what may not stand in a piece.
bool usaDimensional(const Capa& c) {
    // A plain caja is absent from this list, so it may stand in a piece or in another style. It
    // counts as dimensional once it has a profile, a material or an angle other than 0.
    return !c.Perfil.empty() || esUno(c.Tipo, {"stickman", "esfera", "cilindro"}) || !c.Material.empty() ||
           c.Inclinacion != 0 || c.Orbita != 0 || !c.Tinta.empty();
}

// The volume's material and angles, and a box's profile.
Result<void> medirVolumen(const Capa& c, coste& total) {
    // Material and angles belong to the three volumes alone; on them, angles from -360 to 360
    // pass, both ends included.
    if ((!esVolumen(c) && (!c.Material.empty() || c.Inclinacion != 0 || c.Orbita != 0)) || !hasta(c.Orbita, 360) ||
        !hasta(c.Inclinacion, 360)) {
        return fail("Revisa material y ángulos del volumen.");
    }
    if (!c.Material.empty() && !esUno(c.Material, materialesCapa())) {
        return fail("Revisa material y ángulos del volumen.");
    }
    if (!c.Perfil.empty()) {
        if (c.Tipo != "caja" || c.Perfil.size() < 3 || c.Perfil.size() > 96) {
            return fail("El perfil de una caja lleva de 3 a 96 puntos.");
        }
        for (const auto& p : c.Perfil) {
            if (p.size() != 2 || !dentro(p[0], -1, 1) || !dentro(p[1], -1, 1)) {
                return fail("Cada punto del perfil usa x e y entre -1 y 1.");
            }
        }
        // Each point counts as an object, and medirCapa adds one for the layer. A box with 96
        // points costs 97, so 24 of them (2328) fit under the 2400 limit and 25 (2425) do not.
        total.objetos += int64_t(c.Perfil.size());
    }
    return {};
}

// What any layer may carry: the drawn stroke, the movement, the colours,
// and content that belongs to its type.
Result<void> revisarComun(const Capa& c) {
    // Giving either field demands the whole set: Tinta with HastaTrazo left at 0 fails.
    if (!c.Tinta.empty() || c.HastaTrazo != 0) {
        bool trazoDinamico =
            c.Tipo == "pieza" && esColor(c.Tinta) && c.Claves.size() >= 2 && c.HastaTrazo > 0 && c.HastaTrazo <= 1;
        if (!trazoDinamico) return fail("El trazo necesita una pieza, tinta, hastaTrazo y dos claves como mínimo.");
    }
    if (auto r = c.ValidarMovimiento(); !r) return fail(r.error().text());
    for (const std::string* color : {&c.Color, &c.Luz, &c.Borde}) {
        if (!color->empty() && !esColor(*color)) return fail("Usa color hexadecimal de 6 u 8 cifras.");
    }
    // Only misplaced content is refused here. Whether a ruta, texto or pieza has the content it
    // needs is settled later in medirTipo.
    if ((!c.Pieza.empty() && c.Tipo != "pieza") || (!c.Trazo.empty() && c.Tipo != "ruta") ||
        ((!c.Texto.empty() || !c.Fuente.empty()) && c.Tipo != "texto")) {
        return fail("El contenido no corresponde al tipo.");
    }
    if ((!c.Rasgo.empty() || !c.Gestos.empty()) && c.Tipo != "stickman") {
        return fail("Los gestos y el rasgo son del stickman.");
    }
    return {};
}

// The stickman's height, feature and gestures.
Result<void> revisarStickman(const Capa& c) {
    // revisarComun has already run ValidarMovimiento, which refuses a negative height or one that
    // is not a number, so a height of 0 is what the first test still catches.
    if (c.Alto <= 0 || c.Gestos.size() > kMaxGestos) {
        return fail("Indica la altura del stickman y hasta 64 gestos.");
    }
    if (!c.Rasgo.empty() && !esUno(c.Rasgo, rasgosStickman())) {
        return fail("Rasgo del stickman desconocido.");
    }
    // Starting below 0 lets the first gesture stand at time 0.
    double previo = -1;
    for (const auto& g : c.Gestos) {
        // The size must be tested first, because the later tests index into the row. Equal times
        // fail: each must be greater than the one before.
        if (g.size() != kColumnasGesto || !dentro(g[kGestoT], 0, 1) || !(g[kGestoT] > previo)) {
            return fail("Cada gesto usa ocho valores y tiempos crecientes de 0 a 1.");
        }
        for (size_t col = 1; col < kColumnasGesto; col++) {
            // Columns up to kGestoDerY may reach 150 in either direction, the later ones only 1.
            double limite = col <= kGestoDerY ? 150 : 1;
            if (!hasta(g[col], limite)) {
                return fail("Revisa el alcance de las manos y la expresión del stickman.");
            }
        }
        previo = g[kGestoT];
    }
    return {};
}

// What the layer's own type needs, and what it costs.
Result<void> medirTipo(const Capa& c, const CostesPiezas& costes, coste& total) {
    if (c.Tipo == "ruta") {
        if (c.Trazo.size() > kMaxTrazo || !esTrazo(c.Trazo)) {
            return fail("Trazo inválido. Usa comandos de ruta M L H V C S Q T Z.");
        }
        // Stroke bytes add up over the scene: 36 strokes of 5000 bytes make exactly 180000 and
        // still pass, one more does not.
        total.bytes += int64_t(c.Trazo.size());
    } else if (c.Tipo == "texto") {
        if (!textoValido(c.Texto, 140) || c.Alto > 600) return fail("Revisa el texto y el tamaño.");
        if (!c.Fuente.empty() && !esUno(c.Fuente, fuentesCapa())) {
            return fail("Fuente no disponible.");
        }
    } else if (c.Tipo == "pieza") {
        // While Costes is still building the map it holds only the earlier pieces, so a piece that
        // names itself or a later one is not found here. That rules out cycles without a separate
        // check.
        auto it = costes.find(c.Pieza);
        if (it == costes.end()) return fail("Usa una pieza definida antes.");
        // Depth is a maximum, not a sum: two pieces of depth 3 side by side give 4.
        total.nivel = std::max(total.nivel, it->second.nivel + 1);
        total.bytes += it->second.bytes;
        // Charged again at each use: a piece of 100 objects placed ten times adds 1000, plus one
        // for each of the ten layers.
        total.objetos += it->second.objetos;
    } else if (c.Tipo == "stickman") {
        TRY(revisarStickman(c));
        // A flat charge, whatever the number of gestures; with the layer's own object a stickman
        // costs 29.
        total.objetos += 28;
    } else if (!esUno(c.Tipo, tiposCapa())) {
        // Must come before the size test, or an unknown type with width and height would pass as a
        // shape.
        return fail("Tipo de capa desconocido.");
    } else if (c.Ancho <= 0 || c.Alto <= 0 || (c.Tipo == "caja" && c.Fondo <= 0)) {
        // rect, elipse and the three volumes
        return fail("Falta ancho, alto o fondo de la caja.");
    }
    return {};
}

// The problem of one layer, before its position is put in front.
Result<void> medirCapa(const Capa& c, const CostesPiezas& costes, coste& total) {
    TRY(medirVolumen(c, total));
    TRY(revisarComun(c));
    TRY(medirTipo(c, costes, total));
    total.objetos += 1;
    // Testing after each layer makes the error name the layer that crossed a limit, and keeps the
    // sums far from overflowing.
    if (total.objetos > kMaxObjetos || total.nivel > kMaxNivel || total.bytes > kMaxBytes) {
        return fail("Reduce las repeticiones de piezas o la complejidad del dibujo.");
    }
    return {};
}

}  // namespace

const std::vector<std::string_view>& tiposCapa() {
    // A type without a branch of its own in medirTipo is treated there as a shape that needs width
    // and height, so a new type of another kind needs a branch too.
    static const std::vector<std::string_view> tipos = {"rect",     "elipse", "ruta",  "caja",    "esfera",
                                                        "cilindro", "texto",  "pieza", "stickman"};
    return tipos;
}

const std::vector<std::string_view>& materialesCapa() {
    static const std::vector<std::string_view> materiales = {"luz",   "agua",   "mate",   "tela",   "metal",
                                                             "papel", "estuco", "madera", "piedra", "azulejo"};
    return materiales;
}

const std::vector<std::string_view>& fuentesCapa() {
    static const std::vector<std::string_view> fuentes = {"mano", "mono", "serif", "impacto"};
    return fuentes;
}

const std::vector<std::string_view>& rasgosStickman() {
    static const std::vector<std::string_view> rasgos = {"barba", "canas", "corto", "gorro", "mitra", "coleta"};
    return rasgos;
}

const std::vector<Rango>& columnasCapa() {
    // The position in the list gives each value of a row its meaning, and a row may stop early:
    // {0.5, 10, 20} carries tiempo, x and y.
    static const std::vector<Rango> columnas = {
        {"tiempo", 0, 1},        {"x", -12000, 12000}, {"y", -12000, 12000}, {"escala", -12, 12},
        {"giro", -12000, 12000}, {"opacidad", 0, 1},   {"z", -12000, 12000}, {"escalaY", -12000, 12000},
    };
    return columnas;
}

const std::vector<Rango>& columnasCamara() {
    // The place of zoom must agree with kCamaraZoom, by which validarClaves picks that column out.
    static const std::vector<Rango> columnas = {
        {"tiempo", 0, 1}, {"x", -12000, 12000}, {"y", -12000, 12000},
        {"zoom", 0, 12},  {"órbita", -80, 80},  {"elevación", -80, 80},
    };
    return columnas;
}

bool esIdentificador(std::string_view s) {
    return RE2::PartialMatch(s, patronIdentificador());
}
bool esColor(std::string_view s) {
    return RE2::PartialMatch(s, patronColor());
}
bool esTrazo(std::string_view s) {
    return RE2::PartialMatch(s, patronTrazo());
}

Result<void> validarClaves(const std::vector<FilaClave>& filas, bool camara) {
    if (filas.size() > kMaxClaves) return fail(Sprintf("Hay %d claves. El máximo es 512.", filas.size()));
    const auto& columnas = camara ? columnasCamara() : columnasCapa();
    const size_t maximo = columnas.size();
    double previo = -1;
    for (size_t i = 0; i < filas.size(); i++) {
        const FilaClave& fila = filas[i];
        const size_t r = i + 1;
        if (fila.size() < kMinColumnasClave || fila.size() > maximo) {
            return fail(Sprintf("Clave %d. Tiene %d valores. Se necesitan de 3 a %d.", r, fila.size(), maximo));
        }
        for (size_t col = 0; col < fila.size(); col++) {
            const double v = fila[col];
            // The table's range would let a zoom of 0 through, so it is caught before the range
            // test, with its own message.
            if (camara && col == kCamaraZoom && v <= 0) {
                return fail(Sprintf("Clave %d. El zoom es %g y debe ser mayor que cero.", r, v));
            }
            const Rango& rango = columnas[col];
            if (!dentro(v, rango.min, rango.max)) {
                return fail(Sprintf("Clave %d. El valor de %s es %g y debe estar entre %g y %g.", r, rango.nombre, v,
                                    rango.min, rango.max));
            }
        }
        const double t = fila[0];
        // Times must rise strictly: 0, 0.5, 0.5 fails at row 3. The first need not be 0 nor the
        // last 1.
        if (!(t > previo)) return fail(Sprintf("Clave %d. El tiempo %g debe ser posterior a %g.", r, t, previo));
        previo = t;
    }
    return {};
}

Result<void> Capa::ValidarMovimiento() const {
    for (const auto& campo : camposCapa()) {
        const double v = this->*campo.valor;
        if (!dentro(v, campo.rango.min, campo.rango.max)) {
            return fail(Sprintf("El valor de %s es %g y debe estar entre %g y %g.", campo.rango.nombre, v,
                                campo.rango.min, campo.rango.max));
        }
    }
    return validarClaves(Claves, false);
}

Result<coste> medir(const std::vector<Capa>& capas, const CostesPiezas& costes) {
    // An empty list is an error, so neither a piece nor an original scene can go without layers.
    if (capas.empty() || capas.size() > kMaxCapas) return fail("Usa entre 1 y 500 capas.");
    coste total;
    for (size_t k = 0; k < capas.size(); k++) {
        if (auto r = medirCapa(capas[k], costes, total); !r) {
            return fail(Sprintf("Capa %d. %s", k + 1, r.error().text()));
        }
    }
    return total;
}

Result<void> Escena::validarArte(const CostesPiezas& costes) const {
    if (!esIdentificador(Estilo) || !textoValido(Direccion, 380)) {
        return fail("Indica estilo y dirección visual del plano.");
    }
    if (auto r = validarClaves(Camara, true); !r) return fail(Errorf("Cámara. %w", r.error()));
    // Fondo is required, while Luz may be left empty.
    if (!esColor(Fondo) || (!Luz.empty() && !esColor(Luz))) return fail("Revisa los colores de fondo y luz.");
    // Looking at the scene's own layers is enough, because Costes refuses dimensional layers
    // inside pieces whatever the style.
    if (Estilo != "brenk-dimensional") {
        for (const Capa& c : Capas) {
            if (usaDimensional(c)) {
                return fail("Para los materiales, volúmenes 3D y trazos dinámicos elige Brenk Dimensional.");
            }
        }
    }
    // The totals are dropped; only the error matters, and the limits apply to each scene
    // separately.
    TRY(medir(Capas, costes));
    return {};
}

Result<CostesPiezas> Costes(const std::vector<Pieza>& piezas) {
    if (piezas.size() > kMaxPiezas) return fail("Máximo 160 piezas.");
    CostesPiezas mapa;
    for (size_t i = 0; i < piezas.size(); i++) {
        const Pieza& p = piezas[i];
        if (mapa.contains(p.ID) || !esIdentificador(p.ID)) {
            return fail(Sprintf("Pieza %d. Revisa su identificador único.", i + 1));
        }
        for (const Capa& c : p.Capas) {
            if (usaDimensional(c)) {
                return fail(
                    Sprintf("Pieza %s. Sitúa los personajes, los volúmenes 3D y los trazos dinámicos "
                            "directamente en la escena.",
                            p.ID));
            }
        }
        // The limits bind each piece by itself, even one that no scene uses.
        auto total = medir(p.Capas, mapa);
        if (!total) return fail(Errorf("Pieza %s. %w", p.ID, total.error()));
        mapa[p.ID] = *total;
    }
    return mapa;
}

}  // namespace studio::acciones
