// Google AI Studio's creation entry of the provider table: the image, video
// and music requests as an interaction's input and settings (references,
// first and last frames, a marked region to edit, the separation of an image
// into layers, music wording), one retry without a duration the service
// refused, and the synchronous call run in a task of the manager's when the
// service refuses background mode.
#include <unistd.h>

#include <algorithm>
#include <cmath>

#include "base/base64.h"
#include "base/filepath.h"
#include "base/files.h"
#include "base/gofmt.h"
#include "base/png.h"
#include "base/strings.h"
#include "base/utf8.h"
#include "core/core.h"
#include "gen/google_jobs.h"

namespace studio {

namespace {

constexpr int64_t kRefPartBytes = 3000000;
constexpr int kRegionSide = 2048;
constexpr double kCreateLimit = 120;
// The task's context ends at 1200, before the 1260 given to its HTTP client, so the context is the
// one that stops a long call.
constexpr double kSyncLimit = 1200;
constexpr double kSyncHTTPLimit = 1260;
// A mark of the window is at most 8,000,000 bytes of data URL; its pixels are
// bounded too, so that a small file cannot unpack into gigabytes.
constexpr int64_t kMaskMaxPixels = 50000000;

GContent imagePart(std::string data, std::string mime, std::string_view referenceType = {}) {
    GContent c;
    c.type = "image";
    c.data = std::move(data);
    c.mime_type = std::move(mime);
    if (!referenceType.empty()) c.annotations.push_back({"image_metadata", std::string(referenceType)});
    return c;
}

std::string localID() {
    return "local-" + randHex(8);
}

}  // namespace

// The order is a contract with googleFetch, which takes the first image as the background and the
// rest as layers 2 and up. For two names the text asks for 3 layers: (1) the background, (2) the
// first name, (3) the second.
std::string promptCapas(const std::vector<std::string>& names) {
    std::string s = Sprintf("Decompose this image into %d separate full-canvas registered layers. ", names.size() + 1);
    s += "Every element must stay at its exact original pixel coordinates and size: do not re-center, enlarge, crop "
         "or restyle anything. ";
    s += "Return one image per layer, in this order: ";
    s += Sprintf("(1) the clean background, with these elements removed and the area behind them inpainted: %s; ",
                 join(names, ", "));
    std::vector<std::string> own;
    for (size_t i = 0; i < names.size(); i++)
        own.push_back(Sprintf("(%d) %s, isolated at its exact original position and size on a transparent background",
                              i + 2, names[i]));
    s += join(own, "; ");
    s += ".";
    return s;
}

// A text input is extended directly; in a list the note goes to the last text part, or into a new
// one at the end. "Un gato" with "Duración: 8 segundos." becomes "Un gato Duración: 8 segundos."
// Input of another shape returns unchanged.
Json appendPromptNote(const Json& input, std::string_view note) {
    if (input.is_string()) return trimSpace(input.get<std::string>() + " " + std::string(note));
    if (!input.is_array()) return input;
    Json out = input;
    for (size_t i = out.size(); i-- > 0;) {
        Json& part = out[i];
        if (part.is_object() && part.value("type", "") == "text") {
            part["text"] = trimSpace(part.value("text", "") + " " + std::string(note));
            return out;
        }
    }
    out.push_back(toJson(GContent{.type = "text", .text = std::string(note)}));
    return out;
}

// r is a copy, so the caller's request keeps its duration. That matters to googleCreate, which may
// hand the same request to googleCreateSync, where a refusal of the duration is met afresh.
Result<GInteraction> googleTry(const Context& ctx, const GoogleClient& client, GRequest r, int duration) {
    for (int attempt = 1;; attempt++) {
        auto got = client.Create(ctx, r);
        if (got) return got;
        const APIError* e = got.error().as<APIError>();
        // Just a 400 whose message speaks of the duration, for a request that has one, is retried;
        // once the field is erased, a second refusal fails this test and is returned.
        bool refusedDuration = e && e->Status == 400 && r.response_format.contains("duration") &&
                               contains(toLower(e->Message), "duration");
        if (attempt > 2 || !refusedDuration) return got;
        r.response_format.erase("duration");
        r.input = appendPromptNote(r.input, Sprintf("Duración: %d segundos.", duration));
    }
}

// Base and mask must agree pixel for pixel, so the base is settled first, converted if need be,
// and the mask is drawn at its final size.
Result<std::pair<GContent, GContent>> baseYMascara(GenManager& m, const Context& ctx, const std::string& refKey,
                                                   const std::string& mask, const Zona& region) {
    Core& core = m.core();
    auto [path, rec, known] = core.Store->RefPath(refKey);
    if (!known) return fail("referencia desconocida; vuelve a agregar la imagen");
    std::string bytes = TRY(readFile(path));
    auto type = refType(rec.Ext);
    std::string mime = type ? std::string(type->mime) : "";
    auto size = imageSize(bytes);
    // Sent as it is when it is a JPEG or PNG, no side passes 2048 and it weighs at most 3,000,000
    // bytes; an unreadable size also leads to conversion.
    bool asItIs = size && (mime == "image/jpeg" || mime == "image/png") && size->first <= kRegionSide &&
                  size->second <= kRegionSide && int64_t(bytes.size()) <= kRefPartBytes;
    if (!asItIs) {
        const FF ff = core.ff();
        if (ff.ffmpeg.empty() || ff.ffprobe.empty())
            return fail(
                "la imagen es muy grande o de un formato que no sirve para corregir una zona, y no hay ffmpeg para "
                "convertirla");
        // Shrinks to fit and never enlarges: 4096x1024 is first bounded to 2048x1024, and keeping
        // the proportions makes it 2048x512.
        std::string filter =
            Sprintf("scale='min(%d,iw)':'min(%d,ih)':force_original_aspect_ratio=decrease", kRegionSide, kRegionSide);
        bytes = TRY(m.convertToJPEG(ctx, path, "zona-" + safeKey(refKey), filter, "2"));
        size = imageSize(bytes);
        if (!size || size->first <= 0 || size->second <= 0)
            return fail(Errorf("no se pudo leer la imagen convertida: %v", "cabecera ilegible"));
        mime = "image/jpeg";
    }
    const int64_t w = size->first, h = size->second;
    // 0 leaves a pixel alone and 255 marks it for the edit; the buffer starts with nothing marked.
    std::vector<uint8_t> grey(size_t(w * h), 0);

    if (mask.empty()) {
        // Region values are fractions of a side. Both edges are rounded and clamped, and the far
        // one is exclusive: x 0.1 and w 0.25 on 1000 pixels mark columns 100 to 349.
        auto px = [](double f, int64_t side) {
            return std::clamp<int64_t>(int64_t(std::round(f * double(side))), 0, side);
        };
        int64_t x0 = px(region.x, w), y0 = px(region.y, h);
        int64_t x1 = px(region.x + region.w, w), y1 = px(region.y + region.h, h);
        for (int64_t y = y0; y < y1; y++) {
            for (int64_t x = x0; x < x1; x++) grey[size_t(y * w + x)] = 255;
        }
    } else {
        size_t at = mask.find(";base64,");
        std::string_view text = at == std::string::npos ? std::string_view{} : std::string_view(mask).substr(at + 8);
        auto raw = base64Decode(text);
        if (!raw) return fail("la marca de la zona llegó dañada");
        auto img = decodePNG(*raw, kMaskMaxPixels);
        if (!img || img->width < 2 || img->height < 2) return fail("la marca de la zona no es un PNG válido");
        const int64_t mw = img->width, mh = img->height;
        bool any = false;
        for (int64_t y = 0; y < h; y++) {
            // Nearest sample, rounded down, so the mark may have another size than the base: with
            // 500 rows over 1000, row 999 reads row 499.
            int64_t my = mh * y / h;
            for (int64_t x = 0; x < w; x++) {
                int64_t mx = x * mw / w;
                const uint8_t* p = &img->rgba[size_t((my * mw + mx) * 4)];
                // The red value premultiplied by alpha, on 16 bits, above half.
                uint32_t red = uint32_t(p[0]) * 257 * (uint32_t(p[3]) * 257) / 0xffff;
                // With full red, alpha 128 gives 32896 and is marked, alpha 127 gives 32639 and is
                // not; 0x7fff is 32767. The product before the division still fits 32 bits.
                if (red > 0x7fff) {
                    grey[size_t(y * w + x)] = 255;
                    any = true;
                }
            }
        }
        if (!any) return fail("la marca de la zona está vacía");
    }
    std::string png = TRY(encodePNG(grey.data(), int(w), int(h), 1));
    return std::pair{imagePart(base64Encode(bytes), mime, "base_image"),
                     imagePart(base64Encode(png), "image/png", "mask")};
}

Result<GRequest> googleRequest(GenManager& gen, const Context& ctx, const Validated& v, std::optional<int64_t> seed,
                               const GenerateInput& in) {
    const VideoModel& m = v.model;
    bool video = m.kind != "image" && m.kind != "music";
    std::vector<GContent> parts;
    std::string task;
    std::string prompt = in.prompt;

    auto refPart = [&](const RefFile& ref) -> Result<GContent> {
        std::string url = TRY(gen.dataURLMax(ctx, ref.SHA, kRefPartBytes));
        std::string_view rest = url;
        if (hasPrefix(rest, "data:")) rest.remove_prefix(5);
        size_t at = rest.find(";base64,");
        std::string mime(rest.substr(0, at));
        std::string data = at == std::string_view::npos ? "" : std::string(rest.substr(at + 8));
        return imagePart(std::move(data), std::move(mime));
    };

    // The tags open the prompt in the same order as their image parts; a last frame is considered
    // only beside a first one.
    if (v.firstFrame) {
        parts.push_back(TRY(refPart(*v.firstFrame)));
        if (v.lastFrame) {
            parts.push_back(TRY(refPart(*v.lastFrame)));
            prompt = "<FIRST_FRAME> <LAST_FRAME> " + prompt;
        } else {
            prompt = "<FIRST_FRAME> " + prompt;
        }
        task = "image_to_video";
    }
    size_t refParts = 0;
    // The region path needs exactly one reference. refParts stays 0 here, so the prompt gets no
    // numbered marks for the pair.
    if (in.region && v.refs.size() == 1) {
        auto [base, mark] = TRY(baseYMascara(gen, ctx, v.refs[0].SHA, in.mask, *in.region));
        parts.push_back(std::move(base));
        parts.push_back(std::move(mark));
    } else {
        for (const auto& ref : v.refs) {
            parts.push_back(TRY(refPart(ref)));
            if (video && refParts == 0) task = "reference_to_video";
            refParts++;
        }
    }

    if (m.kind == "music") {
        if (in.instrumental) prompt = trimSpace(prompt + " Instrumental only, no vocals.");
        // A model whose shortest and longest lengths are equal leaves nothing to choose, so the
        // sentence is left out.
        if (in.duration > 0 && m.minDuration != m.maxDuration)
            prompt = trimSpace(prompt + Sprintf(" Length: about %d seconds.", in.duration));
    } else if (video && refParts > 0) {
        // Two references put "Referencias:" with IMAGE_REF_0 and IMAGE_REF_1 ahead of the prompt,
        // numbered from 0 in the order their parts were added.
        std::vector<std::string> marks;
        for (size_t i = 0; i < refParts; i++) marks.push_back(Sprintf("<IMAGE_REF_%d>", i));
        prompt = "Referencias: " + join(marks, " ") + ". " + prompt;
    }
    // The request's own prompt of a layer split is a summary for the window.
    if (!in.layers.empty()) prompt = promptCapas(in.layers);

    GRequest r;
    r.model = m.apiModel;
    // With images the prompt follows them as the last part; alone it is a plain string.
    // appendPromptNote handles both shapes.
    if (!parts.empty()) {
        parts.push_back(GContent{.type = "text", .text = trimSpace(prompt)});
        r.input = toJson(parts);
    } else {
        r.input = prompt;
    }
    if (seed) r.generation_config["seed"] = *seed;
    Json& rf = r.response_format;
    if (m.kind == "music") {
        rf["type"] = "audio";
        r.generation_config.erase("seed");
    } else if (m.kind == "image") {
        rf["type"] = "image";
        // A region edit names no proportions or size, so nothing here asks for a shape other than
        // the base image's.
        if (!in.region) {
            rf["aspect_ratio"] = in.aspectRatio;
            rf["image_size"] = in.resolution;
            if (!in.layers.empty()) {
                rf["mime_type"] = "image/png";
                r.generation_config["thinking_level"] = "high";
            } else if (in.transparent) {
                rf["background"] = "transparent";
                rf["mime_type"] = "image/png";
            }
        }
        if (m.noSeed) r.generation_config.erase("seed");
    } else {
        rf["type"] = "video";
        rf["aspect_ratio"] = in.aspectRatio;
        rf["resolution"] = in.resolution;
        // Sent as text with its unit, 8 becoming "8s". googleTry looks for this very field when
        // the service refuses a duration.
        rf["duration"] = Sprintf("%ds", in.duration);
        if (!task.empty()) r.generation_config["video_config"] = Json{{"task", task}};
    }
    r.background = true;
    return r;
}

Result<Created> googleCreate(GenManager& m, const Context& ctx, const Validated& v, std::optional<int64_t> seed,
                             const GenerateInput& in, const std::vector<std::string>&) {
    GRequest r = TRY(googleRequest(m, ctx, v, seed, in));
    GoogleClient client = m.google();
    auto [limited, cancel] = withTimeout(ctx, kCreateLimit);
    CancelOnExit stop{cancel};
    // Three ways on from here: an id is polled as "google"; an answer without one is filed in this
    // process as "gsync"; a 400 that mentions the background moves the call to googleCreateSync.
    // Other errors are returned.
    auto got = googleTry(limited, client, r, in.duration);
    if (got) {
        if (!got->id.empty()) return Created{got->id, "google"};
        // Answered at once: this process holds the answer for the poll.
        if (googleStatus(got->status) != "succeeded" && !got->Media(googleMediaWord(v.model.kind)))
            return fail("respuesta inesperada de Google (sin id de interacción)");
        std::string id = localID();
        // Filed before the id is returned, so the first poll already finds it.
        googleSyncFile(id, std::move(*got));
        return Created{id, "gsync"};
    }
    const APIError* e = got.error().as<APIError>();
    if (e && e->Status == 400 && contains(toLower(e->Message), "background"))
        return googleCreateSync(m, client, r, in.duration);
    return fail(got.error());
}

Created googleCreateSync(GenManager& m, const GoogleClient& client, const GRequest& r, int duration) {
    GRequest sync = r;
    sync.background = false;
    std::string id = localID();
    // Marked before the task starts: afterwards, a poll could find no trace of the id and report
    // an interruption, and a quick answer could be filed first and leave the id marked as running.
    googleSyncMarkRunning(id);
    // The task can outlive this function, so it takes its own client, request and id instead of
    // references to the caller's.
    GoogleClient own = client;
    own.HTTP = std::make_shared<HttpClient>(kSyncHTTPLimit);
    bool started = m.tareas().Go([refresh = m.refreshLater(), own = std::move(own), sync = std::move(sync), duration,
                                  id](const Context& owner) {
        auto [ctx, cancel] = withTimeout(owner, kSyncLimit);
        CancelOnExit stop{cancel};
        auto got = googleTry(ctx, own, sync, duration);
        googleSyncFile(id, std::move(got));
        // Signalled after filing, so a read it causes finds the outcome.
        refresh(std::string(kGoogleWord) + "-" + safeKey(id));
    });
    // No task will file this id, so the refusal is filed here; the job is still returned as
    // created and its next read reports the error.
    if (!started) googleSyncFile(id, fail(kCerrando));
    return Created{id, "gsync"};
}

}  // namespace studio
