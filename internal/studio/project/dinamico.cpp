/*
 * Reads the text options of a subtitle layer and turns timed words into the groups shown on
 * screen. agruparDinamico works in passes: keep the words that overlap the layer, split them into
 * phrases, cut those with cortesDinamico, set times and impact words, choose forms, then apply the
 * top stretches and number the cascade lines. Later passes read what earlier ones stored in the
 * groups, so their order matters. Nothing is random: where forms vary, hash01 of the group's index
 * decides.
 */
#include "project/dinamico.h"

#include <algorithm>
#include <cmath>
#include <set>

#include "base/gofmt.h"
#include "base/num.h"
#include "base/strings.h"
#include "base/utf8.h"
#include "project/tracks.h"

namespace studio {

namespace {

constexpr size_t kMaxTramos = 40;
constexpr double kMaxSegundo = 36000;

// Splits s at every byte of seps and, when blancos is set, at white space;
// empty pieces are dropped.
std::vector<std::string> trozos(std::string_view s, std::string_view seps, bool blancos) {
    if (!blancos) return splitAny(s, seps);
    std::vector<std::string> out;
    for (const std::string& p : splitAny(s, seps)) {
        for (std::string& f : fields(p)) out.push_back(std::move(f));
    }
    return out;
}

std::string listaFormas() {
    std::vector<std::string> v(formasQuitables.begin(), formasQuitables.end());
    return join(v, ", ");
}

}  // namespace

// Flags each named form and then walks formasQuitables, so "cara, apilado cara" gives apilado,
// cara. The first unknown name fails the whole text; an empty text gives an empty list.
Result<std::vector<std::string>> formasSinDinamico(std::string_view texto) {
    std::array<bool, formasQuitables.size()> dichas{};
    for (const std::string& parte : trozos(texto, ",;|", true)) {
        std::string f = foldName(parte);
        auto it = std::find(formasQuitables.begin(), formasQuitables.end(), f);
        if (it == formasQuitables.end()) {
            return fail(Errorf("«sin»: %q no es una forma que se pueda quitar (%s)", parte, listaFormas()));
        }
        dichas[size_t(it - formasQuitables.begin())] = true;
    }
    std::vector<std::string> out;
    for (size_t i = 0; i < formasQuitables.size(); i++) {
        if (dichas[i]) out.emplace_back(formasQuitables[i]);
    }
    return out;
}

Result<std::vector<TramoDin>> tramosDinamico(std::string_view texto) {
    std::vector<TramoDin> out;
    for (const std::string& crudo : trozos(texto, ",;|\n", false)) {
        std::string parte = trimSpace(crudo);
        if (parte.empty()) continue;
        // Long dashes and an "a" between spaces become a hyphen, so "0 – 4.5" and "0 a 4.5" are
        // read like "0-4.5".
        std::string s = replaceAll(replaceAll(replaceAll(parte, "–", "-"), "—", "-"), " a ", "-");
        auto no = [&] {
            return fail(Errorf("«arriba»: %q no es un tramo; escribe desde-hasta en segundos del video (por ejemplo "
                               "0-4.5, 41-46)",
                               parte));
        };
        std::vector<std::string> dos = splitN(s, "-", 2);
        if (dos.size() != 2) return no();
        auto a = parseFloat(trimSpace(dos[0])), b = parseFloat(trimSpace(dos[1]));
        // NaN fails every comparison, and an infinite end is past the limit.
        if (!a || !b || !(*a >= 0 && *a < *b && *b <= kMaxSegundo)) return no();
        out.push_back({roundMs(*a), roundMs(*b)});
    }
    // Checked after parsing, so a malformed piece is reported before an excess of stretches;
    // exactly 40 pass.
    if (out.size() > kMaxTramos) return fail(Errorf("«arriba»: hasta %d tramos", kMaxTramos));
    std::stable_sort(out.begin(), out.end(), [](const TramoDin& x, const TramoDin& y) { return x.desde < y.desde; });
    return out;
}

std::string tramosTexto(const std::vector<TramoDin>& tramos) {
    std::vector<std::string> partes;
    for (const TramoDin& t : tramos) partes.push_back(formatFloat(t.desde, 'f', -1) + "-" + formatFloat(t.hasta, 'f', -1));
    return join(partes, ", ");
}

// ===================================================================
// Grouping
// ===================================================================

namespace {

// Common words that pesoImpacto marks down. They are looked up by the key from clavePalabra, so a
// new entry must be written folded, as "aqui" is, or it would not match.
const std::set<std::string, std::less<>>& palabrasVacias() {
    static const std::set<std::string, std::less<>> s = [] {
        std::set<std::string, std::less<>> out;
        for (const std::string& w :
             fields("a al algo alguien ante aqui asi aun bien cada como con contra cual cuando de del desde donde dos "
                    "el ella ellas ellos en entre era eres es esa esas ese eso esos esta estas este esto estos estoy "
                    "fue ha hay haz he la las le les lo los mas me mi mis mucho muy nada ni no nos nosotros o os otra "
                    "otro para pero poco por porque pues que se sea ser si sin sobre solo son soy su sus tambien tan "
                    "te tengo ti tiene toda todas todo todos tu tus un una uno unos unas usted va vamos y ya yo "
                    "a an and are as at be but by can do for from has have he her his i if in is it its just me my "
                    "not of on or our she so that the their them then there they this to up us was we what when "
                    "with you your")) {
            out.insert(w);
        }
        return out;
    }();
    return s;
}

const std::set<std::string, std::less<>>& palabrasChicas() {
    static const std::set<std::string, std::less<>> s = [] {
        std::set<std::string, std::less<>> out;
        for (const std::string& w :
             fields("a al con de del el en la las lo los mas me mi mis muy nos o para por se su sus te tu tus un "
                    "una unos unas y que como sin sobre entre hasta desde "
                    "a an and at for in my of on or the to with your our their its")) {
            out.insert(w);
        }
        return out;
    }();
    return s;
}

bool tieneDigito(std::string_view s) {
    for (size_t i = 0; i < s.size();) {
        DecodedRune r = decodeRune(s, i);
        if (isDigitRune(r.rune)) return true;
        i += size_t(r.size);
    }
    return false;
}

// Letters of a group, spaces not counted.
size_t letras(const std::vector<palabraDin>& p) {
    size_t n = 0;
    for (const palabraDin& w : p) {
        for (char32_t r : runes(w.W)) n += !isSpaceRune(r);
    }
    return n;
}

bool quita(const opcionesDin& o, std::string_view forma) {
    return std::find(o.sin.begin(), o.sin.end(), forma) != o.sin.end();
}

// Prices the words f[desde, hasta) as one group; hasta must be greater than desde. The shortfall
// is squared, so with m = 3 a group of three costs 0, two 0.6 and one 2.4, which favours two pairs
// over three words plus a lone one.
double costeGrupo(const std::vector<Word>& f, size_t desde, size_t hasta, int m) {
    int j = int(hasta - desde);
    double c = 0.6 * double((m - j) * (m - j));
    const Word& ultima = f[hasta - 1];
    // Ending on a loose small word costs more than a lone word does with m = 3; closing
    // punctuation lifts the charge.
    if (palabrasChicas().count(clavePalabra(ultima.w)) && !terminaFrase(ultima.w)) c += 3;
    if (ultima.e - f[desde].s > 2.6) c += 3;
    return c;
}

}  // namespace

// Signs inside the word stay: "¡100%!" gives "100", while "12,5" keeps its comma. Text made of
// signs alone gives an empty key, which callers have to expect.
std::string clavePalabra(std::string_view palabra) {
    std::u32string r = runes(foldName(trimSpace(palabra)));
    size_t i = 0, j = r.size();
    auto signo = [](char32_t c) { return !isLetterRune(c) && !isDigitRune(c); };
    while (i < j && signo(r[i])) i++;
    while (j > i && signo(r[j - 1])) j--;
    std::string out;
    for (size_t k = i; k < j; k++) appendRune(out, r[k]);
    return out;
}

// Scores a word by its length, less 8 for a common word, plus 9 for a digit and 2 for an
// exclamation mark: "50%" scores 2 + 9 = 11 and "para" 4 - 8 = -4.
double pesoImpacto(std::string_view palabra) {
    std::string k = clavePalabra(palabra);
    if (k.empty()) return -10;
    double p = double(runeCount(k));
    if (palabrasVacias().count(k)) p -= 8;
    if (tieneDigito(k)) p += 9;
    if (palabra.find('!') != std::string_view::npos || palabra.find("¡") != std::string_view::npos) p += 2;
    return p;
}

// Common words are ruled out before the length test, so "nosotros" is weak despite its eight
// letters unless it is forced.
bool esFuerte(std::string_view palabra, bool forzada) {
    if (forzada) return true;
    std::string k = clavePalabra(palabra);
    if (palabrasVacias().count(k)) return false;
    return runeCount(k) >= 6 || tieneDigito(k);
}

bool terminaFrase(std::string_view palabra) {
    std::u32string r = runes(palabra);
    while (!r.empty() && (r.back() == U'"' || r.back() == U'\'' || r.back() == U'”' || r.back() == U'»' ||
                          r.back() == U')')) {
        r.pop_back();
    }
    if (r.empty()) return false;
    char32_t c = r.back();
    return c == U'.' || c == U'?' || c == U'!' || c == U'…' || c == U',' || c == U';' || c == U':';
}

// Scales a sine until its decimals look scattered and keeps the fraction. Using floor keeps
// negative values in range too: -2.25 gives 0.75.
double hash01(int n) {
    double x = std::sin(127.1 * double(n) + 311.7) * 43758.5453;
    return x - std::floor(x);
}

opcionesDin opcionesDinamico(const Json& c) {
    // Missing keys and values that are not text come back empty, so a numeric porGrupo of 2 is
    // ignored while "2" in quotes is taken.
    auto texto = [&](const char* k) -> std::string {
        if (!c.is_object()) return "";
        auto it = c.find(k);
        return it != c.end() && it->is_string() ? trimSpace(it->get<std::string>()) : "";
    };
    opcionesDin o;
    std::string pg = texto("porGrupo");
    if (pg.size() == 1 && pg[0] >= '1' && pg[0] <= '4') o.porGrupo = pg[0] - '0';
    std::string e = texto("entrega");
    if (std::find(entregasDinamico.begin(), entregasDinamico.end(), e) != entregasDinamico.end()) o.entrega = e;
    // One entry per line, stored by the same key that agruparDinamico computes for spoken words.
    // An empty key would match lone signs, so it is skipped.
    for (const std::string& l : split(texto("impactos"), "\n")) {
        std::string k = clavePalabra(l);
        if (!k.empty()) o.impactos.insert(k);
    }
    if (auto s = formasSinDinamico(texto("sin"))) o.sin = std::move(*s);
    if (auto a = tramosDinamico(texto("arriba"))) o.arriba = std::move(*a);
    return o;
}

// Finds the cheapest cut by dynamic programming: mejor[i] is the least cost of the first i words
// and corte[i] the size of the last group in that cut. With m = 3, "vamos a la playa" said quickly
// becomes "vamos" and "a la playa" for 2.4, against 4.2 for two pairs. m must be at least 1, since
// a corte of 0 would keep the walk back from ending.
std::vector<std::vector<Word>> cortesDinamico(const std::vector<Word>& f, int m) {
    size_t n = f.size();
    std::vector<double> mejor(n + 1, 0);
    std::vector<size_t> corte(n + 1, 0);
    for (size_t i = 1; i <= n; i++) {
        bool hay = false;
        for (size_t j = 1; j <= std::min<size_t>(size_t(m), i); j++) {
            double c = mejor[i - j] + costeGrupo(f, i - j, i, m);
            // The strict comparison keeps the shorter last group on a tie: five plain words with m
            // = 3 become 3 + 2.
            if (!hay || c < mejor[i]) {
                mejor[i] = c;
                corte[i] = j;
                hay = true;
            }
        }
    }
    std::vector<std::vector<Word>> out;
    for (size_t i = n; i > 0; i -= corte[i]) out.emplace_back(f.begin() + long(i - corte[i]), f.begin() + long(i));
    std::reverse(out.begin(), out.end());
    return out;
}

std::vector<grupoDin> agruparDinamico(const std::vector<Word>& palabras, double a, double b, const opcionesDin& o) {
    std::vector<Word> ws;
    for (const Word& w : palabras) {
        if (w.e > a && w.s < b && !trimSpace(w.w).empty()) ws.push_back(w);
    }
    std::stable_sort(ws.begin(), ws.end(), [](const Word& x, const Word& y) { return x.s < y.s; });

    std::vector<std::vector<Word>> frases;
    for (const Word& w : ws) {
        if (!frases.empty() && !frases.back().empty()) {
            // A new phrase starts after a pause of over 0.35 s, after closing punctuation, or when
            // the word begins more than 3.5 s after the phrase did.
            const std::vector<Word>& f = frases.back();
            if (w.s > f.back().e + 0.35 || terminaFrase(f.back().w) || w.s > f.front().s + 3.5) frases.emplace_back();
        }
        if (frases.empty()) frases.emplace_back();
        frases.back().push_back(w);
    }

    std::vector<grupoDin> gs;
    std::vector<bool> forzado;
    double largo = b - a;
    for (size_t fi = 0; fi < frases.size(); fi++) {
        for (const std::vector<Word>& g : cortesDinamico(frases[fi], o.porGrupo)) {
            grupoDin gd;
            gd.Frase = int(fi);
            for (const Word& w : g) {
                // Makes times relative to the layer and clips them to it: with a = 10, a word
                // spoken from 9.8 to 10.4 becomes 0 to 0.4.
                gd.P.push_back({trimSpace(w.w), roundMs(std::max(0.0, w.s - a)), roundMs(std::min(largo, w.e - a))});
            }
            gs.push_back(std::move(gd));
        }
    }
    for (size_t k = 0; k < gs.size(); k++) {
        grupoDin& g = gs[k];
        g.T0 = g.P.front().T0;
        // Holds the group 0.25 s past its last word but stops 0.02 s before the next: a word
        // ending at 1.00 with the next group at 1.10 gives 1.08. The minimum of 0.35 s then
        // overrides that gap, and the layer's end overrides both.
        double t1 = g.P.back().T1 + 0.25;
        if (k + 1 < gs.size()) t1 = std::min(t1, gs[k + 1].P.front().T0 - 0.02);
        g.T1 = roundMs(std::min(largo, std::max(t1, g.T0 + 0.35)));

        bool forz = false;
        int mejor = -1;
        double peso = 0;
        // The first word chosen in the options wins outright, without weighing the others.
        for (size_t i = 0; i < g.P.size(); i++) {
            if (o.impactos.count(clavePalabra(g.P[i].W))) {
                mejor = int(i);
                forz = true;
                break;
            }
        }
        if (!forz) {
            for (size_t i = 0; i < g.P.size(); i++) {
                // Equal weights go to the later word. A group holds at least one word, so mejor is
                // set by the end.
                double p = pesoImpacto(g.P[i].W) + (i + 1 == g.P.size() ? 0.5 : 0);
                if (mejor < 0 || p >= peso) {
                    mejor = int(i);
                    peso = p;
                }
            }
        }
        g.Impacto = mejor;
        g.Fuerte = esFuerte(g.P[size_t(mejor)].W, forz);
        forzado.push_back(forz);
    }

    // A fixed delivery is given to the groups as it is; o.sin is consulted in the varied branch
    // alone.
    if (o.entrega != "variada") {
        for (grupoDin& g : gs) g.Entrega = o.entrega;
    } else {
        std::vector<int> gruposDe(frases.size(), 0);
        for (const grupoDin& g : gs) gruposDe[size_t(g.Frase)]++;
        std::vector<bool> cascada(frases.size(), false);
        int cuenta = 0;
        for (size_t k = 0; k < gs.size(); k++) {
            int f = gs[k].Frase;
            bool primero = k == 0 || gs[k - 1].Frase != f;
            // Candidates are phrases of two or more groups after the opening phrase. One in three
            // is passed over: of the first six, the second and fifth do not cascade.
            if (!primero || gruposDe[size_t(f)] < 2 || f == gs[0].Frase) continue;
            if (cuenta % 3 != 1 && !quita(o, "cascada")) cascada[size_t(f)] = true;
            cuenta++;
        }
        int ultDetras = -99, ultApilado = -99, ultAnillo = -99, ultArco = -99;
        for (size_t k = 0; k < gs.size(); k++) {
            grupoDin& g = gs[k];
            int ki = int(k);
            size_t L = letras(g.P);
            std::string antes = k > 0 ? gs[k - 1].Entrega : "";
            bool pregunta = contains(g.P.front().W, "¿") || contains(g.P.back().W, "?");
            bool dos = g.P.size() >= 2;
            std::string forma;
            if (k == 0 && dos && !quita(o, "apilado")) {
                forma = "apilado";
            } else if (cascada[size_t(g.Frase)]) {
                forma = "cascada";
            } else if (!quita(o, "detras") && g.Fuerte && size_t(g.Impacto) + 1 == g.P.size() && antes != "detras" &&
                       (forzado[k] || ki - ultDetras >= 3) && L <= 22) {
                // Needs a strong group whose impact word comes last; a word chosen in the options
                // skips the wait of three groups.
                forma = "detras";
            } else if (!quita(o, "apilado") && g.Fuerte && dos && antes != "apilado" && ki - ultApilado >= 5) {
                forma = "apilado";
            } else if (!quita(o, "anillo") && g.Fuerte && L >= 5 && L <= 16 && antes != "anillo" && antes != "detras" &&
                       ki - ultAnillo >= 6 && hash01(ki + 11) < 0.6) {
                // The draw depends on the group's index alone, so it repeats on each run; the
                // different offsets give the forms separate draws.
                forma = "anillo";
            } else if (!quita(o, "arco") && L <= 20 && antes != "arco" && ki - ultArco >= 3 &&
                       (pregunta || hash01(ki + 5) < 0.4)) {
                forma = "arco";
            } else if (!quita(o, "cara") && L <= 14 && hash01(ki) < 0.4 && antes != "cara") {
                forma = "cara";
            } else {
                forma = "abajo";
            }
            if (forma == "detras") ultDetras = ki;
            if (forma == "apilado") ultApilado = ki;
            if (forma == "anillo") ultAnillo = ki;
            if (forma == "arco") ultArco = ki;
            g.Entrega = forma;
        }
    }

    for (grupoDin& g : gs) {
        // Stretches are in timeline seconds, so a is added back. The tiny margin absorbs rounding
        // in that sum, and the end is exclusive: with a = 40 and a stretch 41-46, a group at T0 =
        // 1 goes up and one at T0 = 6 does not.
        double inicio = g.T0 + a;
        for (const TramoDin& t : o.arriba) {
            if (t.desde - 0.000001 <= inicio && inicio < t.hasta) {
                g.Zona = "arriba";
                if (g.Entrega != "cascada") g.Entrega = "abajo";
                break;
            }
        }
    }
    for (size_t k = 0; k < gs.size(); k++) {
        gs[k].Linea = 0;
        // Counts consecutive cascade groups of one phrase and wraps after four lines: six groups
        // get 0, 1, 2, 3, 0, 1.
        if (k > 0 && gs[k].Entrega == "cascada" && gs[k - 1].Entrega == "cascada" && gs[k - 1].Frase == gs[k].Frase) {
            int l = gs[k - 1].Linea + 1;
            gs[k].Linea = l < 4 ? l : 0;
        }
    }
    return gs;
}

}  // namespace studio
