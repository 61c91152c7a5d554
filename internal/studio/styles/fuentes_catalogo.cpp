// The font catalogue, its search and the fetching of its files.
#include "styles/fuentes_catalogo.h"

#include <zlib.h>

#include <algorithm>
#include <cstdlib>
#include <mutex>

#include "base/descarga.h"
#include "base/digest.h"
#include "base/embedded.h"
#include "base/filepath.h"
#include "base/files.h"
#include "base/gofmt.h"
#include "base/httpclient.h"
#include "base/num.h"
#include "base/strings.h"
#include "base/utf8.h"
#include "core/config.h"
#include "core/workspace.h"
#include "platform/userdirs.h"
#include "styles/fuentes_mias.h"

#ifndef TOLVANE_FUENTES_URL
#define TOLVANE_FUENTES_URL ""
#endif
#ifndef TOLVANE_FUENTES_PREFIJO
// agregar drops a record whose own base does not begin with this prefix, so a build that sets
// another value must carry lists whose "u" fields match it.
#define TOLVANE_FUENTES_PREFIJO "https://raw.githubusercontent.com/"
#endif

namespace studio {

namespace {

constexpr std::string_view kCatalogoGz = "fuentes_extra/fuentes_catalogo.json.gz";
constexpr std::string_view kExtras = "fuentes_extra/extras.json";
// 12 × 1024 × 1024 bytes. The "12 MB" in the error of bajarDelCatalogo is written by hand, so the
// two must change together.
constexpr size_t kDescargaMax = 12582912;

std::string envDe(const char* name) {
    const char* v = std::getenv(name);
    return v ? std::string(v) : std::string();
}

// Unpacks a whole gzip stream into memory, one 64 KiB buffer at a time. Succeeds only when the
// stream reaches its proper end; a partial result is discarded, never returned.
Result<std::string> gunzip(std::string_view gz) {
    z_stream zs{};
    // Adding 16 to the window bits makes zlib expect a gzip header and trailer instead of its own
    // wrapper.
    if (inflateInit2(&zs, 16 + MAX_WBITS) != Z_OK) return fail("el catálogo de tipografías no se pudo abrir");
    // zlib declares next_in without const, but inflate only reads from it, so the caller's bytes
    // stay untouched.
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(gz.data()));
    zs.avail_in = uInt(gz.size());
    std::string out;
    char buf[65536];
    int rc = Z_OK;
    while (rc == Z_OK) {
        zs.next_out = reinterpret_cast<Bytef*>(buf);
        zs.avail_out = sizeof buf;
        rc = inflate(&zs, Z_NO_FLUSH);
        // The buffer is handed over afresh in each round, so what was written is its size minus
        // the room left. This must run before the result code is looked at, since the last round
        // may carry data too.
        out.append(buf, sizeof buf - zs.avail_out);
        if (rc == Z_BUF_ERROR && zs.avail_in == 0) break;
    }
    // zlib leaves msg null when it has no text of its own, as with input that simply stops, hence
    // the fallback. It is copied before inflateEnd tears the stream down.
    std::string msg = zs.msg ? zs.msg : "datos cortados";
    inflateEnd(&zs);
    // Z_STREAM_END also means that the checksum and length in the gzip trailer matched. Cut or
    // empty input ends the loop with another code and fails here.
    if (rc != Z_STREAM_END) return fail(Errorf("el catálogo de tipografías está dañado: gzip: %s", msg));
    return out;
}

// A weight from the list as an int. Anything that is not a number becomes 0, and fractions are
// cut: 400.7 gives 400.
int numero(const Json& v) {
    if (!v.is_number()) return 0;
    double d = v.get<double>();
    // d != d holds only for NaN. The bounds lie inside the range of a 32-bit int, so the cast
    // below is always defined.
    if (d != d || d > 1e9 || d < -1e9) return 0;
    return int(d);
}

// A missing key and a value of another type both read as empty text, so agregar needs a single
// emptiness test for the fields it insists on.
std::string texto(const Json& obj, const char* key) {
    auto it = obj.find(key);
    return it != obj.end() && it->is_string() ? it->get<std::string>() : std::string();
}

}  // namespace

