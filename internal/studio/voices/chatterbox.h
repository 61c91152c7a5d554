#pragma once
// The studio's own voice engine: Chatterbox, run by PyTorch on an NVIDIA card
// inside a private folder of the user's cache. The install fetches uv, lets it
// make a private Python 3.11 and a virtual environment, installs a hash-pinned
// package list and the engine and its watermark from verified source
// archives, writes the engine's server script, checks that the card is usable
// and downloads the chosen voice model file by file, each one verified.
//
// Layout of the engine folder (ChatterboxDir):
//   uv/uv            uv, taken from its release archive
//   python/ cache/   uv's managed Python and its download cache
//   venv/            the virtual environment (cbPython: venv/bin/python)
//   requisitos.txt   the pinned package list
//   servidor.py      the engine's server (voices/cbservidor.h)
//   listo.txt        the engine's pinned revision: the engine is installed
//   modelos/<id>/    one voice model, with its own listo.txt
//
// Everything pinned (the package list, the uv archive's digest, the source
// archives, the model revisions and digests) is build-time data, read from
// chatterbox/fijado-linux-amd64.json; without it an install stops before any
// download. BRENK_CHATTERBOX_DIR names the folder, BRENK_UVWIN_URL and
// BRENK_UVWIN_SHA256 the uv archive, BRENK_CHATTERBOX_HF the model hub.
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "base/context.h"
#include "base/descarga.h"
#include "base/error.h"
#include "base/json.h"

namespace studio {

class Core;
class Reparaciones;

inline constexpr std::string_view kUvVersion = "0.13.14";
inline constexpr std::string_view kSinNvidia =
    "Necesita una tarjeta gráfica NVIDIA. En el procesador una frase tarda minutos.";

// One file of a voice model on the model hub.
struct hfArchivo {
    std::string repo;    // model hub repository
    std::string rev;     // pinned revision, 40 hexadecimal digits
    std::string nombre;  // file name in the repository
    std::string local;   // file name on disk
    int64_t tam = 0;     // size in bytes
    std::string sha256;  // lower-case hexadecimal SHA-256, or empty
    std::string blob;    // git blob id, used when sha256 is empty
    static constexpr auto jsonFields() {
        return std::tuple{field("repo", &hfArchivo::repo),     field("rev", &hfArchivo::rev),
                          field("nombre", &hfArchivo::nombre), field("local", &hfArchivo::local),
                          field("tam", &hfArchivo::tam),       field("sha256", &hfArchivo::sha256),
                          field("blob", &hfArchivo::blob)};
    }
};

// One voice model: its display name, languages and five files in order.
struct cbModelo {
    std::string Nombre;
    std::vector<std::string> Idiomas;
    std::vector<hfArchivo> Archivos;
    int64_t bytes() const;
    static constexpr auto jsonFields() {
        return std::tuple{field("nombre", &cbModelo::Nombre), field("idiomas", &cbModelo::Idiomas),
                          field("archivos", &cbModelo::Archivos)};
    }
};

// A Python package installed from the source archive of a reviewed commit.
struct FuenteFijada {
    std::string paquete;  // the package's name
    std::string url;      // the archive (tar.gz) at that commit
    std::string sha256;   // the archive's digest
    std::string rev;      // the commit
    static constexpr auto jsonFields() {
        return std::tuple{field("paquete", &FuenteFijada::paquete), field("url", &FuenteFijada::url),
                          field("sha256", &FuenteFijada::sha256), field("rev", &FuenteFijada::rev)};
    }
};

// Everything an install takes as pinned. This build's comes from its data
// file (fijadoChatterbox); tests hand in one of their own.
struct FijadoChatterbox {
    std::string requisitos;  // the package list with its hashes, in pip's format
    std::string uvURL, uvSHA256;  // uv's Linux release archive (BRENK_UVWIN_* first)
    std::string indice;       // the Python package index's simple interface
    std::string indiceTorch;  // PyTorch's wheel index of the CUDA 12.8 builds
    std::string hub;          // the model hub (BRENK_CHATTERBOX_HF first)
    FuenteFijada motor;       // chatterbox-tts: its rev goes into listo.txt
    FuenteFijada marca;       // resemble-perth, the engine's audio watermark
    std::map<std::string, cbModelo> modelos;  // by model id
};

// This build's pinned values over the fixed model table.
const FijadoChatterbox& fijadoChatterbox();
// The voice models by id ("es-latam", "v3"), as this build pins them.
const std::map<std::string, cbModelo>& modelosChatterbox();

// The engine folder: BRENK_CHATTERBOX_DIR, else Dravik/chatterbox in the
// user's cache folder (the data folder when there is none).
std::string ChatterboxDir();
// The virtual environment's Python.
std::string cbPython();
// The engine is installed: its Python and listo.txt exist.
bool cbListo();
// The model's folder has its listo.txt.
bool cbModeloListo(std::string_view modelo);

struct AptoChatterbox {
    bool apto = false;
    std::string texto;  // the card's name, or kSinNvidia
};
// Whether this machine has the card the engine needs.
AptoChatterbox cbApto();
// The first graphics card nvidia-smi names (5 s at most), or "".
std::string nvidiaNombre();
// The last line of the trimmed text, trimmed.
std::string lastLine(std::string_view text);

// Checks one downloaded model file against its digest or git blob id.
Result<void> cbArchivoBueno(const std::string& path, const hfArchivo& f);

// The repair of "chatterbox" ("es-latam") and "chatterbox-v3" ("v3"):
// installs the engine when it is not there, then the model; progress from 0
// to 1. One install runs at a time (across programs too): a second one waits,
// then finds the engine installed and fetches only its model. ctx bounds the
// model's download; the engine's steps, once begun, are never cut short.
Result<void> instalarChatterbox(Core& core, const Context& ctx, const FijadoChatterbox& fijado,
                                std::string_view modelo, const ProgresoDescarga& progress = nullptr);
// The install log in the work folder's .brenk/tmp.
std::string cbLog(const Core& core);

// The server script the install writes into the engine folder.
std::string_view servidorPy();

// The local engine's state as the voices panel shows it: the card check,
// the install and its models, the repairs running (or failed), the samples
// and the chosen one. fixes may be absent.
Json ChatterboxEstado(Core& core, const Reparaciones* fixes);

}  // namespace studio
