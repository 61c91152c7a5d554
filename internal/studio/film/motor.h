#pragma once
// What the studio fixes about the installed Davirazad Adavi engine, an
// outside folder of scripts, style sheets and documents (the setting
// explainerLib, an absolute path, trusted only after verificaExplainer of
// styles/explainer.h):
// - render.mjs, run by node in the film folder: without arguments it renders
//   the film page of that folder to the manifest's output and ends with 0;
//   with "--muestra" and moments in seconds it writes one JPEG still per
//   moment under "out/", named by the moment's text as passed;
// - the environment of every run: the program's own, LIB (the library folder
//   with forward slashes), BRENK_RENDER=1, the ffmpeg folder and the
//   program's folder in front of the search path, and entornoExplainer's
//   additions;
// - the library paths film pages load from the engine folder.
#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "base/strings.h"

namespace studio {

// The engine's render script, inside its folder.
inline constexpr std::string_view kRenderMjs = "render.mjs";
// The switch of render.mjs that writes stills.
inline constexpr std::string_view kMuestra = "--muestra";
// The paths film pages load from the library folder.
inline constexpr std::array<std::string_view, 3> kLibraryPrefixes = {"/core/", "/node_modules/", "/styles/"};

inline bool isLibraryPath(std::string_view path) {
    for (auto p : kLibraryPrefixes)
        if (hasPrefix(path, p)) return true;
    return false;
}

// node's arguments for a render of the film in the working folder.
inline std::vector<std::string> renderArgs(const std::string& lib) { return {lib + "/" + std::string(kRenderMjs)}; }
// node's arguments for stills at the given moments ("1.5", "3").
inline std::vector<std::string> muestraArgs(const std::string& lib, const std::vector<std::string>& moments) {
    std::vector<std::string> a = renderArgs(lib);
    a.emplace_back(kMuestra);
    a.insert(a.end(), moments.begin(), moments.end());
    return a;
}

// The environment of an engine or build-script run over the program's own
// (name=value entries): LIB, BRENK_RENDER=1, and "<ffmpeg folder>:<program
// folder>:" in front of PATH (the ffmpeg folder only when one is configured).
std::vector<std::string> entornoRender(std::vector<std::string> env, const std::string& lib,
                                       const std::string& ffmpegDir, const std::string& programDir);

}  // namespace studio
