/*
 * Works on the project view as generic JSON: recortarVista cuts it to the sections and time range
 * asked for, and resumenCambios compares two views section by section. The cut relies on tramoDe
 * for the time an item covers; the comparison pairs items by claveDe and tells a change by huella.
 * aGenerico brings values to one form, with plain doubles and sorted keys, since numbers kept as
 * literal text do not count as numbers here. Nothing is shared between calls but constant tables.
 */
#include "agents/vista.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "base/strings.h"
#include "base/utf8.h"

namespace studio {

namespace {

// These are the exact keys of the view. recortarVista and resumenCambios both walk this list, so a
// section missing from it is neither shown nor compared.
const std::vector<std::string>& secciones() {
    static const std::vector<std::string> s{"clips",  "audio",      "textos", "efectos",  "capas",
                                            "encima", "marcadores", "pistas", "versiones"};
    return s;
}

// A word without an alias comes back as it is. If it names no section either, it matches nothing,
// so a request made only of such words gets just the header keys.
std::string alias(const std::string& w) {
    static const std::map<std::string, std::string> a{
        {"capa", "capas"},        {"animaciones", "capas"}, {"componentes", "capas"}, {"texto", "textos"},
        {"subtitulos", "textos"}, {"subtítulos", "textos"}, {"zonas", "efectos"},     {"audios", "audio"},
        {"sonido", "audio"},      {"videos", "encima"},     {"overlays", "encima"}};
    auto it = a.find(w);
    return it == a.end() ? w : it->second;
}

std::optional<double> numero(const Json& o, const char* key) {
    auto it = o.find(key);
    if (it == o.end() || !it->is_number()) return std::nullopt;
    return it->get<double>();
}

// Compact JSON with sorted keys; clips and markers without what only moves
// when an earlier item changes.
std::string huella(const std::string& seccion, Json item) {
    // When an earlier clip grows by a second, a clip at 5..8 moves to 6..9 but keeps its print, so
    // it is not reported as changed.
    if (seccion == "clips" || seccion == "marcadores") {
        for (const char* k : {"start", "end", "n"}) item.erase(k);
    }
    auto t = encodeJson(sortedKeys(item));
    return t ? *t : std::string();
}

// Items without an id are known by position. If the first of three such items goes, the other two
// are compared as "#0" and "#1" with their old neighbours, and "#2" is reported as removed.
std::string claveDe(const Json& item, size_t i) {
    auto it = item.find("id");
    if (it != item.end() && it->is_string() && !it->get<std::string>().empty()) return it->get<std::string>();
    return "#" + std::to_string(i);
}

// "<nil>" cannot be mistaken for a value: a key holding null prints as null, and a text prints
// within quotes.
std::string impreso(const Json& o, const char* key) {
    auto it = o.find(key);
    if (it == o.end()) return "<nil>";
    auto t = encodeJson(*it);
    return t ? *t : std::string();
}

Json valorDe(const Json& o, const char* key) {
    auto it = o.find(key);
    return it == o.end() ? Json(nullptr) : *it;
}

}  // namespace

Json aGenerico(const Json& v) {
    if (v.is_object()) {
        std::vector<std::pair<std::string, Json>> e;
        for (auto it = v.begin(); it != v.end(); ++it) e.emplace_back(it.key(), aGenerico(it.value()));
        std::sort(e.begin(), e.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
        Json o = Json::object();
        for (auto& [k, x] : e) o[k] = std::move(x);
        return o;
    }
    if (v.is_array()) {
        Json a = Json::array();
        for (const auto& x : v) a.push_back(aGenerico(x));
        return a;
    }
    if (v.is_number()) return Json(v.get<double>());
    // A number kept as its literal text is stored as a binary value; it becomes a double here like
    // the others.
    if (v.is_binary()) {
        if (auto lit = jsonNumberText(v)) return Json(std::strtod(std::string(*lit).c_str(), nullptr));
    }
    return v;
}

// The first rule that fits wins: "end", "to", the length of in..out, then "duration". An item with
// start 10, in 3 and out 7 covers 10..14; with start 10 and duration 2.5 it covers 10..12.5. With
// none of them it is the single point 10.
std::optional<std::pair<double, double>> tramoDe(const Json& item) {
    if (!item.is_object()) return std::nullopt;
    std::optional<double> start;
    for (const char* k : {"start", "from", "t"}) {
        if ((start = numero(item, k))) break;
    }
    if (!start) return std::nullopt;
    if (auto e = numero(item, "end")) return std::pair{*start, *e};
    if (auto e = numero(item, "to")) return std::pair{*start, *e};
    auto in = numero(item, "in"), out = numero(item, "out");
    if (in && out && *in < *out) return std::pair{*start, *start + *out - *in};
    if (auto d = numero(item, "duration"); d && *d > 0) return std::pair{*start, *start + *d};
    return std::pair{*start, *start};
}

Json recortarVista(const Json& vista, std::string_view texto, double from, double to) {
    std::set<std::string> quiero;
    std::string lower = toLower(texto);
    std::string w;
    auto flush = [&] {
        if (!w.empty()) quiero.insert(alias(w));
        w.clear();
    };
    for (char c : lower) {
        if (c == ',' || c == ' ' || c == '|') {
            flush();
        } else {
            w += c;
        }
    }
    flush();
    std::vector<std::pair<std::string, Json>> out;
    for (const char* k : {"id", "nombre", "duracion", "tamano", "fps", "rev"}) out.emplace_back(k, valorDe(vista, k));
    // Only an infinite range on both sides leaves the sections uncut; they are then copied as they
    // are, null when absent.
    bool abierto = std::isinf(from) && from < 0 && std::isinf(to) && to > 0;
    for (const auto& s : secciones()) {
        if (!quiero.empty() && !quiero.contains(s)) continue;
        // These two are given whole whatever the range.
        if (abierto || s == "pistas" || s == "versiones") {
            out.emplace_back(s, valorDe(vista, s.c_str()));
            continue;
        }
        Json kept = Json::array();
        Json lista = valorDe(vista, s.c_str());
        if (lista.is_array()) {
            for (const auto& item : lista) {
                auto span = tramoDe(item);
                // Both ends are inclusive: an item at 2..5 is kept for a range that starts at 5.
                // An item without a span is kept too, as nothing shows it to be outside.
                if (!span || (from <= span->second && to >= span->first)) kept.push_back(item);
            }
        }
        out.emplace_back(s, std::move(kept));
    }
    std::sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    Json o = Json::object();
    for (auto& [k, x] : out) o[k] = std::move(x);
    return o;
}

// Each section of the old view becomes an index from key to print, and the items of the new view
// are checked off against it. With a and b before, and a changed b and c after, c is new, b is
// changed and a is removed.
Json resumenCambios(const Json& antes, const Json& despues) {
    std::map<std::string, Json> out;
    out["id"] = valorDe(despues, "id");
    out["rev"] = valorDe(despues, "rev");
    out["duracion"] = valorDe(despues, "duracion");
    Json da = valorDe(antes, "duracion"), dd = valorDe(despues, "duracion");
    // The type is compared too, so an integer and a double of equal value count as different.
    if (da.type() != dd.type() || da != dd) out["duracion_antes"] = da;
    for (const char* k : {"nombre", "tamano", "fps"}) {
        if (impreso(antes, k) != impreso(despues, k)) out[k] = valorDe(despues, k);
    }
    std::map<std::string, Json> nuevos, cambiados, quitados;
    for (const auto& s : secciones()) {
        if (s == "versiones") continue;
        std::map<std::string, std::string> indice;
        Json la = valorDe(antes, s.c_str());
        if (la.is_array()) {
            for (size_t i = 0; i < la.size(); i++) {
                if (la[i].is_object()) indice[claveDe(la[i], i)] = huella(s, la[i]);
            }
        }
        Json n = Json::array(), c = Json::array(), q = Json::array();
        Json ld = valorDe(despues, s.c_str());
        if (ld.is_array()) {
            for (size_t i = 0; i < ld.size(); i++) {
                if (!ld[i].is_object()) continue;
                std::string key = claveDe(ld[i], i);
                auto it = indice.find(key);
                if (it == indice.end()) {
                    n.push_back(ld[i]);
                    continue;
                }
                if (it->second != huella(s, ld[i])) c.push_back(ld[i]);
                // What is matched leaves the index, so the keys left at the end are the removed
                // items. A second item with the same key finds nothing and counts as new.
                indice.erase(it);
            }
        }
        for (const auto& [k, _] : indice) q.push_back(k);  // a std::map walks in byte order
        if (!n.empty()) nuevos[s] = std::move(n);
        if (!c.empty()) cambiados[s] = std::move(c);
        if (!q.empty()) quitados[s] = std::move(q);
    }
    auto objeto = [](std::map<std::string, Json>& m) {
        Json o = Json::object();
        for (auto& [k, v] : m) o[k] = std::move(v);
        return o;
    };
    if (!nuevos.empty()) out["nuevos"] = objeto(nuevos);
    if (!cambiados.empty()) out["cambiados"] = objeto(cambiados);
    if (!quitados.empty()) out["quitados"] = objeto(quitados);
    if (nuevos.empty() && cambiados.empty() && quitados.empty())
        out["nota"] = "Las operaciones se aplicaron y el proyecto quedó igual.";
    return objeto(out);
}

}  // namespace studio
