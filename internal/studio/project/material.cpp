/*
 * Turns a gallery's text into a folder of small pictures and a JSON list. materialEnCapa checks
 * and digests all the lines before it creates anything, and stops early when the stored digest
 * matches. Otherwise it builds in a temporary folder beside the target, where miniaturaMaterial
 * makes each picture and dimensiones reads back its size, and then renames that folder into place.
 * The sizes listed are therefore those of the small pictures, not of the sources.
 */
#include "project/material.h"

#include <sys/stat.h>

#include <cstdio>

#include "base/digest.h"
#include "base/files.h"
#include "base/filepath.h"
#include "base/gofmt.h"
#include "base/strings.h"
#include "base/utf8.h"
#include "core/core.h"
#include "core/workspace.h"
#include "project/projects.h"

namespace studio {

namespace {

struct itemPlan {
    std::string linea;  // as listed, trimmed
    std::string abs;    // a media item's file; empty for a card
    bool video = false;
};

// Formats that can carry transparency become PNG and the rest, videos included, become JPEG, which
// has no alpha. The extension also tells ffmpeg which format to write.
std::string extensionMaterial(const std::string& src) {
    std::string ext = toLowerASCII(pathExt(src));
    return ext == ".gif" || ext == ".png" || ext == ".tif" || ext == ".tiff" || ext == ".webp" ? ".png" : ".jpg";
}

// The casts stop bytes from 0x80 up from being sign-extended where char is signed. Bounds are the
// caller's job: bytes i and i+1 must exist, and four bytes for be32.
uint32_t be16(const std::string& b, size_t i) { return (uint8_t(b[i]) << 8) | uint8_t(b[i + 1]); }
uint32_t be32(const std::string& b, size_t i) { return (be16(b, i) << 16) | be16(b, i + 2); }

}  // namespace

bool esRutaMaterial(std::string_view linea) {
    return !KindOf(linea).empty() && linea.find_first_of("\t\n") == std::string_view::npos;
}

std::pair<int, int> dimensiones(const std::string& path) {
    auto cabeza = readFileLimited(path, 32 << 20, "demasiado grande");
    if (!cabeza) return {0, 0};
    const std::string& b = *cabeza;
    // The signature takes 8 bytes and the IHDR length and name 8 more, so width is at 16, height
    // at 20 and 24 bytes are enough.
    if (b.size() >= 24 && b.compare(0, 8, "\x89PNG\r\n\x1a\n") == 0 && b.compare(12, 4, "IHDR") == 0) {
        return {int(be32(b, 16)), int(be32(b, 20))};
    }
    if (b.size() < 4 || uint8_t(b[0]) != 0xFF || uint8_t(b[1]) != 0xD8) return {0, 0};
    // JPEG: walk the marker segments to the first frame header (SOF0..SOF15
    // but DHT, JPG and DAC).
    size_t i = 2;
    while (i + 4 <= b.size()) {
        if (uint8_t(b[i]) != 0xFF) return {0, 0};
        uint8_t m = uint8_t(b[i + 1]);
        // A marker may be preceded by extra 0xFF fill bytes, so this steps over one at a time.
        if (m == 0xFF) {
            i++;
            continue;
        }
        // These markers stand alone with no length field; reading one would misplace the walk.
        if (m == 0xD8 || m == 0x01 || (m >= 0xD0 && m <= 0xD7)) {
            i += 2;
            continue;
        }
        // The length counts its own two bytes but not the marker. A segment at 2 with length 16 is
        // thus followed by one at 20, and a length below 2 is malformed.
        size_t len = be16(b, i + 2);
        if (len < 2) return {0, 0};
        // After marker, length and one precision byte, the height comes first at i+5 and the width
        // at i+7.
        if (m >= 0xC0 && m <= 0xCF && m != 0xC4 && m != 0xC8 && m != 0xCC) {
            if (i + 9 > b.size()) return {0, 0};
            return {int(be16(b, i + 7)), int(be16(b, i + 5))};
        }
        // Compressed data or the end of the image follows, so no frame header can be expected past
        // this point.
        if (m == 0xDA || m == 0xD9) return {0, 0};
        i += 2 + len;
    }
    return {0, 0};
}

Result<void> miniaturaMaterial(const Context& ctx, const FF& ff, const std::string& src, bool video,
                               const std::string& out) {
    // The 60 seconds cover the probe and the ffmpeg run together.
    auto [c, cancel] = withTimeout(ctx, 60.0);
    CancelOnExit fin{cancel};
    std::vector<std::string> args{"-v", "error", "-y"};
    if (video) {
        // A failed probe is not an error here; the picture is then taken from the start of the
        // video.
        if (auto info = ff.Probe(c, src); info && info->duration > 2) {
            args.insert(args.end(), {"-ss", "1"});
        }
    }
    // Capping the box at the source's own size prevents enlargement, and "decrease" keeps the
    // proportions: 1920 × 1080 becomes 720 × 405, while 300 × 200 stays as it is.
    args.insert(args.end(), {"-i", src, "-frames:v", "1", "-vf",
                             Sprintf("scale=w='min(%d,iw)':h='min(%d,ih)':force_original_aspect_ratio=decrease",
                                     kLadoMaterial, kLadoMaterial)});
    if (hasSuffix(out, ".jpg")) args.insert(args.end(), {"-q:v", "3"});
    args.push_back(out);
    TRY(ff.run(c, ff.ffmpeg, args));
    // ffmpeg can exit successfully without having written a frame.
    if (!fileExists(out)) return fail(Error("ffmpeg no produjo la miniatura"));
    return {};
}

Result<void> materialEnCapa(const Projects& ps, const Context& ctx, const std::string& dir, std::string_view texto) {
    const Workspace& ws = ps.core().WS;
    std::vector<itemPlan> items;
    std::string firma;
    for (const std::string& cruda : split(texto, "\n")) {
        std::string linea = trimSpace(cruda);
        if (linea.empty()) continue;
        if (esRutaMaterial(linea)) {
            std::string kind = KindOf(linea);
            if (kind == "audio") {
                return fail(Errorf("«%s» es un audio: la galería muestra imágenes, videos o textos", linea));
            }
            auto abs = ws.Abs(linea);
            if (!abs) return fail(Errorf("«%s» está fuera de la carpeta de trabajo", linea));
            auto st = statStamp(*abs);
            if (!st || st->folder()) {
                return fail(Errorf("no encontré «%s»: escribe la ruta de una imagen o un video del proyecto, como "
                                   "sale en la biblioteca",
                                   linea));
            }
            // Size and modification time stand in for the content, so sources are not read to
            // detect a change. Line order counts too, because the digest covers the lines in
            // sequence.
            firma += Sprintf("%s|%d|%d\n", replaceAll(*abs, "\\", "/"), st->size, st->mtimeNanos());
            items.push_back({linea, *abs, kind == "video"});
        } else {
            if (runeCount(linea) > size_t(kMaxTarjeta)) {
                return fail(Errorf("«%s…» es muy largo para una tarjeta (hasta %d letras)", truncateRunes(linea, 30),
                                   kMaxTarjeta));
            }
            firma += Sprintf("t|%s\n", linea);
            items.push_back({linea, "", false});
        }
    }
    if (items.empty()) return fail(Error("la galería necesita material: una imagen, un video o un texto por línea"));
    firma = sha1Hex(firma).substr(0, 24);

    std::string destino = pathJoin(dir, "material");
    materialLista vieja;
    // A list that is absent, unreadable or has another digest leads to a rebuild.
    if (auto t = readOwnFile(pathJoin(destino, "lista.json")); t && decodeJsonInto(*t, vieja) && vieja.firma == firma) {
        return {};
    }

    // Being in the same folder keeps the final rename within one file system, and the random
    // suffix avoids clashes with other builds.
    std::string tmp = pathJoin(dir, ".material-" + randHex(4));
    if (::mkdir(tmp.c_str(), 0755) != 0) return fail(Errorf("no pude crear %s", tmp));
    // Removes the temporary folder on every early return; after a successful rename nothing is
    // left at that path.
    struct limpia {
        std::string p;
        ~limpia() { removeTree(p); }
    } guard{tmp};

    FF ff = ps.core().ff();
    materialLista lista;
    lista.firma = firma;
    for (size_t i = 0; i < items.size(); i++) {
        const itemPlan& it = items[i];
        materialItem m;
        if (it.abs.empty()) {
            m.texto = it.linea;
        } else {
            // Checked only for media items, so a gallery of cards alone works without ffmpeg.
            if (ff.ffmpeg.empty() || ff.ffprobe.empty()) return fail(Error(kSinFFmpeg));
            // Numbers follow the list position and cards use one up: a card followed by a photo
            // gives "02.jpg".
            std::string nombre = Sprintf("%02d", int(i + 1)) + extensionMaterial(it.abs);
            std::string out = pathJoin(tmp, nombre);
            if (auto r = miniaturaMaterial(ctx, ff, it.abs, it.video, out); !r) {
                return fail(Errorf("no pude leer «%s»: %v", it.linea, r.error()));
            }
            auto [w, h] = dimensiones(out);
            // The path is relative to the layer folder and uses the final folder name, not the
            // temporary one.
            m.img = "material/" + nombre;
            m.w = w;
            m.h = h;
            m.video = it.video;
        }
        lista.elementos.push_back(std::move(m));
    }
    std::string json = TRY(encodeValue(lista, true));
    TRY(writeNewFile(pathJoin(tmp, "lista.json"), json + "\n"));
    // A folder cannot be renamed over one that has files in it, so the old one goes first, once
    // the new one is complete.
    removeTree(destino);
    if (::rename(tmp.c_str(), destino.c_str()) != 0) return fail(Errorf("no pude mover el material a %s", destino));
    return {};
}

}  // namespace studio
