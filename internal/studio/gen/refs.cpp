// Reference files: checked, stored once per content in the data folder's
// refs folder, recorded in the settings store, uploaded once to Sand.AI and
// handed inline to the providers that take images as data URLs.
#include <unistd.h>

#include <array>

#include "base/base64.h"
#include "base/digest.h"
#include "base/filepath.h"
#include "base/gofmt.h"
#include "base/strings.h"
#include "core/core.h"
#include "core/workspace.h"
#include "gen/providers.h"

namespace studio {

namespace {

struct RefTypeRow {
    std::string_view ext, kind, mime;
};

// Extensions are stored in lower case with their dot, the form extOf returns, since refType
// compares them exactly. An extension missing here makes AddRef refuse the file.
constexpr std::array<RefTypeRow, 14> kRefTypes{{
    {".jpg", "image", "image/jpeg"},
    {".jpeg", "image", "image/jpeg"},
    {".png", "image", "image/png"},
    {".webp", "image", "image/webp"},
    {".bmp", "image", "image/bmp"},
    {".tif", "image", "image/tiff"},
    {".tiff", "image", "image/tiff"},
    {".gif", "image", "image/gif"},
    {".heic", "image", "image/heic"},
    {".heif", "image", "image/heif"},
    {".mp4", "video", "video/mp4"},
    {".mov", "video", "video/quicktime"},
    {".wav", "audio", "audio/wav"},
    {".mp3", "audio", "audio/mpeg"},
}};

// Limits in bytes. The image limit is one byte under 30 MB, which the message of AddRef rounds to
// "30 MB"; a kind that is neither image nor video gets the 15 MB of audio.
int64_t capOf(std::string_view kind) {
    if (kind == "image") return 29999999;
    if (kind == "video") return 200000000;
    return 15000000;
}

std::string kindWord(std::string_view kind) {
    return kind == "image" ? "imagen" : std::string(kind);
}

// The extension from the last dot, unless a separator follows it; lower case.
std::string extOf(std::string_view name) {
    // Counting down with the test before the decrement lets the unsigned index stop at zero.
    // "foto.final.JPG" gives ".jpg"; "v1.2/foto" gives "", because the slash is met before the
    // dot.
    for (size_t i = name.size(); i-- > 0;) {
        if (name[i] == '/' || name[i] == '\\') return "";
        if (name[i] == '.') return toLowerASCII(name.substr(i));
    }
    return "";
}

// Cuts at either kind of slash, so a Windows path is reduced to its file name too; a name that
// ends in a separator gives an empty string.
std::string baseOf(std::string_view name) {
    size_t cut = name.find_last_of("/\\");
    return std::string(cut == std::string_view::npos ? name : name.substr(cut + 1));
}

// The casts to uint8_t keep bytes of 0x80 and above from being sign-extended where char is signed.
// The caller must have checked that at + 1 is inside the data. Bytes 04 38 give 1080.
uint32_t be16(std::string_view b, size_t at) {
    return (uint32_t(uint8_t(b[at])) << 8) | uint8_t(b[at + 1]);
}
uint32_t be32(std::string_view b, size_t at) {
    return (be16(b, at) << 16) | be16(b, at + 2);
}
// Low byte first, as GIF stores its sizes: bytes 38 04 give 1080.
uint32_t le16(std::string_view b, size_t at) {
    return uint8_t(b[at]) | (uint32_t(uint8_t(b[at + 1])) << 8);
}

}  // namespace

// Width and height read from the header alone, without decoding the image. PNG, GIF and JPEG are
// recognised by their first bytes, whatever the extension says; other formats and truncated or
// malformed headers give nullopt.
std::optional<std::pair<int64_t, int64_t>> imageSize(std::string_view b) {
    // 24 bytes cover the 8 of the signature, the chunk's length and name, and the two 4-byte sizes
    // at offsets 16 and 20.
    if (b.size() >= 24 && b.substr(0, 8) == "\x89PNG\r\n\x1a\n" && b.substr(12, 4) == "IHDR")
        return std::pair{int64_t(be32(b, 16)), int64_t(be32(b, 20))};
    if (b.size() >= 10 && (b.substr(0, 6) == "GIF87a" || b.substr(0, 6) == "GIF89a"))
        return std::pair{int64_t(le16(b, 6)), int64_t(le16(b, 8))};
    // A JPEG has no fixed place for its size, so the segments are walked from just after the start
    // marker until a frame header turns up.
    if (b.size() >= 4 && uint8_t(b[0]) == 0xFF && uint8_t(b[1]) == 0xD8) {
        size_t i = 2;
        while (i + 4 <= b.size()) {
            if (uint8_t(b[i]) != 0xFF) return std::nullopt;
            uint8_t marker = uint8_t(b[i + 1]);
            if (marker == 0xFF) {  // fill byte
                i++;
                continue;
            }
            // These markers stand alone, with no length field; reading one after them would take
            // the bytes of the next marker as a length and lose the walk.
            if (marker == 0xD8 || marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) {
                i += 2;
                continue;
            }
            uint32_t len = be16(b, i + 2);
            // The range C0 to CF holds the frame headers, except C4 (Huffman tables), C8
            // (reserved) and CC (arithmetic coding), which carry no size.
            bool frame = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
            if (frame) {
                if (i + 9 > b.size()) return std::nullopt;
                // After the marker come the length (2 bytes), the precision (1), the height at i +
                // 5 and the width at i + 7, so the pair is filled in reverse order.
                return std::pair{int64_t(be16(b, i + 7)), int64_t(be16(b, i + 5))};
            }
            // The length counts its own two bytes, so less than 2 is malformed. A segment at i = 2
            // with length 16 leads to the next marker at i = 20.
            if (len < 2) return std::nullopt;
            i += 2 + len;
        }
    }
    return std::nullopt;
}

std::optional<RefType> refType(std::string_view ext) {
    for (const auto& r : kRefTypes) {
        if (r.ext == ext) return RefType{r.kind, r.mime};
    }
    return std::nullopt;
}

// {0, 0} stands for an unreadable file as well as an unknown size. The upper bound is needed
// because a PNG size field can hold more than an int does.
std::pair<int, int> medidasImagen(const std::string& path) {
    auto bytes = readFile(path);
    if (!bytes) return {0, 0};
    auto size = imageSize(*bytes);
    if (!size || size->first <= 0 || size->second <= 0 || size->first > INT32_MAX || size->second > INT32_MAX)
        return {0, 0};
    return {int(size->first), int(size->second)};
}

// Returns the complaint to show, or nullopt when there is none. An image whose size imageSize
// cannot read, such as a WebP or HEIC, also gives nullopt and is accepted on its extension and
// weight.
std::optional<std::string> checkImage(std::string_view bytes) {
    auto size = imageSize(bytes);
    if (!size) return std::nullopt;
    auto [w, h] = *size;
    if (w < 16 || h < 16 || w > 10000 || h > 10000)
        return Sprintf("la imagen mide %d×%d px; cada lado debe estar entre 16 y 10.000 px", w, h);
    // Both sides are at most 10,000 here, so the product fits easily. 5000×4000 passes the test of
    // the sides but fails this one with 20 MP.
    if (w * h > 16000000) return Sprintf("la imagen tiene %.1f MP; el máximo es 16 MP", double(w * h) / 1e6);
    // Multiplying avoids the rounding of an integer division: 20×2000 passes, 20×2001 does not.
    if (std::min(w, h) * 100 < std::max(w, h))
        return std::string("la imagen es demasiado alargada (proporción mayor a 100:1)");
    return std::nullopt;
}

// Every check runs before anything is written. The file is stored before its record, so a failed
// write leaves no record without its file. A duration of 0 means unknown and skips the length
// check; a known one may reach 30.05 s, a small margin over the 30 s of the message.
Result<AddRefResult> GenManager::AddRef(const Context& ctx, std::string_view name, std::string_view bytes, bool upload,
                                        double duration) {
    std::string ext = extOf(name);
    auto type = refType(ext);
    if (!type)
        return fail(
            Errorf("formato no soportado (%s). Usa JPG, PNG, WebP, BMP, TIFF, GIF, HEIC, MP4, MOV, WAV o MP3", ext));
    if (bytes.empty()) return fail("el archivo está vacío");
    int64_t cap = capOf(type->kind);
    if (int64_t(bytes.size()) > cap)
        return fail(Errorf("el archivo pesa %.1f MB; el máximo para %s es %.0f MB", double(bytes.size()) / 1e6,
                           kindWord(type->kind), double(cap) / 1e6));
    if (type->kind == "image") {
        if (auto bad = checkImage(bytes)) return fail(*bad);
    } else if (duration > 0 && (duration < 2 || duration > 30.05)) {
        return fail(Errorf("el %s dura %.1f s; debe durar entre 2 y 30 segundos", kindWord(type->kind), duration));
    }

    RefFile rec;
    // The first 32 hex digits of the hash name the content: the same bytes added again under
    // another name share one record, and the newest name wins.
    rec.SHA = sha256Hex(bytes).substr(0, 32);
    rec.Name = baseOf(name);
    rec.Kind = std::string(type->kind);
    rec.Ext = ext;
    rec.Size = int64_t(bytes.size());
    rec.Duration = duration;
    std::string path = pathJoin(core_.Store->Dir(), "refs", rec.SHA + ext);
    if (!fileExists(path)) TRY(writeFileAtomic(path, bytes, 0600));
    core_.Store->UpdateMaps([&](AssetMap&, RefMap& refs) {
        auto& slot = refs[rec.SHA];
        double kept = slot.Duration;
        slot = rec;
        // Adding a known file again without a duration, as when the probe fails, keeps the one
        // already recorded: 12.5 stored and 0 given leaves 12.5.
        if (slot.Duration == 0) slot.Duration = kept;
    });
    TRY(core_.Store->Save());

    AddRefResult out{rec.SHA, rec.Name, rec.Kind, rec.Ext, rec.Size, rec.Duration, {}, {}};
    if (upload && !trimSpace(core_.Store->SandKey()).empty()) {
        // A failed upload does not fail the call, since the reference is already saved here; the
        // error travels in the result, and sandCreate calls ensureAsset again when the reference
        // is used.
        if (auto id = ensureAsset(ctx, rec.SHA)) {
            out.assetId = *id;
        } else {
            out.uploadError = id.error().text();
        }
    }
    return out;
}

Result<AddRefResult> GenManager::AddRefFromPath(const Context& ctx, const std::string& path, bool upload) {
    auto bytes = readFile(path);
    if (!bytes) return fail(Errorf("no se pudo leer %s: %w", path, bytes.error()));
    double duration = 0;
    std::string kind = KindOf(path);
    if (kind == "video" || kind == "audio") {
        // A failed probe is tolerated: the duration stays 0 and AddRef skips its length check.
        if (auto info = core_.ff().Probe(ctx, path)) duration = info->duration;
    }
    return AddRef(ctx, pathBase(path), *bytes, upload, duration);
}

// Returns the asset id on record or uploads the file to get one. uploadMu_ guards just the map of
// locks and is released before the upload, so different references do not block each other on it.
Result<std::string> GenManager::ensureAsset(const Context& ctx, const std::string& digest) {
    std::shared_ptr<std::mutex> lock;
    {
        std::lock_guard lk(uploadMu_);
        auto& slot = uploadLocks_[digest];
        if (!slot) slot = std::make_shared<std::mutex>();
        lock = slot;
    }
    // One upload of a reference at a time: a second caller finds the id.
    std::lock_guard held(*lock);
    AssetMap assets = core_.Store->Assets();
    // This lookup must come after taking the reference's lock; before it, two callers could both
    // find nothing and upload twice. An empty id counts as not uploaded.
    if (auto it = assets.find(digest); it != assets.end() && !it->second.empty()) return it->second;
    auto [path, rec, known] = core_.Store->RefPath(digest);
    if (!known) return fail("referencia desconocida; vuelve a agregar el archivo");
    auto bytes = readFile(path);
    if (!bytes) return fail(Errorf("no se encontró la copia local de %s; vuelve a agregarlo", rec.Name));
    TRY(uploadG.Wait(ctx));
    auto type = refType(rec.Ext);
    auto id = sand().UploadAsset(ctx, rec.Name, type ? type->mime : std::string_view{}, *bytes);
    if (!id) {
        noteAuth(kSandWord, id.error());
        return fail(id.error());
    }
    core_.Store->UpdateMaps([&](AssetMap& a, RefMap&) { a[digest] = *id; });
    TRY(core_.Store->Save());
    return *id;
}

// Makes the next ensureAsset upload these references again; sandRetry uses it before the second
// creation attempt. Digests without an asset are skipped harmlessly.
void GenManager::forgetAssets(const std::vector<std::string>& digests) {
    core_.Store->UpdateMaps([&](AssetMap& a, RefMap&) {
        for (const auto& d : digests) a.erase(d);
    });
}

Result<std::string> GenManager::convertToJPEG(const Context& ctx, const std::string& src, const std::string& prefix,
                                              const std::string& filter, const std::string& quality) {
    const FF ff = core_.ff();
    std::string tmp = core_.WS.Hidden("tmp");
    TRY(mkdirAll(tmp, 0755));
    // A name of its own for every conversion: two of one image at once never
    // share (and delete) each other's file.
    std::string out = TRY(createTemp(tmp, prefix + "-*.jpg"));
    // createTemp has already made the output file, so -y is needed for ffmpeg to overwrite it. A
    // lower quality number means a better JPEG.
    auto ran = ff.run(ctx, ff.ffmpeg, {"-v", "error", "-y", "-i", src, "-vf", filter, "-q:v", quality, out});
    if (!ran) {
        ::unlink(out.c_str());
        return fail(Errorf("no se pudo convertir la imagen: %w", ran.error()));
    }
    auto jpeg = readFile(out);
    ::unlink(out.c_str());
    return jpeg;
}

// limit is compared with the file's size before base64, which adds a third: 4,500,000 bytes become
// 6,000,000 characters. A JPEG, PNG or WebP within it goes unchanged; anything else is converted
// to JPEG.
Result<std::string> GenManager::dataURLMax(const Context& ctx, const std::string& digest, int64_t limit) {
    auto [path, rec, known] = core_.Store->RefPath(digest);
    if (!known) return fail("referencia desconocida; vuelve a agregar la imagen");
    std::string bytes = TRY(readFile(path));
    auto type = refType(rec.Ext);
    std::string_view mime = type ? type->mime : std::string_view{};
    if ((mime == "image/jpeg" || mime == "image/png" || mime == "image/webp") && int64_t(bytes.size()) <= limit)
        return "data:" + std::string(mime) + ";base64," + base64Encode(bytes);
    const FF ff = core_.ff();
    if (ff.ffmpeg.empty() || ff.ffprobe.empty())
        return fail(
            "la imagen es muy pesada o de un formato que este modelo no acepta, y no hay ffmpeg para convertirla");
    // The width is capped at 2048 without enlarging smaller images, and -2 keeps the proportion
    // with an even height: 4000×3000 becomes 2048×1536.
    auto jpeg = TRY(convertToJPEG(ctx, path, "ref-" + digest, "scale='min(2048,iw)':-2", "3"));
    return "data:image/jpeg;base64," + base64Encode(jpeg);
}

}  // namespace studio