std::string_view prefijoBaseFuentes() {
    return TOLVANE_FUENTES_PREFIJO;
}

// The third value is a one-letter code searched for inside a family's Categorias string, so the
// codes must stay distinct single letters. A family with "sd" belongs to both "sans" and "grande".
const std::vector<CategoriaFuente>& categoriasFuente() {
    static const std::vector<CategoriaFuente> t{{"sans", "Sin serifa", "s"},
                                                {"serif", "Con serifa", "r"},
                                                {"grande", "De cartel", "d"},
                                                {"mano", "A mano", "m"},
                                                {"mono", "Monoespaciadas", "o"}};
    return t;
}

const std::vector<Parecida>& parecidasFuente() {
    // Order matters twice: parecidaDe returns the first entry that matches, and Buscar shows
    // familias in the order given here. The aliases are compared as they stand, so they must
    // already be in the form claveFuente produces. The keys of pistas and pesos are family names,
    // which Buscar looks up in the catalogue.
    static const std::vector<Parecida> t = [] {
        std::vector<Parecida> p{
            {"Gotham",
             "es comercial (Hoefler&Co.)",
             "sin serifa geométrica clásica, limpia y de proporciones equilibradas",
             {"Montserrat", "Clarity City", "Plus Jakarta Sans", "Figtree", "Raleway"},
             {{"Montserrat", "la más cercana"}, {"Clarity City", "hecha a partir de Metropolis"}},
             {},
             {}},
            {"Proxima Nova",
             "es comercial (Mark Simonson Studio)",
             "sin serifa entre geométrica y grotesca, versátil y muy legible en pantalla",
             {"Nunito Sans", "Figtree", "Montserrat", "Work Sans"},
             {},
             {},
             {"proxima"}},
            {"Helvetica Neue",
             "es comercial (Linotype)",
             "grotesca neutra y clásica",
             {"TeX Gyre Heros", "Aileron", "Inter", "Roboto", "Work Sans", "Arimo"},
             {{"TeX Gyre Heros", "la más cercana"}, {"Aileron", "dominio público"}},
             {},
             {"helvetica"}},
            {"Satoshi",
             "es gratis en Fontshare, pero su licencia no deja repartirla",
             "sin serifa geométrica moderna, de líneas limpias",
             {"Inter", "DM Sans", "Geist"},
             {},
             {},
             {}},
            {"Humane",
             "su licencia hay que confirmarla con su autor",
             "de cartel ultra condensada y alta, para titulares estrechos",
             {"Anton", "Bebas Neue", "Oswald", "Antonio", "League Gothic", "Six Caps", "Big Shoulders Display"},
             {{"Oswald", "en Bold"}},
             {{"Oswald", 700}},
             {}},
            {"Editor's Note",
             "es comercial (Lost Type Co-op)",
             "serifa editorial elegante, de alto contraste, con aire de revista de moda",
             {"Playfair Display", "Cormorant Garamond", "Bodoni Moda", "Instrument Serif", "DM Serif Display"},
             {},
             {},
             {"editors"}},
            {"CoFo Raffiné",
             "es comercial (Contrast Foundry)",
             "serifa moderna de contraste marcado y remates afilados",
             {"Cinzel", "DM Serif Display", "Fraunces", "Bodoni Moda", "Gloock", "Rozha One"},
             {{"Cinzel", "solo mayúsculas"}},
             {},
             {"raffine", "goforaffine"}},
            {"Scratchy",
             "es comercial (Creatype Studio); la gratis es solo para uso personal",
             "pincel seco de textura rasgada, enérgica y hecha a mano",
             {"Permanent Marker", "Rock Salt", "Sedgwick Ave Display", "Caveat Brush"},
             {},
             {},
             {"sratchy"}},
            {"Sonder Sans",
             "es comercial",
             "sin serifa vintage e industrial, de esquinas apenas suavizadas y aire artesanal",
             {"Barlow Condensed", "Chivo", "Space Grotesk"},
             {{"Space Grotesk", "por su carácter"}},
             {},
             {"sonder", "sondersansa"}},
            {"Barnule",
             "es comercial (Zarma Type); la de prueba es solo para uso personal",
             "de cartel gruesa y robusta, de bordes suavizados y aire western retro",
             {"Londrina Solid", "Concert One", "Rye", "Lilita One", "Titan One"},
             {{"Londrina Solid", "bordes orgánicos"},
              {"Concert One", "pesada y redondeada"},
              {"Rye", "aire western"}},
             {{"Londrina Solid", 900}},
             {"barmule"}},
            {"Akony",
             "su licencia hay que confirmarla con su autor",
             "sin serifa ultra ancha y pesada, futurista y de impacto",
             {"Archivo Black", "Syne", "Michroma"},
             {{"Syne", "en Bold o ExtraBold"}, {"Michroma", "más tecnológica y ancha"}},
             {{"Syne", 800}},
             {}},
        };
        return p;
    }();
    return t;
}

