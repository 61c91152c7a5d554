#pragma once
// Long filter graphs travel in a temporary file instead of on the command
// line, in the option form the ffmpeg at hand accepts.
#include <cstddef>
#include <string>
#include <vector>

namespace studio {

// A "-filter_complex" value of this many bytes or more goes into a file.
inline constexpr size_t kFiltroUmbral = 2500;

// The arguments to run with, and the temporary file they name (if any),
// removed by limpiar() or when this goes out of scope, once the process has
// ended.
class FiltroArchivo {
public:
    std::vector<std::string> args;
    std::string archivo;  // empty: nothing to remove

    FiltroArchivo() = default;
    FiltroArchivo(std::vector<std::string> a, std::string f) : args(std::move(a)), archivo(std::move(f)) {}
    FiltroArchivo(FiltroArchivo&& o) noexcept : args(std::move(o.args)), archivo(std::move(o.archivo)) {
        o.archivo.clear();
    }
    FiltroArchivo& operator=(FiltroArchivo&& o) noexcept;
    FiltroArchivo(const FiltroArchivo&) = delete;
    FiltroArchivo& operator=(const FiltroArchivo&) = delete;
    ~FiltroArchivo() { limpiar(); }
    void limpiar();
};

// Moves the first "-filter_complex" value of kFiltroUmbral bytes or more
// into a "brenk-filtro-*.txt" file in the temporary folder. When the file
// cannot be made or written the arguments stay as they are.
FiltroArchivo filtroPorArchivo(const std::string& tool, std::vector<std::string> args);

// "-/filter_complex" when this ffmpeg takes it, else "-filter_complex_script"
// (ffmpeg before 7 knows only the latter). Asked once per path.
std::string formaFiltroArchivo(const std::string& tool);

// drawtext's "text_align" option exists in this ffmpeg (not before 6.1:
// multi-line texts are then laid out line by line). Asked once per path.
bool drawtextTieneTextAlign(const std::string& ffmpeg);

// After loudnorm, aresample cannot choose a channel layout by itself in this
// ffmpeg (5.1 fails with "Cannot select channel layout"): the loudness chain
// then names the layout. Asked once per path.
bool loudnormPideCanales(const std::string& ffmpeg);

}  // namespace studio
