/*
 * Fits command arguments to the ffmpeg at hand by trying the tool instead of reading its version.
 * filtroPorArchivo moves a long filter graph from the command line into a temporary file; the
 * FiltroArchivo it returns carries that path, and limpiar must wait until the run that reads the
 * file has ended. The other functions learn what the tool accepts from short runs through probar,
 * and PorRuta keeps the answers by path.
 */
#include "core/ffmpeg_filtro.h"

#include <unistd.h>

#include <future>
#include <map>
#include <mutex>

#include "base/context.h"
#include "base/files.h"
#include "base/strings.h"
#include "core/ffmpeg.h"
#include "platform/process.h"

namespace studio {

namespace {

constexpr double kPruebaSegundos = 20;

// One answer per tool path for the life of the process.
template <class T>
class PorRuta {
public:
    template <class F>
    T get(const std::string& path, F ask) {
        {
            std::lock_guard lk(mu_);
            if (auto it = m_.find(path); it != m_.end()) return it->second;
        }
        // Asked without the lock: two first callers may both ask; the answers agree.
        T v = ask();
        std::lock_guard lk(mu_);
        m_[path] = v;
        return v;
    }

private:
    std::mutex mu_;
    std::map<std::string, T> m_;
};

// A short run of the tool under a limit of its own, neither tied nor shown.
ProcessResult probar(const std::string& tool, std::vector<std::string> args) {
    // Built on the background context, so that a caller's cancellation cannot end the run and
    // leave a wrong answer in the cache.
    auto [ctx, cancel] = withTimeout(Context::background(), kPruebaSegundos);
    CancelOnExit c{cancel};
    ProcessSpec spec;
    spec.path = tool;
    spec.args = std::move(args);
    return runProcess(ctx, spec);
}

}  // namespace

FiltroArchivo& FiltroArchivo::operator=(FiltroArchivo&& o) noexcept {
    // A move onto itself would delete the file still in use. o.archivo is cleared because a
    // moved-from string may keep its text, and two owners would then unlink one path.
    if (this != &o) {
        limpiar();
        args = std::move(o.args);
        archivo = std::move(o.archivo);
        o.archivo.clear();
    }
    return *this;
}

void FiltroArchivo::limpiar() {
    if (!archivo.empty()) ::unlink(archivo.c_str());
    archivo.clear();
}

FiltroArchivo filtroPorArchivo(const std::string& tool, std::vector<std::string> args) {
    for (size_t i = 0; i + 1 < args.size(); ++i) {
        // Only the first graph of at least kFiltroUmbral bytes is moved. With -i a.mp4
        // -filter_complex G -map [v], i is 2: arguments 0 and 1 stay, option and path replace 2
        // and 3, and the rest follows from 4.
        if (args[i] != "-filter_complex" || args[i + 1].size() < kFiltroUmbral) continue;
        auto path = createTemp("", "brenk-filtro-*.txt");
        // Without a temporary file the arguments go back unchanged, the graph still inline.
        if (!path) break;
        if (!writeFile(*path, args[i + 1], 0600)) {
            ::unlink(path->c_str());
            break;
        }
        std::vector<std::string> out(args.begin(), args.begin() + long(i));
        out.push_back(formaFiltroArchivo(tool));
        out.push_back(*path);
        out.insert(out.end(), args.begin() + long(i) + 2, args.end());
        return FiltroArchivo(std::move(out), *path);
    }
    return FiltroArchivo(std::move(args), "");
}

std::string formaFiltroArchivo(const std::string& tool) {
    static auto* cache = new PorRuta<std::string>();
    return cache->get(tool, [&]() -> std::string {
        auto path = createTemp("", "brenk-filtro-*.txt");
        if (!path) return "-filter_complex_script";
        if (!writeFile(*path, "[0:v]null[v]", 0600)) {
            ::unlink(path->c_str());
            return "-filter_complex_script";
        }
        // One tiny frame goes through the null filter to the null output, so the run's success
        // alone tells whether the option is known.
        auto r = probar(tool, {"-v", "error", "-f", "lavfi", "-i", "color=s=16x16:d=0.04", "-/filter_complex", *path,
                               "-map", "[v]", "-frames:v", "1", "-f", "null", "-"});
        ::unlink(path->c_str());
        return r.ok() ? "-/filter_complex" : "-filter_complex_script";
    });
}

bool drawtextTieneTextAlign(const std::string& ffmpeg) {
    static auto* cache = new PorRuta<bool>();
    return cache->get(ffmpeg, [&] {
        auto r = probar(ffmpeg, {"-hide_banner", "-h", "filter=drawtext"});
        return r.ok() && contains(r.out, "text_align");
    });
}

bool loudnormPideCanales(const std::string& ffmpeg) {
    static auto* cache = new PorRuta<bool>();
    return cache->get(ffmpeg, [&] {
        auto r = probar(ffmpeg, {"-v", "error", "-f", "lavfi", "-i", "anullsrc=r=48000:cl=stereo", "-t", "0.1",
                                 "-filter_complex", "[0:a]loudnorm=I=-14:TP=-1.5:LRA=11,aresample=48000[a]", "-map",
                                 "[a]", "-f", "null", "-"});
        // Only a run that fails here while a plain one works asks for the layout.
        if (r.ok()) return false;
        auto plain = probar(ffmpeg, {"-v", "error", "-f", "lavfi", "-i", "anullsrc=r=48000:cl=stereo", "-t", "0.1",
                                     "-filter_complex", "[0:a]anull[a]", "-map", "[a]", "-f", "null", "-"});
        // If the plain run fails too, say because the tool cannot start, the answer is false: the
        // failure does not point to loudnorm.
        return plain.ok();
    });
}

FFCapacidades capacidadesFF(const std::string& ffmpeg) {
    static auto* cache = new PorRuta<FFCapacidades>();
    return cache->get(ffmpeg, [&] {
        // The short runs that ask go at once: one after another they took
        // half a second.
        auto filtro = std::async(std::launch::async, [&] { return formaFiltroArchivo(ffmpeg); });
        auto align = std::async(std::launch::async, [&] { return drawtextTieneTextAlign(ffmpeg); });
        // Runs on the calling thread beside the other two, which get then waits for. Each also
        // fills its own cache, so a later direct call for this path starts no run.
        bool canales = loudnormPideCanales(ffmpeg);
        return FFCapacidades{filtro.get(), align.get(), canales};
    });
}

}  // namespace studio