const std::vector<std::string>& fuentesCuradas() {
    static const std::vector<std::string> t = [] {
        std::vector<std::string> nombres{
            "Archivo",        "Work Sans",         "Roboto",       "Poppins",      "Oswald",
            "Young Serif",    "Libre Baskerville", "League Gothic", "Inter",       "EB Garamond",
            "M PLUS 1 Code",  "Gap Sans",          "Junicode",     "Ostrich Sans", "Aileron",
            "TeX Gyre Heros", "TeX Gyre Heros Cn", "Terminal Grotesque", "Bluu Next", "Office Code Pro",
            "Lato",           "Quicksand",         "Josefin Sans", "Josefin Slab", "Orbitron",
            "Fogtwo No5",     "Louise",            "Civic Impact"};
        // The suggested families of each well-known font join the curated ones, so a family added
        // to that table also appears in an empty search.
        for (const auto& p : parecidasFuente()) nombres.insert(nombres.end(), p.familias.begin(), p.familias.end());
        nombres.push_back("Gochi Hand");
        nombres.push_back("JetBrains Mono");
        std::vector<std::string> out;
        for (const auto& n : nombres) {
            // Keeps the first position of a repeated name: Oswald is in the opening list and again
            // under Humane, and stays fifth.
            if (std::find(out.begin(), out.end(), n) == out.end()) out.push_back(n);
        }
        return out;
    }();
    return t;
}

