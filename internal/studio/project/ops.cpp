/*
 * Decodes edit operations from JSON and words the refusals for oversized batches and unknown
 * operation names. For an unknown name, opDesconocida translates its words into the table's
 * vocabulary, then uses distancia to find the nearest entry of opNames.
 */
#include "project/ops.h"

#include <algorithm>
#include <map>

#include "base/gofmt.h"
#include "base/strings.h"
#include "base/utf8.h"

namespace studio {

Result<std::vector<Op>> ParseOps(std::string_view data) {
    std::string text = trimSpace(data);
    std::vector<Op> ops;
    // The first character after trimming decides: "{" means a single operation, which is wrapped
    // in a list; anything else must decode as a list. An empty list is an error, so a successful
    // result holds at least one operation. Names and batch size aren't checked here.
    if (hasPrefix(text, "{")) {
        ops.push_back(TRY(decodeJson<Op>(text)));
    } else {
        ops = TRY(decodeJson<std::vector<Op>>(text));
    }
    if (ops.empty()) return fail("no hay operaciones");
    return ops;
}

int distancia(std::string_view a, std::string_view b) {
    std::u32string x = runes(a), y = runes(b);
    // Two rows of the edit distance table are enough, as each cell needs only its left, upper and
    // diagonal neighbours. Working on runes makes "ó" against "o" cost one edit.
    std::vector<int> prev(y.size() + 1), cur(y.size() + 1);
    for (size_t j = 0; j <= y.size(); j++) prev[j] = int(j);
    for (size_t i = 1; i <= x.size(); i++) {
        cur[0] = int(i);
        for (size_t j = 1; j <= y.size(); j++) {
            int sub = prev[j - 1] + (x[i - 1] == y[j - 1] ? 0 : 1);
            cur[j] = std::min({prev[j] + 1, cur[j - 1] + 1, sub});
        }
        std::swap(prev, cur);
    }
    return prev[y.size()];
}

Error loteDemasiadoGrande(size_t n) {
    return Error(Sprintf("un lote lleva a lo sumo %d operaciones y este trae %d; pártelo en varios", kMaxOpsLote, n));
}

Error opDesconocida(std::string_view name) {
    static const std::map<std::string, std::string, std::less<>> opWords = {
        {"capa", "layer"},     {"componente", "layer"}, {"animacion", "layer"},
        {"encima", "overlay"}, {"video", "overlay"},    {"imagen", "overlay"},
        {"pip", "overlay"},    {"texto", "text"},       {"transicion", "transition"},
        {"delete", "remove"},  {"subtitulo", "text"},   {"sonido", "audio"},
        {"musica", "audio"},   {"zona", "effect"},      {"fx", "effect"},
        {"pista", "track"},    {"marcador", "marker"},  {"proyecto", "project"},
        {"corte", "split"},    {"del", "remove"},       {"agregar", "add"},
        {"poner", "add"},      {"nuevo", "add"},        {"cambiar", "set"},
        {"mover", "set"},      {"update", "set"},       {"edit", "set"},
        {"quitar", "remove"},  {"borrar", "remove"},
    };
    // Example: "Agregar-Texto" is lowered, split into "agregar" and "texto", translated to "add"
    // and "text", and joined as "add_text", which is in the table. Word order is kept.
    std::string lowered = toLower(trimSpace(name));
    std::vector<std::string> words;
    std::string word;
    for (char c : lowered) {
        if (c == '_' || c == '-' || c == ' ') {
            if (!word.empty()) words.push_back(std::move(word));
            // The move leaves word in an unspecified state, so it is cleared before reuse.
            word.clear();
        } else {
            word += c;
        }
    }
    if (!word.empty()) words.push_back(std::move(word));
    for (auto& w : words) {
        auto it = opWords.find(w);
        if (it != opWords.end()) w = it->second;
    }
    std::string guess = join(words, "_");

    const auto& names = opNames();
    std::string best;
    int bestDist = -1;
    if (std::find(names.begin(), names.end(), guess) != names.end()) {
        best = guess;
        bestDist = 0;
    } else {
        for (const auto& n : names) {
            int d = distancia(guess, n);
            // The strict comparison keeps the earlier name of the table on a tie.
            if (bestDist < 0 || d < bestDist) {
                best = n;
                bestDist = d;
            }
        }
    }
    std::string msg = Sprintf("operación desconocida: %q", std::string(name));
    // Beyond four edits no suggestion is made, but the full list of names still follows.
    if (bestDist >= 0 && bestDist <= 4) msg += Sprintf("; ¿quisiste «%s»?", best);
    msg += " Las que hay: " + join(names, ", ");
    return Error(msg);
}

}  // namespace studio
