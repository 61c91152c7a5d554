// The style list over 12 built-in styles and 20 user styles that carry 3 MB
// of fonts each. Unchanged, it must cost at most twice a bare walk that stats
// every user file and reads each estilo.json once; after one font changed, at
// most 1.2 times that walk plus hashing that style's files once. The list
// summarises every style with its fingerprint, which hashes the whole style:
// a user style's fingerprint is remembered under the stamps of its files.
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "app/app.h"
#include "base/digest.h"
#include "base/embedded.h"
#include "base/files.h"
#include "base/strings.h"
#include "styles/estilos.h"
#include "support/tempapp.h"

#include "medida.h"

using namespace studio;

namespace {

using bench::best;
using bench::now;

// Stats every file of the user styles and reads each estilo.json once.
size_t bareWalk(const std::string& root) {
    size_t n = 0;
    for (const auto& name : embeddedList("estilos/")) {
        if (hasSuffix(name, "/estilo.json")) n += embeddedFile(name)->size();
    }
    std::error_code ec;
    for (std::filesystem::recursive_directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
        struct stat st {};
        if (::lstat(it->path().c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
        n += size_t(st.st_size);
        if (it->path().filename() == "estilo.json") n += readFile(it->path().string())->size();
    }
    return n;
}

}  // namespace

int main(int argc, char** argv) {
    studio::testing::TempApp app;
    Estilos& est = *app->Estilos;
    auto memphis = est.fsDe("memphis");
    std::string plantilla = *memphis->leer("estilo.json");
    std::string sub = *memphis->leer("fuentes/subtitulos.ttf");
    std::string relleno = randBytes(1 << 20);
    for (int i = 0; i < 20; i++) {
        std::string slug = "mio-" + std::to_string(i);
        std::string dir = est.misRoot() + "/" + slug;
        if (!mkdirAll(dir + "/fuentes")) return 1;
        (void)writeFile(dir + "/estilo.json", replaceAll(plantilla, "\"slug\": \"memphis\"", "\"slug\": \"" + slug + "\""));
        (void)writeFile(dir + "/GUIA.md", "# Mío");
        (void)writeFile(dir + "/fuentes/subtitulos.ttf", sub);
        (void)writeFile(dir + "/fuentes/OFL-Rubik.txt", "licencia");
        for (int f = 0; f < 3; f++) (void)writeFile(dir + "/fuentes/f" + std::to_string(f) + ".woff2", relleno);
    }
    // Stamps younger than a moment are not trusted; the list is measured after.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    size_t count = est.List().size();

    // A count on the command line runs the list that many times more first, for a profiler.
    for (int i = 0, n = argc > 1 ? std::atoi(argv[1]) : 0; i < n; i++) (void)est.List();

    const int kRuns = 15;
    double walk = best(kRuns, [&] { (void)bareWalk(est.misRoot()); });
    double list = best(kRuns, [&] { (void)est.List(); });
    std::printf("List of %zu styles (20 user styles with 3 MB of fonts each), best of %d\n", count, kRuns);
    std::printf("  bare walk:          %8.2f ms\n", walk * 1e3);
    std::printf("  List, unchanged:    %8.2f ms  (%.2f× the walk; goal: at most 2)\n", list * 1e3, list / walk);

    // One font of one style changed: that style is hashed again.
    std::string dir = est.misRoot() + "/mio-7";
    double changed = 1e9, hashOnce = 1e9;
    for (int r = 0; r < 9; r++) {
        relleno[size_t(r)] ^= 1;
        (void)writeFile(dir + "/fuentes/f1.woff2", relleno);
        double t0 = now();
        (void)est.List();
        changed = std::min(changed, now() - t0);
        hashOnce = std::min(hashOnce, best(1, [&] {
                                Sha256 h;
                                for (const auto& e : est.fsDe("mio-7")->recorrer())
                                    if (!e.carpeta) h.update(*est.fsDe("mio-7")->leer(e.path));
                                (void)h.hex();
                            }));
    }
    std::printf("  one font changed:   %8.2f ms  (%.2f× the walk plus hashing that style once, %.2f ms; goal: at "
                "most 1.2)\n",
                changed * 1e3, changed / (walk + hashOnce), hashOnce * 1e3);
    return 0;
}