// Can be called repeatedly, each list adding to the ones before. A text that does not parse, or is
// not an object, fails before anything changes. New families go at the end, so ordenar has to run
// after the last call.
Result<void> catFuentes::agregar(std::string_view json, bool tomarCommit) {
    Json doc = TRY(parseJson(json));
    if (!doc.is_object()) return fail("el catálogo de tipografías no es un objeto JSON");
    // The commit names the cache folder in fuentesCacheDir, so only the main list may set it.
    if (tomarCommit) Commit = texto(doc, "commit");
    auto fams = doc.find("familias");
    // A list without a "familias" array counts as an empty one, not as an error.
    if (fams == doc.end() || !fams->is_array()) return {};
    for (const auto& r : *fams) {
        if (!r.is_object()) continue;
        auto lic = r.find("lic");
        std::string n = texto(r, "n");
        // A record needs a name and a "lic" pair, the licence file and its blob id; otherwise it
        // is skipped and the rest of the list still loads.
        if (lic == r.end() || !lic->is_array() || lic->size() != 2 || n.empty()) continue;
        std::string u = texto(r, "u");
        // Files are later downloaded from this address, so a base outside the allowed prefix rules
        // the whole family out. An empty base is fine: the address then comes from fuentesBase, or
        // the files from the program itself.
        if (!u.empty() && !hasPrefix(u, prefijoBaseFuentes())) continue;
        FamiliaFuente f;
        f.Nombre = n;
        f.Categorias = texto(r, "c");
        f.Licencia = texto(r, "l");
        f.Dir = texto(r, "d");
        f.Autor = texto(r, "a");
        auto x = r.find("x");
        f.LatinExt = x != r.end() && x->is_boolean() && x->get<bool>();
        f.LicArchivo = (*lic)[0].is_string() ? (*lic)[0].get<std::string>() : "";
        f.LicBlob = (*lic)[1].is_string() ? (*lic)[1].get<std::string>() : "";
        f.LicNombre = texto(r, "ln");
        f.Base = u;
        f.clave = foldName(n);
        if (auto fs = r.find("f"); fs != r.end() && fs->is_array()) {
            for (const auto& e : *fs) {
                // Each file is an array of four: path, blob id, lowest weight and highest weight.
                // Equal weights mean a fixed file, different ones a variable font.
                if (!e.is_array() || e.size() != 4) continue;
                ArchivoFuente a;
                a.Nombre = e[0].is_string() ? e[0].get<std::string>() : "";
                a.Blob = e[1].is_string() ? e[1].get<std::string>() : "";
                a.Min = numero(e[2]);
                a.Max = numero(e[3]);
                f.Archivos.push_back(std::move(a));
            }
        }
        // archivoMasCercano returns index 0 for a family without files, and FuenteCatalogo indexes
        // with it directly. Both rely on no such family entering the catalogue.
        if (f.Archivos.empty()) continue;
        // The map holds its own copy, made before f is moved away below. When a folded name
        // repeats, the later record replaces the earlier one here, while Familias keeps both.
        porClave[f.clave] = f;
        Familias.push_back(std::move(f));
    }
    return {};
}

// Turns a catalogue record into what is shown. A licence code outside the four handled here leaves
// licencia empty.
FamiliaVista Vista(const FamiliaFuente& f) {
    FamiliaVista v;
    v.nombre = f.Nombre;
    v.autor = f.Autor;
    if (f.Licencia == "ofl") {
        v.licencia = "OFL";
    } else if (f.Licencia == "apache") {
        v.licencia = "Apache 2.0";
    } else if (f.Licencia == "ufl") {
        v.licencia = "Ubuntu Font Licence";
    } else if (f.Licencia == "extra") {
        v.licencia = trimSpace(f.LicNombre).empty() ? "OFL" : f.LicNombre;
        if (f.Base.empty()) v.licencia += " (viene con Tolvane)";
    }
    for (const auto& c : categoriasFuente()) {
        if (contains(f.Categorias, c.Codigo)) v.categorias.push_back(c.Clave);
    }
    for (const auto& a : f.Archivos) {
        // A fixed file adds one weight and a variable one both its ends: files of 400 and 100–900
        // give 100, 400, 900 once sorted. Two files at 400 list it twice.
        if (a.Min == a.Max) {
            v.pesos.push_back(a.Min);
        } else {
            v.pesos.push_back(a.Min);
            v.pesos.push_back(a.Max);
            v.variable = true;
        }
    }
    std::sort(v.pesos.begin(), v.pesos.end());
    return v;
}

// Spaces, signs and anything else outside a–z and 0–9 are dropped, so "proxima nova" and
// "proxima-nova" give the same key.
std::string claveFuente(std::string_view nombre) {
    std::string out;
    for (char c : foldName(nombre)) {
        if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) out += c;
    }
    return out;
}

