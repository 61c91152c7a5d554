// The font search over a catalogue of the public list's size (1,900 families
// with authors), set against one plain pass that folds every family's name:
// a search folds the author of each family whose key does not match, so a
// text that matches nothing costs the most. Also the first load of such a
// list from its gzip stream.
#include <zlib.h>

#include <cstdio>
#include <string>

#include "base/json.h"
#include "base/utf8.h"
#include "styles/fuentes_catalogo.h"

#include "medida.h"

using namespace studio;

namespace {

std::string gz(const std::string& data) {
    z_stream zs{};
    deflateInit2(&zs, 9, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
    std::string out(deflateBound(&zs, uLong(data.size())) + 64, '\0');
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    zs.avail_in = uInt(data.size());
    zs.next_out = reinterpret_cast<Bytef*>(out.data());
    zs.avail_out = uInt(out.size());
    deflate(&zs, Z_FINISH);
    out.resize(zs.total_out);
    deflateEnd(&zs);
    return out;
}

}  // namespace

int main() {
    Json fams = Json::array();
    for (int i = 0; i < 1900; i++) {
        std::string n = "Familia Número " + std::to_string(i);
        Json f = Json::array();
        for (int w = 100; w <= 900; w += 200) f.push_back(Json::array({n + "-" + std::to_string(w) + ".ttf", std::string(40, 'a'), w, w}));
        fams.push_back(Json{{"n", n}, {"c", i % 5 ? "s" : "o"}, {"l", "ofl"}, {"d", "familia" + std::to_string(i)},
                            {"a", "Diseñadora Ñandú " + std::to_string(i) + ", Fundición Ágil"}, {"x", true},
                            {"lic", Json::array({"OFL.txt", std::string(40, 'b')})}, {"f", f}});
    }
    std::string lista = Json{{"commit", std::string(40, 'c')}, {"familias", fams}}.dump();
    std::string comprimida = gz(lista);
    const int kRuns = 15;
    catFuentes cat;
    double carga = bench::best(5, [&] { cat = *leerCatalogoFuentes(comprimida); });
    double pasada = bench::best(kRuns, [&] {
        size_t n = 0;
        for (const auto& f : cat.Familias) n += foldName(f.Nombre).size();
        std::printf("%s", n == 0 ? "-" : "");
    });
    double nada = bench::best(kRuns, [&] { (void)cat.Buscar("zzzz", "", 0, 60); });
    double nombre = bench::best(kRuns, [&] { (void)cat.Buscar("familia número 1", "", 0, 60); });
    double curada = bench::best(kRuns, [&] { (void)cat.Buscar("", "", 0, 60); });
    std::printf("Font search over %zu families (%zu KB of JSON, %zu KB gzip), best of %d\n", cat.Familias.size(),
                lista.size() / 1024, comprimida.size() / 1024, kRuns);
    std::printf("  first load:              %8.2f ms\n", carga * 1e3);
    std::printf("  one pass folding names:  %8.2f ms\n", pasada * 1e3);
    std::printf("  a text nothing matches:  %8.2f ms  (%.2f× the pass)\n", nada * 1e3, nada / pasada);
    std::printf("  a name's beginning:      %8.2f ms  (%.2f× the pass)\n", nombre * 1e3, nombre / pasada);
    std::printf("  no text (curated):       %8.2f ms\n", curada * 1e3);
    return 0;
}
