/*
 * Holds the table of component types and the checks that turn typed texts into the form a layer
 * stores. Small builders make the fields, construirDefs assembles the rows, and defsComponentes
 * keeps the single built copy that name lookup and the type list read. componenteDef turns a loose
 * name into one row, and limpiarTextos takes that row as its guide: it reads each field by its
 * flags, hands the cleaned map to revisarEfecto for rules tied to one type, then refuses unknown
 * keys. That order matters, because the type checks expect trimmed values and lower-cased options.
 * Failures come back as a Result whose message is in Spanish and is meant to be shown to people.
 */
#include "project/componentes.h"

#include <cmath>

#include "base/gofmt.h"
#include "base/num.h"
#include "base/strings.h"
#include "base/utf8.h"
#include "project/dinamico.h"
#include "project/objeto.h"
#include "project/tracks.h"

namespace studio {

namespace {

// Field builders, so that each row of the table reads as one line.
CampoDef texto(std::string clave, std::string nombre) {
    // With no flag set, limpiarTextos treats the field as optional plain text of up to 400
    // letters. The other builders start from this and switch on what differs.
    CampoDef c;
    c.clave = std::move(clave);
    c.nombre = std::move(nombre);
    return c;
}

CampoDef obligatorio(std::string clave, std::string nombre) {
    CampoDef c = texto(std::move(clave), std::move(nombre));
    c.obligatorio = true;
    return c;
}

// Takes and returns the field by value so builders nest: lista(obligatorio(...)) gives a list that
// must also be filled in.
CampoDef lista(CampoDef c) {
    c.lineas = true;
    return c;
}

CampoDef opciones(std::string clave, std::string nombre, std::vector<std::string> ops) {
    CampoDef c = texto(std::move(clave), std::move(nombre));
    c.opciones = std::move(ops);
    return c;
}

// The key is fixed because revisarResalte looks the value up as "variante". Only the words allowed
// change from type to type.
CampoDef variante(std::vector<std::string> ops) {
    return opciones("variante", "Variante", std::move(ops));
}

// The shared positions are string_views, so the iterator pair builds the std::string copies that
// the field owns.
CampoDef posicion() {
    return opciones("posicion", "Posición", {posicionesComponente.begin(), posicionesComponente.end()});
}

// The key is the same for every type and only the label changes. revisarResalte relies on that key
// when it fills in a default moment.
CampoDef tiempos(std::string nombre) {
    CampoDef c = texto("tiempos", std::move(nombre));
    c.tiempos = true;
    return c;
}

// Gallery material: a list of paths of the project's pictures and videos, or texts.
CampoDef material(CampoDef c) {
    // Both flags are needed: lineas makes limpiarTextos split the value into items, while material
    // by itself only raises the item limit from 10 to 24.
    c.lineas = true;
    c.material = true;
    return c;
}

// Sets both limits at once, so leaving out maxLineas puts it back to 0, the default for the kind
// of field. The gallery's material gets 6000 letters and still 24 items; the impact words of
// "dinamico" get 1200 letters and 60 items.
CampoDef conMax(CampoDef c, int max, int maxLineas = 0) {
    c.max = max;
    c.maxLineas = maxLineas;
    return c;
}

// The empty group marks a basic type, which also keeps it from getting the colour field at the end
// of construirDefs.
ComponenteDef basico(std::string tipo, std::string nombre, std::vector<CampoDef> campos) {
    return ComponenteDef{std::move(tipo), std::move(nombre), "", std::move(campos), false};
}

// Only the rows that stand behind the person by default pass detras as true; the others leave it
// out.
ComponenteDef efecto(std::string tipo, std::string nombre, std::vector<CampoDef> campos, bool detras = false) {
    return ComponenteDef{std::move(tipo), std::move(nombre), std::string(kGrupoEfecto), std::move(campos), detras};
}

// The order of the rows is the order tiposComponente prints, and the order of the fields in a row
// decides which problem limpiarTextos reports first. A key renamed here must also be renamed in
// revisarEfecto and its helpers, which look up types and fields by literal text, and in the alias
// table.
std::vector<ComponenteDef> construirDefs() {
    std::vector<ComponenteDef> defs = {
        basico("titulo", "Título",
               {obligatorio("titulo", "Título"), texto("antetitulo", "Antetítulo"), texto("subtitulo", "Subtítulo"),
                posicion()}),
        basico("tercio", "Tercio inferior",
               {obligatorio("nombre", "Nombre"), texto("cargo", "Cargo o detalle"), posicion()}),
        basico("caja", "Caja de texto", {obligatorio("texto", "Texto"), texto("etiqueta", "Etiqueta"), posicion()}),
        basico("cta", "Llamado a la acción",
               {obligatorio("texto", "Texto del botón"), texto("detalle", "Detalle (va encima)"),
                texto("despues", "Al presionarse cambia a (por ejemplo «Siguiendo»)"), posicion(),
                tiempos("Cuándo se presiona (s)")}),
        basico("dato", "Dato",
               {obligatorio("numero", "Número o cifra"), texto("etiqueta", "Qué significa"), posicion()}),
        efecto("palabra", "Palabra gigante",
               {obligatorio("palabra", "Palabra"), texto("detalle", "Detalle (va debajo)"),
                variante({"golpe", "tachar", "a-mano", "llama", "recorte", "confeti"}), posicion(),
                tiempos("Cuándo se tacha o se subraya (s)")}),
        efecto("lista", "Lista que se marca",
               {lista(obligatorio("elementos", "Elementos (uno por línea)")), texto("titulo", "Título"),
                variante({"casillas", "interruptores", "recibo", "pildoras"}), posicion(),
                tiempos("Cuándo se marca cada uno (s)")}),
        efecto("sello", "Sello", {obligatorio("texto", "Texto del sello"), posicion()}),
        efecto("cuenta", "Cuenta regresiva",
               {obligatorio("numero", "Desde qué número (1 a 10)"), texto("final", "Al terminar (por ejemplo «¡Ya!»)"),
                posicion(), tiempos("Cuándo cambia cada número (s)")}),
        efecto("comentario", "Comentario",
               {obligatorio("texto", "Comentario"), texto("autor", "Quién comenta"), posicion(),
                tiempos("Cuándo se publica (s)")}),
        efecto("avisos", "Avisos",
               {lista(obligatorio("mensajes", "Mensajes (uno por línea)")), texto("de", "De quién o de qué app"),
                posicion(), tiempos("Cuándo llega cada uno (s)")}),
        efecto("letrero", "Letrero luminoso",
               {obligatorio("texto", "Texto"), variante({"neon", "puntos"}), posicion()}),
        efecto("progreso", "Barra de progreso",
               {obligatorio("texto", "Texto"), texto("porcentaje", "Hasta qué porcentaje"),
                variante({"normal", "falla"}), posicion(), tiempos("Cuándo llega al final (s)")}),
        efecto("niveles", "Tabla de niveles",
               {obligatorio("elemento", "Qué va a la tabla"),
                lista(texto("niveles", "Niveles (uno por línea; S, A, B, C)")), texto("nivel", "A qué nivel va"),
                posicion(), tiempos("Cuándo vuela a su nivel (s)")}),
        efecto("grafica", "Gráfica",
               {obligatorio("numero", "Número o cifra"), texto("etiqueta", "Qué significa"),
                texto("serie", "Valores de la gráfica (por ejemplo 2, 3, 5, 9)"), posicion()}),
        efecto("trazo", "Trazo a mano",
               {texto("texto", "Texto junto al trazo"), texto("punto", "Hacia dónde (x, y en % del cuadro)"),
                variante({"flecha", "circulo", "subrayado", "garabatos"}), tiempos("Cuándo se dibuja (s)")}),
        efecto("seleccion", "Selección que agranda",
               {obligatorio("texto", "Cifra o palabra"), posicion(), tiempos("Cuándo la agranda (s)")}),
        efecto("tarjetas", "Tarjetas flotantes", {lista(obligatorio("tarjetas", "Tarjetas (una por línea)"))}),
        efecto("lluvia", "Lluvia de teclas", {texto("simbolos", "Teclas (separadas por espacios)")}),
        efecto("onda", "Onda de la voz",
               {variante({"recorte", "vivo"}), texto("texto", "Rótulo (opcional)"), posicion(),
                tiempos("Cuándo se cortan los silencios (s)")}),
        efecto("galeria", "Galería con tu material",
               {variante({"pila", "fila", "orbita", "abanico", "muro", "carrusel", "corte", "fichas"}),
                conMax(material(obligatorio("material",
                                            "Material: imágenes o videos del proyecto, o textos (uno por línea)")),
                       6000),
                opciones("tamano", "Tamaño (fichas)", {"normal", "grande", "enorme"}),
                tiempos("Cuándo aparece cada uno (s)")}),
        efecto("mira", "Mira sobre la cara",
               {variante({"esquinas", "reticula"}), texto("texto", "Rótulo (opcional)"),
                opciones("camara", "Cámara", {"quieta", "sigue"}), tiempos("Cuándo se fija (s)")}),
        efecto("resalte", "Resaltar a alguien o algo",
               {variante({"persona", "objeto"}),
                conMax(texto("objeto", "El objeto, marcado sobre un cuadro (objeto)"), 2000),
                texto("zona", "O un recuadro: x, y, ancho y alto en % del cuadro"), texto("texto", "Rótulo (opcional)"),
                opciones("destello", "Destello", {"brillo", "impacto"}), tiempos("Cuándo destella (s)")}),
        efecto("portada", "Portada de revista",
               {obligatorio("cabecera", "Nombre de la revista (uno tuyo)"),
                lista(texto("titulares", "Titulares (uno por línea)")), texto("numero", "Número o fecha (opcional)"),
                variante({"clasica", "minima"}), tiempos("Cuándo aparece cada titular (s)")}),
        efecto("edicion", "Línea de edición",
               {texto("texto", "Nombre de la toma (opcional)"), posicion(), tiempos("Cuándo corta (s)")}),
        efecto("dinamico", "Textos dinámicos",
               {opciones("porGrupo", "Palabras por grupo", {"3", "2", "1", "4"}),
                opciones("entrega", "Cómo aparecen",
                         {"variada", "abajo", "cascada", "detras", "cara", "apilado", "arco", "anillo"}),
                opciones("entrada", "Entrada", {"mixta", "latigazo", "voz", "curva", "rebote", "escala"}),
                opciones("intensidad", "Intensidad", {"media", "sobria", "intensa"}),
                opciones("brillo", "Brillo en la palabra de impacto", {"auto", "si", "no"}),
                conMax(lista(texto("impactos", "Palabras de impacto (una por línea; vacío: las elige Tolvane)")), 1200,
                       60),
                texto("sin", "Formas que no se usan (apilado, detras, anillo, arco, cara, cascada)"),
                texto("arriba", "Tramos donde van arriba, en segundos del video (por ejemplo 0-4.5, 41-46)")}),
        efecto("foco", "Foco sobre la persona", {variante({"foco", "destellos"})}, true),
        efecto("sala", "Sala nueva detrás", {variante({"estudio", "cuadricula", "lisa"})}, true),
        efecto("tunel", "Túnel detrás", {variante({"anillos", "pasillo"})}, true),
        efecto("desenfoque", "Fondo desenfocado", {variante({"suave", "fuerte"})}, true),
    };
    // Every effect takes its own accent, except the blur, which draws none.
    for (ComponenteDef& d : defs) {
        // Appending here, after the table is complete, puts the colour last in each effect and
        // saves repeating it in every row.
        if (d.grupo == kGrupoEfecto && d.tipo != "desenfoque") d.campos.push_back(campoColor());
    }
    return defs;
}

// A name as the resolver compares it: folded, "-" and "_" read as spaces.
std::string plegarTipo(std::string_view nombre) {
    std::string f = foldName(nombre);
    for (char& ch : f) {
        if (ch == '-' || ch == '_') ch = ' ';
    }
    return f;
}

}  // namespace

const CampoDef& campoColor() {
    // Built on the first call and kept until the program ends, so the reference stays valid. C++
    // guarantees that this initialization happens once even when several threads arrive together.
    static const CampoDef c = [] {
        CampoDef f = texto("color", "Color (en lugar del acento del estilo)");
        f.color = true;
        return f;
    }();
    return c;
}

const std::vector<ComponenteDef>& defsComponentes() {
    // Callers may keep references into this vector, since it is const and never rebuilt.
    // construirDefs must not call this function, because that would re-enter the initialization of
    // the same static.
    static const std::vector<ComponenteDef> defs = construirDefs();
    return defs;
}

const std::vector<std::pair<std::string_view, std::string_view>>& aliasComponentes() {
    // The left side must be written already folded, without capitals, accents, "-" or "_", because
    // componenteDef compares it as is with the folded request. The right side must be an exact
    // type key, as the result is not looked up among the aliases again. Several entries are names
    // of variants, such as "neon" or "carrusel"; they lead to the type only and do not choose the
    // variant.
    static const std::vector<std::pair<std::string_view, std::string_view>> alias = {
        {"tercio inferior", "tercio"},
        {"nombre y cargo", "tercio"},
        {"rotulo", "tercio"},
        {"llamado", "cta"},
        {"boton", "cta"},
        {"seguir", "cta"},
        {"cifra", "dato"},
        {"numero", "dato"},
        {"contador", "dato"},
        {"palabra grande", "palabra"},
        {"palabra enorme", "palabra"},
        {"checklist", "lista"},
        {"casillas", "lista"},
        {"pildoras", "lista"},
        {"estampa", "sello"},
        {"cuenta atras", "cuenta"},
        {"notificaciones", "avisos"},
        {"mensajes", "avisos"},
        {"neon", "letrero"},
        {"cartel", "letrero"},
        {"barra", "progreso"},
        {"ranking", "niveles"},
        {"tier list", "niveles"},
        {"flecha", "trazo"},
        {"circulo", "trazo"},
        {"subrayado", "trazo"},
        {"garabatos", "trazo"},
        {"lupa", "seleccion"},
        {"zoom a una cifra", "seleccion"},
        {"etiquetas", "tarjetas"},
        {"teclas", "lluvia"},
        {"forma de onda", "onda"},
        {"audio", "onda"},
        {"voz", "onda"},
        {"collage", "galeria"},
        {"miniaturas", "galeria"},
        {"carrusel", "galeria"},
        {"logos", "galeria"},
        {"esquinas", "mira"},
        {"objetivo", "mira"},
        {"destacar", "resalte"},
        {"resaltar", "resalte"},
        {"destello", "resalte"},
        {"revista", "portada"},
        {"linea de tiempo", "edicion"},
        {"timeline", "edicion"},
        {"linea de edicion", "edicion"},
        {"reflector", "foco"},
        {"spotlight", "foco"},
        {"cuarto", "sala"},
        {"fondo nuevo", "sala"},
        {"hoyo", "tunel"},
        {"agujero", "tunel"},
        {"fondo borroso", "desenfoque"},
        {"desenfocar el fondo", "desenfoque"},
        {"bokeh", "desenfoque"},
        {"textos dinamicos", "dinamico"},
        {"texto dinamico", "dinamico"},
        {"subtitulos dinamicos", "dinamico"},
        {"captions", "dinamico"},
    };
    return alias;
}

// Returns a copy of the row, so the caller may change it without touching the shared table.
std::optional<ComponenteDef> componenteDef(std::string_view nombre) {
    const auto& defs = defsComponentes();
    // An exact key is settled here, before any folding, so an alias can never redirect it.
    for (const ComponenteDef& d : defs) {
        if (d.tipo == nombre) return d;
    }
    // For example "Cuenta-Atrás" folds to "cuenta atras", the alias turns that into "cuenta", and
    // the last loop finds the row with that key.
    std::string objetivo = plegarTipo(nombre);
    for (const auto& [alias, tipo] : aliasComponentes()) {
        if (alias == objetivo) {
            objetivo = std::string(tipo);
            break;
        }
    }
    // A name without an alias arrives here still folded, so "LISTA QUE SE MARCA" matches the
    // display name of "lista" once that is folded too.
    for (const ComponenteDef& d : defs) {
        if (d.tipo == objetivo || foldName(d.nombre) == objetivo) return d;
    }
    return std::nullopt;
}

std::string tiposComponente() {
    static const std::string texto = [] {
        const auto& defs = defsComponentes();
        std::string s;
        for (size_t i = 0; i < defs.size(); i++) {
            // The separator goes before each key except the first: " o " ahead of the last one and
            // a comma ahead of the rest.
            if (i > 0) s += i + 1 == defs.size() ? " o " : ", ";
            s += defs[i].tipo;
        }
        return s;
    }();
    return texto;
}

// ===================================================================
// Text checks
// ===================================================================

namespace {

// Default limits, used when a field sets no max or maxLineas of its own. Lengths are counted in
// letters, not bytes.
constexpr int kMaxTextoComponente = 400;
constexpr int kMaxElementos = 10;
constexpr int kMaxElementosMaterial = 24;
constexpr int kMaxTiempos = 12;
// Inclusive: a moment of 600 passes and 600.5 is refused.
constexpr double kMaxSegundoTiempos = 600;

// A plain decimal number, sign allowed: no hexadecimal, no "inf" or "nan".
std::optional<double> decimal(std::string_view s) {
    auto v = parseFloat(s);
    if (!v || !std::isfinite(*v)) return std::nullopt;
    return v;
}

bool colorHex(std::string_view s) {
    if (s.size() != 7 || s[0] != '#') return false;
    for (char c : s.substr(1)) {
        // The cast is required: isxdigit has undefined behaviour for negative values, and a byte
        // of an accented letter can be negative as a plain char.
        if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
    }
    return true;
}

// A missing key and an empty value look the same to the checks. It uses find rather than [], so a
// lookup never adds an entry, and it returns a copy that stays good while the map is being
// rewritten.
std::string valor(const Textos& t, const std::string& clave) {
    auto it = t.find(clave);
    return it == t.end() ? std::string() : it->second;
}

// A whole number with an optional sign and leading zeros.
std::optional<long> entero(std::string_view s) {
    std::string_view d = s;
    if (!d.empty() && (d[0] == '+' || d[0] == '-')) d.remove_prefix(1);
    // Limits the length before the conversion below; leading zeros count towards the 12 digits,
    // the sign does not.
    if (d.empty() || d.size() > 12) return std::nullopt;
    for (char c : d) {
        if (c < '0' || c > '9') return std::nullopt;
    }
    long v = std::stol(std::string(d));
    // The sign was cut off before converting, so it is read again from the original text: "+07"
    // gives 7 and "-3" gives -3. s cannot be empty here, because d was not.
    return s[0] == '-' ? -v : v;
}

// Checks the marked object first, then the box, then that the "objeto" variant has at least one of
// them. An empty variant counts as not "objeto", so a marked object is refused unless the variant
// is given explicitly.
Result<void> revisarResalte(Textos& t) {
    std::string variante = valor(t, "variante");
    if (std::string objeto = valor(t, "objeto"); !objeto.empty()) {
        if (variante != "objeto") return fail(Error("«objeto» es para la variante objeto"));
        marcaObjeto m = TRY(leerObjeto(objeto));
        // Stores the mark as leerObjeto understood it rather than as it was typed.
        t["objeto"] = m.String();
    }
    bool zona = false;
    if (std::string z = valor(t, "zona"); !z.empty()) {
        auto v = nums(z, 4);
        // The size test comes before the indexing, so a short list fails cleanly. The right and
        // bottom edges may go over the frame by half a point: "60, 10, 40.3, 50" ends at 100.3 and
        // passes, while "60, 10, 41, 50" ends at 101 and is refused.
        if (!v || v->size() != 4 || (*v)[0] < 0 || (*v)[1] < 0 || (*v)[2] <= 0 || (*v)[3] <= 0 ||
            (*v)[0] + (*v)[2] > 100.5 || (*v)[1] + (*v)[3] > 100.5) {
            return fail(Error("la zona es «x, y, ancho, alto» en porcentaje del cuadro (por ejemplo «55, 30, 25, 40»)"));
        }
        zona = true;
    }
    if (!zona && variante == "objeto" && valor(t, "objeto").empty()) {
        return fail(Error("para resaltar un objeto hace falta marcarlo (objeto: un toque sobre él, «55, 40») o una zona "
                          "(«x, y, ancho, alto» en porcentaje del cuadro)"));
    }
    // limpiarTiempos has already run by now, so this default must be written in its normalised
    // form.
    if (valor(t, "destello") == "impacto" && valor(t, "tiempos").empty()) t["tiempos"] = "0.6";
    return {};
}

// Both fields are stored in the form their parsers produce. One that comes out empty is erased, so
// it looks the same as a field never filled in; limpiarTextos still accepts its key because it
// belongs to the definition.
Result<void> revisarDinamico(Textos& t) {
    if (auto it = t.find("sin"); it != t.end()) {
        std::vector<std::string> formas = TRY(formasSinDinamico(it->second));
        it->second = join(formas, ", ");
        if (it->second.empty()) t.erase(it);
    }
    if (auto it = t.find("arriba"); it != t.end()) {
        std::vector<TramoDin> tramos = TRY(tramosDinamico(it->second));
        it->second = tramosTexto(tramos);
        if (it->second.empty()) t.erase(it);
    }
    return {};
}

}  // namespace

// max is only an upper limit, and a text without numbers gives an empty list, so callers that need
// an exact count or a minimum check the size themselves. Line breaks are not separators here,
// unlike in limpiarTiempos.
Result<std::vector<double>> nums(std::string_view texto, int max) {
    std::vector<double> out;
    for (const std::string& p : splitAny(texto, ", ;")) {
        auto v = decimal(p);
        if (!v) return fail(Errorf("%q no es un número", p));
        out.push_back(*v);
    }
    // Counted after parsing, so a word that is not a number is reported ahead of too many values.
    if (int(out.size()) > max) return fail(Errorf("hasta %d valores", max));
    return out;
}

Result<std::string> limpiarTiempos(std::string_view texto) {
    std::vector<std::string> partes;
    // Below any accepted moment, so a first value of 0 passes the order test.
    double antes = -1;
    for (const std::string& cruda : splitAny(texto, " \t\r\n,;")) {
        std::string p = trimSpace(cruda);
        auto v = decimal(p);
        if (!v || *v < 0 || *v > kMaxSegundoTiempos) {
            return fail(Errorf("%q no es un segundo (escribe por ejemplo «1.2, 2.5, 3.8»)", p));
        }
        // Compares the values before rounding and lets equal ones through, so two things may
        // happen at the same moment. Rounding cannot reverse the order afterwards.
        if (*v < antes) return fail(Error("los tiempos van en orden, de menor a mayor"));
        antes = *v;
        // Two decimals at most, with no padding zeros: "1.204; 2.50" becomes "1.2, 2.5".
        partes.push_back(formatFloat(roundTo(*v, 2), 'f', -1));
    }
    if (int(partes.size()) > kMaxTiempos) return fail(Errorf("hasta %d tiempos", kMaxTiempos));
    return join(partes, ", ");
}

// Expects texts that limpiarTextos has already read field by field. Types without a branch pass
// untouched. Only "resalte" and "dinamico" change the map; the other branches accept or refuse and
// leave the value as it was typed.
Result<void> revisarEfecto(std::string_view tipo, Textos& t) {
    if (tipo == "trazo") {
        // The point is optional, so an empty one is skipped. Both ends of the range count, so "0,
        // 100" is valid.
        if (std::string p = valor(t, "punto"); !p.empty()) {
            auto v = nums(p, 2);
            if (!v || v->size() != 2 || (*v)[0] < 0 || (*v)[0] > 100 || (*v)[1] < 0 || (*v)[1] > 100) {
                return fail(
                    Error("el punto es «x, y» en porcentaje del cuadro, de 0 a 100 (por ejemplo «62, 40»)"));
            }
        }
    } else if (tipo == "cuenta") {
        // Read as a whole number, so "3.5" is refused as well as 0 and 11.
        auto n = entero(valor(t, "numero"));
        if (!n || *n < 1 || *n > 10) return fail(Error("la cuenta empieza en un número del 1 al 10"));
    } else if (tipo == "portada") {
        // Tighter than the general limit of 10 items: six headlines pass the list check in
        // limpiarTextos and are stopped here.
        if (std::string s = valor(t, "titulares"); !s.empty() && splitAny(s, "\n").size() > 5) {
            return fail(Error("la portada lleva hasta 5 titulares (con 3 o más, el último va en un sello redondo)"));
        }
    } else if (tipo == "grafica") {
        if (std::string s = valor(t, "serie"); !s.empty()) {
            // A bad word or more than 24 values fails inside nums, and its message is quoted after
            // ours. A single number parses well and needs the separate size test that follows.
            auto v = nums(s, 24);
            if (!v) return fail(Errorf("la serie son al menos dos números separados por comas: %v", v.error()));
            if (v->size() < 2) return fail(Error("la serie son al menos dos números separados por comas"));
        }
    } else if (tipo == "niveles") {
        if (std::string nivel = valor(t, "nivel"); !nivel.empty()) {
            std::string tabla = valor(t, "niveles");
            // Stands in for an empty table only while checking; it is not written to the texts.
            // With no rows given, "b" is accepted because it matches B whatever its case, and "D"
            // is refused.
            if (trimSpace(tabla).empty()) tabla = "S\nA\nB\nC";
            std::vector<std::string> filas;
            bool esta = false;
            for (const std::string& f : split(tabla, "\n")) {
                // The rows are gathered even after a match, since the error message lists the
                // whole table.
                filas.push_back(trimSpace(f));
                esta = esta || equalFold(filas.back(), trimSpace(nivel));
            }
            if (!esta) return fail(Errorf("el nivel «%s» no está en la tabla (%s)", nivel, join(filas, ", ")));
        }
    } else if (tipo == "progreso") {
        if (std::string p = valor(t, "porcentaje"); !p.empty()) {
            // One trailing percent sign is allowed for the check, so "85%" is read as 85. The
            // stored text keeps the sign.
            std::string s = trimSuffix(trimSpace(p), "%");
            auto v = decimal(s);
            if (!v || *v < 0 || *v > 100) return fail(Error("el porcentaje va de 0 a 100"));
        }
    } else if (tipo == "resalte") {
        return revisarResalte(t);
    } else if (tipo == "dinamico") {
        return revisarDinamico(t);
    }
    return {};
}

// Builds a new map, so a failure part way leaves the caller's texts as they were. Fields are
// visited in the order of the definition, and the first problem ends the work.
Result<Textos> limpiarTextos(const Textos& textos, const ComponenteDef& def) {
    Textos out;
    for (const CampoDef& c : def.campos) {
        std::string s = trimSpace(valor(textos, c.clave));
        int limite = c.max > 0 ? c.max : kMaxTextoComponente;
        // Measured after trimming and before splitting, so the separators in a list count towards
        // the limit. Counting runes makes an accented letter weigh one.
        if (runeCount(s) > size_t(limite)) return fail(Errorf("«%s» es demasiado largo", c.nombre));
        if (s.empty()) {
            if (c.obligatorio) return fail(Errorf("falta «%s»", c.nombre));
            // An optional field left blank gets no entry at all, which is why later checks read
            // values through valor.
            continue;
        }
        // The first kind that matches decides how the value is read. Colour comes first, and plain
        // text is what remains when no flag is set.
        if (c.color) {
            if (!colorHex(s)) return fail(Errorf("«%s»: usa un color como #ff3b30", c.nombre));
            out[c.clave] = toLowerASCII(s);
        } else if (!c.opciones.empty()) {
            std::string bajo = toLower(s);
            // Only the case is forgiven: "A-Mano" becomes "a-mano", but "a mano" is not in the
            // list and is refused with the valid words.
            if (std::find(c.opciones.begin(), c.opciones.end(), bajo) == c.opciones.end()) {
                return fail(Errorf("«%s» no puede ser %q: %s", c.nombre, bajo, join(c.opciones, ", ")));
            }
            out[c.clave] = bajo;
        } else if (c.tiempos) {
            auto t = limpiarTiempos(s);
            if (!t) return fail(Errorf("«%s»: %w", c.nombre, t.error()));
            out[c.clave] = *t;
        } else if (c.lineas) {
            // The field's own limit wins, then 24 for material, then 10: "impactos" takes 60, the
            // gallery's "material" 24 and the "elementos" of "lista" 10.
            int maximo = c.maxLineas > 0 ? c.maxLineas : c.material ? kMaxElementosMaterial : kMaxElementos;
            std::vector<std::string> items;
            // "|" separates items as well as a line break, so a list can be typed on one line:
            // "pan | leche" is stored as two lines. Blank items are dropped before counting, so
            // they do not use up the limit.
            for (const std::string& p : splitAny(s, "\n|")) {
                std::string item = trimSpace(p);
                if (!item.empty()) items.push_back(std::move(item));
            }
            if (int(items.size()) > maximo) return fail(Errorf("«%s» admite hasta %d elementos", c.nombre, maximo));
            out[c.clave] = join(items, "\n");
        } else {
            out[c.clave] = s;
        }
    }
    // Runs once every field is in place, because some rules compare two of them, such as "nivel"
    // with "niveles". It works on out, so what it rewrites or erases is what gets returned.
    TRY(revisarEfecto(def.tipo, out));
    for (const auto& [clave, texto] : textos) {
        // A blank value under an unknown key is ignored rather than refused.
        if (trimSpace(texto).empty() || out.count(clave)) continue;
        bool campo = false;
        // Being absent from out does not make a key unknown: revisarDinamico may have erased "sin"
        // or "arriba". Only a key that the definition lacks is an error, and the message lists the
        // valid ones.
        for (const CampoDef& c : def.campos) campo = campo || c.clave == clave;
        if (campo) continue;
        std::vector<std::string> claves;
        for (const CampoDef& c : def.campos) claves.push_back(c.clave);
        return fail(Errorf("el componente «%s» no tiene el campo «%s» (tiene: %s)", def.tipo, clave, join(claves, ", ")));
    }
    return out;
}

}  // namespace studio