std::optional<Parecida> parecidaDe(std::string_view nombre) {
    std::string k = claveFuente(nombre);
    // The prefix test below would let very short keys hit by chance: "son" would bring up Sonder
    // Sans.
    if (k.size() < 4) return std::nullopt;
    for (const auto& p : parecidasFuente()) {
        std::vector<std::string> candidatos{claveFuente(p.fuente)};
        candidatos.insert(candidatos.end(), p.alias.begin(), p.alias.end());
        for (const auto& c : candidatos) {
            // Works in both directions: "helve" is the start of "helvetica", and "helveticanow"
            // starts with it. A half-typed name and a longer variant both find the entry.
            if (hasPrefix(c, k) || hasPrefix(k, c)) return p;
        }
    }
    return std::nullopt;
}

// Gathers pointers to the matching families, puts the suggestions for a well-known font in front,
// and only then cuts the page, so total counts every result and not just those returned.
catFuentes::Pagina catFuentes::Buscar(std::string_view textoBuscado, std::string_view categoria, int desde,
                                      int limite) const {
    Pagina out;
    // This is a copy, so trimming it further down leaves the shared table intact.
    out.parecida = parecidaDe(textoBuscado);
    std::string q = foldName(textoBuscado);
    std::string codigo;
    for (const auto& c : categoriasFuente()) {
        // The category may come as its key or as its letter. One that matches neither leaves
        // codigo empty, which filters nothing.
        if (!categoria.empty() && (categoria == c.Clave || categoria == c.Codigo)) {
            codigo = c.Codigo;
            break;
        }
    }
    auto pasa = [&](const FamiliaFuente& f) { return codigo.empty() || contains(f.Categorias, codigo); };
    // Names that begin with the search go ahead of those that merely contain it or whose author
    // does. Each group keeps the order of Familias.
    std::vector<const FamiliaFuente*> primero, segundo;
    if (!q.empty()) {
        for (const auto& f : Familias) {
            if (!pasa(f)) continue;
            if (hasPrefix(f.clave, q)) {
                primero.push_back(&f);
            } else if (contains(f.clave, q) || contains(foldName(f.Autor), q)) {
                segundo.push_back(&f);
            }
        }
    } else {
        // Without a search text the curated names are shown in their own order, leaving out those
        // the catalogue lacks.
        for (const auto& n : fuentesCuradas()) {
            auto it = porClave.find(foldName(n));
            if (it != porClave.end() && pasa(it->second)) primero.push_back(&it->second);
        }
    }
    primero.insert(primero.end(), segundo.begin(), segundo.end());
    if (out.parecida) {
        // The answer names only families this catalogue holds: a hint to one
        // it lacks could only end in "no está en el catálogo".
        auto falta = [&](const std::string& n) { return !porClave.count(foldName(n)); };
        std::erase_if(out.parecida->familias, falta);
        std::erase_if(out.parecida->pistas, [&](const auto& kv) { return falta(kv.first); });
        std::erase_if(out.parecida->pesos, [&](const auto& kv) { return falta(kv.first); });
        // The suggested families come first, in the order of the table and whatever the category
        // asked for; the ordinary results follow.
        std::vector<const FamiliaFuente*> rehecho;
        for (const auto& n : out.parecida->familias) {
            auto it = porClave.find(foldName(n));
            if (it != porClave.end()) rehecho.push_back(&it->second);
        }
        const auto& nombres = out.parecida->familias;
        for (const auto* f : primero) {
            // Compared by name and not by pointer: the same family may have come from Familias or
            // from porClave, which hold separate copies.
            if (std::find(nombres.begin(), nombres.end(), f->Nombre) == nombres.end()) rehecho.push_back(f);
        }
        primero = std::move(rehecho);
    }
    out.total = int(primero.size());
    // A limit outside 1–200 is replaced by 60, not brought to the nearest bound.
    if (limite < 1 || limite > 200) limite = 60;
    if (desde < 0) desde = 0;
    // total is tested first, so a huge desde ends the loop before desde + limite could overflow.
    // With 100 results, desde 60 and limite 60 return the last 40.
    for (int i = desde; i < out.total && i < desde + limite; i++) out.familias.push_back(Vista(*primero[size_t(i)]));
    return out;
}

// Told apart by licence code, not by the list a record was read from, so families of the extra
// list must carry "extra" to stay out of this count.
int catFuentes::principales() const {
    return int(std::count_if(Familias.begin(), Familias.end(), [](const FamiliaFuente& f) { return f.Licencia != "extra"; }));
}

// Being stable, it leaves families with equal keys in the order their lists were added. porClave
// is unaffected, since it holds copies and not positions.
void catFuentes::ordenar() {
    std::stable_sort(Familias.begin(), Familias.end(),
                     [](const FamiliaFuente& a, const FamiliaFuente& b) { return a.clave < b.clave; });
}

Result<catFuentes> leerCatalogoFuentes(std::string_view gz) {
    catFuentes cat;
    std::string principal = TRY(gunzip(gz));
    TRY(cat.agregar(principal, true));
    // The extra list may be absent, but one that does not parse fails the whole load. It goes
    // second so that its record wins in porClave when both lists have the same name.
    if (auto extra = embeddedFile(kExtras)) TRY(cat.agregar(*extra, false));
    cat.ordenar();
    return cat;
}

Result<const catFuentes*> catalogoFuentes() {
    // The first call loads and later ones share the result, even from several threads, so changing
    // the variable afterwards has no effect. The pointer returned stays valid until the program
    // exits.
    static const Result<catFuentes> cargado = []() -> Result<catFuentes> {
        // BRENK_FUENTES_CATALOGO names a main list of its own (the list
        // written from a checkout of the public repository) in place of the carried one.
        if (std::string otro = envDe("BRENK_FUENTES_CATALOGO"); !otro.empty()) {
            std::string gz = TRY(readFile(otro));
            return leerCatalogoFuentes(gz);
        }
        auto gz = embeddedFile(kCatalogoGz);
        // When the carried list is not found, the empty view fails in gunzip, so the caller gets
        // an error and not an empty catalogue.
        return leerCatalogoFuentes(gz ? *gz : std::string_view());
    }();
    if (!cargado) return fail(cargado.error());
    return &*cargado;
}

int atoiDef(std::string_view text, int def) {
    std::string t = trimSpace(text);
    // Nine digits at most, so that the number always fits.
    size_t signo = !t.empty() && (t[0] == '+' || t[0] == '-') ? 1 : 0;
    // The sign is not counted as a digit: "-123456789" is read, while ten digits give def even
    // when they are leading zeros.
    auto v = t.size() - signo <= 9 ? parseInt(t) : std::nullopt;
    return v ? int(*v) : def;
}

// ---- fetching ----------------------------------------------------------------

std::string fuentesBase() {
    if (std::string v = envDe("BRENK_FUENTES_URL"); !v.empty()) return trimRight(v, "/");
    return TOLVANE_FUENTES_URL;
}

std::string fuentesCacheDir() {
    std::string commit;
    // Each commit gets its own folder, so files of different catalogues do not mix. If the
    // catalogue did not load, commit stays empty and the path is still built.
    if (auto cat = catalogoFuentes()) commit = (*cat)->Commit.substr(0, 12);
    auto cache = userCacheDir();
    return pathJoin(cache ? *cache : AppDataDir(), "Dravik", "fuentes", commit);
}

namespace {

// Escapes piece by piece so that the slashes survive: "static/A B.ttf" is escaped as "static" and
// "A B.ttf".
std::string escaparRuta(std::string_view path) {
    std::vector<std::string> partes;
    for (const auto& p : split(path, "/")) partes.push_back(pathEscape(p));
    return join(partes, "/");
}

// A path ending in "/" gives empty text, which bajarDelCatalogo refuses to use as a cache name.
std::string ultimoElemento(std::string_view path) {
    size_t cut = path.rfind('/');
    return std::string(cut == std::string_view::npos ? path : path.substr(cut + 1));
}

}  // namespace

// Looks in the program's own files for extra families without a base; for the others, in the cache
// and then on the network. Whatever the source, bytes are returned only when their git blob id
// equals blob.
Result<std::string> bajarDelCatalogo(const Context& ctx, const FamiliaFuente& fam, std::string_view path,
                                     std::string_view blob) {
    std::string nombre = ultimoElemento(path);
    // These families never reach the cache or the network: a carried file with another id is
    // reported as missing.
    if (fam.Licencia == "extra" && fam.Base.empty()) {
        auto data = embeddedFile("fuentes_extra/" + fam.Dir + "/" + nombre);
        if (data && gitBlobID(*data) == blob) return std::string(*data);
        return fail(Errorf("falta «%s» dentro del programa", fam.Nombre));
    }
    // A name that could climb out of the cache folder never reaches it.
    bool seguro = !nombre.empty() && nombre != "." && nombre != ".." && !fam.Dir.empty() && fam.Dir != "." &&
                  fam.Dir != ".." && !contains(fam.Dir, "/");
    // Families with their own base go under "extra", so a folder name shared with the main list
    // does not clash. Only the last part of the path is kept; if two files of a family coincide in
    // it, the id check below rejects the wrong one and it is fetched again.
    std::string cache = fam.Base.empty() ? pathJoin(fuentesCacheDir(), fam.Dir, nombre)
                                         : pathJoin(fuentesCacheDir(), "extra", fam.Dir, nombre);
    if (seguro) {
        // A damaged or outdated copy is not an error: it is passed over, and a good download
        // replaces it.
        if (auto data = readFile(cache); data && gitBlobID(*data) == blob) return *data;
    }
    std::string url;
    if (fam.Base.empty()) {
        // The licence code doubles as a folder of the repository, as in "ofl/<Dir>/<path>".
        url = fuentesBase() + "/" + fam.Licencia + "/" + pathEscape(fam.Dir) + "/" + escaparRuta(path);
    } else if (std::string extra = trimRight(envDe("BRENK_FUENTES_EXTRA_URL"), "/"); !extra.empty()) {
        // This variable redirects only families with their own base, and adds the family folder,
        // which fam.Base is not given below.
        url = extra + "/" + pathEscape(fam.Dir) + "/" + escaparRuta(path);
    } else {
        url = fam.Base + "/" + escaparRuta(path);
    }
    auto [cctx, cancel] = withTimeout(ctx, 120);
    CancelOnExit fin{cancel};
    HttpRequest req{.method = "GET", .url = url};
    // One byte above the limit, so a file of exactly 12582912 bytes is accepted and a larger one
    // shows up as truncated or too long.
    req.maxBody = kDescargaMax + 1;
    bool respondio = false;  // an error after the answer began is a cut download
    req.onAnswer = [&](const HttpResponse&) -> Result<void> {
        respondio = true;
        return {};
    };
    auto resp = HttpClient::shared()->send(cctx, req);
    if (!resp && respondio) return fail(Errorf("la descarga de «%s» se cortó: %w", fam.Nombre, resp.error()));
    if (!resp) return fail(Errorf("no pude bajar «%s»: revisa la conexión (%v)", fam.Nombre, resp.error()));
    if (resp->status != 200) return fail(Errorf("no pude bajar «%s»: %s", fam.Nombre, statusLine(resp->status)));
    if (resp->truncated || resp->body.size() > kDescargaMax)
        return fail(Errorf("«%s» pesa más de 12 MB", fam.Nombre));
    // Checked before the cache is written, so a wrong file is neither stored nor returned.
    if (gitBlobID(resp->body) != blob)
        return fail(Errorf("el archivo de «%s» que llegó de %s no es el esperado (huella distinta); no se usó",
                           fam.Nombre, hostOf(url)));
    // Saving is a convenience: if the folder or the file cannot be written, the verified bytes are
    // still returned.
    if (seguro && mkdirAll(pathDir(cache), 0755)) (void)writeFileAtomic(cache, resp->body, 0644);
    return std::move(resp->body);
}

size_t archivoMasCercano(const FamiliaFuente& fam, int peso) {
    if (peso <= 0) peso = 400;
    size_t mejor = 0;
    int distMejor = -1;
    for (size_t i = 0; i < fam.Archivos.size(); i++) {
        const auto& a = fam.Archivos[i];
        // The distance is 0 inside the file's range, else the gap to its nearer end. With files of
        // 400 and 700, asking for 500 gives 100 and 200, so the first is chosen; 550 is a tie and
        // the strict comparison keeps the first.
        int d = peso < a.Min ? a.Min - peso : peso > a.Max ? peso - a.Max : 0;
        if (distMejor < 0 || d < distMejor) {
            distMejor = d;
            mejor = i;
        }
    }
    return mejor;
}

int pesoEn(const ArchivoFuente& a, int peso) {
    // std::clamp is undefined when its bounds are reversed, so the upper one is never let below
    // Min. In a 100–900 file, 1000 becomes 900.
    return std::clamp(peso <= 0 ? 400 : peso, a.Min, std::max(a.Min, a.Max));
}

Result<FuenteElegida> FuenteCatalogo(const Context& ctx, std::string_view familia, int peso) {
    const catFuentes* cat = TRY(catalogoFuentes());
    // Needs the whole name, folded; the prefix matching of Buscar does not apply here.
    auto it = cat->porClave.find(foldName(familia));
    if (it == cat->porClave.end()) return fail(Errorf("«%s» no está en el catálogo de tipografías", familia));
    const FamiliaFuente& fam = it->second;
    const ArchivoFuente& a = fam.Archivos[archivoMasCercano(fam, peso)];
    std::string bytes = TRY(bajarDelCatalogo(ctx, fam, a.Nombre, a.Blob));
    // Family and file are copied into the result, which therefore does not depend on the
    // catalogue.
    return FuenteElegida{std::move(bytes), fam, a};
}

std::string nombreArchivoFuente(std::string_view path) {
    std::string base = ultimoElemento(path);
    // Only the last dot counts: "static/Inter.v2.TTF" splits into "Inter.v2" and ".ttf". Without a
    // dot the whole name is the stem and there is no extension.
    size_t dot = base.rfind('.');
    std::string ext = dot == std::string::npos ? "" : toLowerASCII(base.substr(dot));
    std::string stem = base.substr(0, dot == std::string::npos ? base.size() : dot);
    return slugArchivo(stem) + ext;
}

std::string licenciaEnEstilo(const FamiliaFuente& fam) {
    std::string prefijo = "OFL";
    if (fam.Licencia == "apache") {
        prefijo = "LICENSE";
    } else if (fam.Licencia == "ufl") {
        prefijo = "UFL";
    } else if (fam.Licencia == "extra") {
        // A blank licence name counts as OFL, the same rule as in Vista. Extra families whose
        // licence name does not begin with "OFL" get the prefix "LICENCIA".
        std::string ln = trimSpace(fam.LicNombre).empty() ? "OFL" : fam.LicNombre;
        if (!hasPrefix(ln, "OFL")) prefijo = "LICENCIA";
    }
    return "fuentes/" + prefijo + "-" + Slug(fam.Nombre) + ".txt";
}

std::string rolesTexto() {
    return join(std::vector<std::string>(rolesFuente.begin(), rolesFuente.end()), ", ");
}

Result<void> rolValido(std::string_view rol) {
    // The comparison is exact, capitals included. The error lists the roles through rolesTexto, so
    // it follows any change to rolesFuente.
    if (std::find(rolesFuente.begin(), rolesFuente.end(), rol) == rolesFuente.end())
        return fail(Errorf("rol «%s»: usa %s", rol, rolesTexto()));
    return {};
}

}  // namespace studio
