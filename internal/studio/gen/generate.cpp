// The one door through which a video, image or music generation is asked
// for: the request is checked against its model and filled with the model's
// defaults, the provider's key and the caller's cost cap are checked, one job
// per variation is created at the provider, and each accepted job is stored
// for the workers.
#include <algorithm>
#include <cmath>

#include "base/gofmt.h"
#include "base/num.h"
#include "base/strings.h"
#include "base/utf8.h"
#include "core/core.h"
#include "gen/providers.h"

namespace studio {

namespace {

constexpr int64_t kMaxMaskBytes = 8000000;
constexpr size_t kMaxPrompt = 15000;
// The largest unsigned 32-bit number. Generate wraps at one more than this, so the two values must
// change together.
constexpr int64_t kMaxSeed = 4294967295LL;
constexpr int kMaxCount = 4;
// Slightly above the 30 s named in the message, so clips that add up to 30.04 s still pass.
constexpr double kMaxRefSeconds = 30.05;

// Both sides must be whole numbers of one to five digits without a leading zero: "16:9" passes,
// while "016:9", "1.5:1" and "16:" do not. A second colon lands in the right-hand part and fails
// there.
bool ratioShape(std::string_view r) {
    size_t colon = r.find(':');
    if (colon == std::string_view::npos) return false;
    auto number = [](std::string_view n) {
        if (n.empty() || n.size() > 5 || n[0] < '1' || n[0] > '9') return false;
        return n.find_first_not_of("0123456789") == std::string_view::npos;
    };
    return number(r.substr(0, colon)) && number(r.substr(colon + 1));
}

bool listed(const std::vector<std::string>& list, std::string_view v) {
    return std::find(list.begin(), list.end(), v) != list.end();
}

// Runs of white space as one space, ends trimmed.
std::string collapseSpaces(std::string_view s) {
    return join(fields(s), " ");
}

// A resolution without a listed price counts as 0, which makes the whole estimate 0.
double priceOf(const VideoModel& m, std::string_view resolution) {
    auto it = m.prices.find(std::string(resolution));
    return it == m.prices.end() ? 0 : it->second;
}

// Images and music are priced per piece, every other kind per second of duration. The same test
// decides whether a stored job carries its kind or an empty one.
bool perItem(const VideoModel& m) {
    return m.kind == "image" || m.kind == "music";
}

}  // namespace

// An explicit request wins, then 720p, then the last resolution listed. The result can be empty
// when the model lists none, and it is not checked here; validate does that next.
std::string resolucionDeTrabajo(const VideoModel& m, std::string_view pedida) {
    if (!pedida.empty()) return std::string(pedida);
    if (listed(m.resolutions, "720p")) return "720p";
    return m.resolutions.empty() ? std::string() : m.resolutions.back();
}

// Picks the listed ratio closest to the image's shape. Distances are taken between logarithms, so
// 2:1 and 1:2 are equally far from 1:1. For 1000x800 (0.223), 1:1 is 0.223 away and 4:3 only
// 0.065, so 4:3 wins. Unknown sizes give an empty text, which tells validate to keep the ratio it
// has.
std::string proporcionDe(int width, int height, const std::vector<std::string>& ratios) {
    if (width <= 0 || height <= 0) return "";
    double c = std::log(double(width) / double(height));
    std::string best;
    double bestScore = 0;
    for (const auto& r : ratios) {
        size_t colon = r.find(':');
        if (colon == std::string::npos) continue;
        auto p = parseFloat(r.substr(0, colon));
        auto q = parseFloat(r.substr(colon + 1));
        if (!p || !q || *p <= 0 || *q <= 0) continue;
        double score = std::fabs(std::log(*p / *q) - c);
        // The strict comparison keeps the earlier ratio on a tie.
        if (best.empty() || score < bestScore) {
            best = r;
            bestScore = score;
        }
    }
    return best;
}

// Jobs already created are running at the provider, so a later failure must not hide them: they
// are returned with the error as text. The call fails outright only when no job was created.
Result<GenerateResult> partial(GenerateResult so, const Error& err) {
    if (so.jobs.empty()) return fail(err);
    so.error = Sprintf("Se crearon %d generación(es), pero la siguiente falló: %v", so.jobs.size(), err);
    return so;
}

// Rewrites `in` while checking it, so the caller must go on with the changed input. Later steps
// rely on earlier ones: modes are forced and defaults filled before the ratio, resolution and
// reference checks read them. Validated receives the model and the stored records of the
// references or frames.
Result<Validated> GenManager::validate(const Context& ctx, GenerateInput& in) {
    // 1. The model.
    if (in.model.empty()) in.model = "magi-2";
    auto found = model(ctx, in.model);
    if (!found) return fail(Errorf("modelo desconocido: %s", in.model));
    Validated out;
    out.model = *found;
    const VideoModel& m = out.model;
    const std::string& name = m.name;

    // 2-3. Prompt and seed.
    in.prompt = trimSpace(in.prompt);
    // Forcing "random" here also makes Generate send no seed, since it sets one only for "fixed".
    if (m.noSeed) {
        in.seedMode = "random";
        in.seed = 0;
    }
    // 4. What only the layer models do.
    if ((in.transparent || !in.layers.empty() || in.region) && !m.layers)
        return fail(Errorf(
            "%s no entrega fondo transparente, ni corrige una zona, ni separa en capas; usa Nano Banana 3", name));
    // 5. Region edit.
    if (in.region) {
        const Zona& z = *in.region;
        if (!in.layers.empty()) return fail("elige una de las dos: corregir una zona o separar en capas");
        // The box is in fractions of the image. The extra 0.0001 absorbs rounding when a box
        // touching the right or bottom edge has x + w come out a hair over 1.
        if (z.x < 0 || z.y < 0 || z.w < 0.02 || z.h < 0.02 || z.x + z.w > 1.0001 || z.y + z.h > 1.0001)
            return fail("el recuadro debe quedar dentro de la imagen");
        if (in.refs.size() != 1) return fail("para corregir una zona va una sola imagen: la que quieres corregir");
        if (int64_t(in.mask.size()) > kMaxMaskBytes) return fail("la marca de la zona pesa demasiado");
        in.transparent = false;
    } else {
        in.mask.clear();
    }
    // 6. Layer split.
    if (!in.layers.empty()) {
        std::vector<std::string> names;
        for (const auto& n : in.layers) {
            std::string clean = collapseSpaces(n);
            if (!clean.empty()) names.push_back(std::move(clean));
        }
        // Blank names were dropped before this count, so "gato", " ", "sol" counts as two and
        // passes.
        if (names.size() < 2 || names.size() > 5)
            return fail(
                Errorf("para separar en capas nombra de %d a %d cosas de la imagen; el fondo sale aparte", 2, 5));
        for (const auto& n : names) {
            if (runeCount(n) > 200) return fail("describe cada capa en menos de 200 caracteres");
        }
        if (in.refs.size() != 1) return fail("para separar en capas va una sola imagen: la que quieres separar");
        // Must be filled before step 10, whose own default would take 720p or the last resolution
        // listed.
        if (in.resolution.empty()) in.resolution = "1K";
        if (in.resolution != "1K" && in.resolution != "2K") return fail("las capas salen en 1K o 2K");
        in.layers = names;
        in.count = 1;
        in.transparent = false;
        // Replaces whatever prompt the user sent. It is never empty, so the prompt check in step
        // 13 passes for a layer split.
        in.prompt = "Separar en capas: fondo · " + join(names, " · ");
    }
    // 7. Variations.
    if (in.count < 1) in.count = 1;
    if (in.count > kMaxCount) return fail("máximo 4 variaciones por envío");
    // 8. By kind.
    if (m.kind == "music") {
        // With the mode set to "refs" and the frames cleared, music never reaches the first and
        // last frame checks.
        in.mode = "refs";
        in.generateAudio = true;
        in.firstFrame.clear();
        in.lastFrame.clear();
        in.aspectRatio.clear();
        // Step 10 applies to music too, so a music model must list at least one resolution; its
        // price is looked up under that name.
        in.resolution = m.resolutions.empty() ? "" : m.resolutions.front();
        // A model with a single length overrides whatever was asked. For the others, 0 is accepted
        // and leaves the length to the prompt; the price does not depend on it, as music is
        // charged per piece.
        if (m.minDuration == m.maxDuration) {
            in.duration = m.minDuration;
        } else if (in.duration != 0 && (in.duration < 20 || in.duration > m.maxDuration)) {
            return fail(Errorf("con %s la duración va de 20 a %d segundos, o 0 para que la decida el prompt", name,
                               m.maxDuration));
        }
        if (in.prompt.empty() && in.refs.empty()) return fail("describe la música que quieres");
    } else if (m.kind == "image") {
        in.duration = 0;
        in.mode = "refs";
        in.generateAudio = false;
        in.firstFrame.clear();
        in.lastFrame.clear();
        if (in.aspectRatio.empty()) in.aspectRatio = "1:1";
        // Images default to the first resolution listed, not to the choice of resolucionDeTrabajo,
        // which sees a filled value afterwards.
        if (in.resolution.empty() && !m.resolutions.empty()) in.resolution = m.resolutions.front();
    } else if (in.duration < m.minDuration || in.duration > m.maxDuration) {
        return fail(Errorf("con %s la duración debe estar entre %d y %d segundos", name, m.minDuration, m.maxDuration));
    }
    // 9. Ratio.
    if (m.kind != "music" && (!ratioShape(in.aspectRatio) || !listed(m.ratios, in.aspectRatio)))
        return fail(Errorf("proporción no disponible en %s", name));
    // 10. Resolution.
    in.resolution = resolucionDeTrabajo(m, in.resolution);
    if (!listed(m.resolutions, in.resolution)) return fail(Errorf("%s no ofrece %s", name, in.resolution));
    // 11-12. Prompt length and seed range.
    if (runeCount(in.prompt) > kMaxPrompt) return fail("el prompt supera los 15.000 caracteres");
    if (in.seedMode == "fixed" && (in.seed < 0 || in.seed > kMaxSeed))
        return fail("la semilla debe estar entre 0 y 4294967295");

    const std::string gone = "una de las referencias ya no existe; vuelve a agregarla";
    // Any mode other than "frames" is treated as references, an empty or unknown one included.
    if (in.mode != "frames") {
        // 13. References.
        in.mode = "refs";
        if (in.prompt.empty() && m.kind != "music")
            return fail(m.kind == "image" ? "escribe un prompt describiendo la imagen"
                                          : "escribe un prompt describiendo el video");
        if (!in.refs.empty() && !m.refs) return fail(Errorf("%s no admite referencias; usa Wan 3.0 o Magi 2", name));
        std::map<std::string, int> count;
        std::map<std::string, double> seconds;
        std::vector<std::string> paths;
        for (const auto& digest : in.refs) {
            auto [path, rec, known] = core_.Store->RefPath(digest);
            if (!known) return fail(gone);
            if (rec.Kind != "image" && !m.refVideo) return fail(Errorf("%s solo admite imágenes de referencia", name));
            count[rec.Kind]++;
            seconds[rec.Kind] += rec.Duration;
            out.refs.push_back(rec);
            paths.push_back(path);
        }
        // A maxRefs of 0 or less means that the model states no limit, and 4 applies.
        int maxImages = m.maxRefs <= 0 ? 4 : m.maxRefs;
        if (count["image"] > maxImages) return fail(Errorf("máximo %d imágenes de referencia con %s", maxImages, name));
        if (count["video"] > 5 || count["audio"] > 5) return fail("máximo 5 videos y 5 audios de referencia");
        if (seconds["video"] > kMaxRefSeconds || seconds["audio"] > kMaxRefSeconds)
            return fail("los videos o audios de referencia suman más de 30 s");
        if (!in.layers.empty() || in.region) {
            if (out.refs.size() != 1 || out.refs[0].Kind != "image")
                return fail("para separar en capas o corregir una zona va una imagen");
            auto [w, h] = medidasImagen(paths[0]);
            const FF ff = core_.ff();
            // ffprobe is asked only when medidasImagen gave no usable size and both tools are
            // configured. If that fails too, the size stays 0: the ratio is kept and a region edit
            // uses 1K.
            if ((w == 0 || h == 0) && !ff.ffmpeg.empty() && !ff.ffprobe.empty()) {
                auto info = ff.Probe(ctx, paths[0]);
                w = info ? info->width : 0;
                h = info ? info->height : 0;
            }
            // The image's own shape overrides the requested ratio, so the result matches the
            // picture being edited. Step 9 need not run again, because the new value comes from
            // m.ratios.
            if (std::string r = proporcionDe(w, h, m.ratios); !r.empty()) in.aspectRatio = r;
            // One side above 1280 is enough: 1600x900 goes out as 2K, 1280x720 as 1K.
            if (in.region) in.resolution = (w > 1280 || h > 1280) ? "2K" : "1K";
        }
        return out;
    }

    // 14. First and last frames.
    if (!m.frames) return fail(Errorf("%s no admite fotogramas", name));
    if (in.firstFrame.empty()) return fail("falta la imagen del primer fotograma");
    auto [firstPath, first, firstKnown] = core_.Store->RefPath(in.firstFrame);
    if (!firstKnown) return fail(gone);
    std::optional<RefFile> last;
    if (!in.lastFrame.empty()) {
        auto [lastPath, rec, known] = core_.Store->RefPath(in.lastFrame);
        if (!known) return fail(gone);
        last = rec;
    }
    if (first.Kind != "image") return fail("el primer fotograma debe ser una imagen");
    if (last && last->Kind != "image") return fail("el último fotograma debe ser una imagen");
    // This shorter limit counts only when both frames are given; 0 means the model has none.
    if (last && m.framesMaxDuration > 0 && m.framesMaxDuration < in.duration)
        return fail(Errorf("con primer y último fotograma, %s admite hasta %d segundos", name, m.framesMaxDuration));
    if (providerOf(m.provider).framesNeedPrompt && in.prompt.empty())
        return fail(Errorf("%s necesita un prompt también en este modo: describe qué pasa en el video", name));
    out.firstFrame = first;
    out.lastFrame = last;
    return out;
}

// For a model priced per second, 5 s at 0.10 with two variations gives 1.00. An unknown model
// gives 0 and a count below 1 is taken as 1. Layers are not part of this figure; Generate does its
// own sum.
double GenManager::EstimateCost(const Context& ctx, std::string_view modelID, std::string_view resolution, int duration,
                                int count) {
    auto m = model(ctx, modelID);
    if (!m) return 0;
    int n = std::max(1, count);
    double price = priceOf(*m, resolution);
    return perItem(*m) ? price * n : duration * price * n;
}

// Passes the creation gate each time, so a retry waits for a slot of its own. If the context ends
// during the wait, nothing is sent.
Result<Created> GenManager::createOne(const Context& ctx, const Validated& v, std::optional<int64_t> seed,
                                      const GenerateInput& in, const std::vector<std::string>& digests) {
    TRY(createG.Wait(ctx));
    return providerOf(v.model.provider).create(*this, ctx, v, seed, in, digests);
}

// Works on a copy, so the caller's request stays as it was. Model, key and cost cap are checked
// before the first creation; after that each variation is created and stored in turn, so a failure
// midway leaves the earlier ones in place.
Result<GenerateResult> GenManager::Generate(const Context& ctx, const GenerateInput& request) {
    GenerateInput in = request;
    Validated v = TRY(validate(ctx, in));
    const VideoModel& m = v.model;
    const Provider& provider = providerOf(m.provider);

    // The provider record holds a pointer to the store's method that reads its key, so no branch
    // per provider is needed here.
    std::string key = ((*core_.Store).*provider.key)();
    if (trimSpace(key).empty()) return fail(Errorf("primero configura tu API key de %s en Ajustes", provider.label));

    double price = priceOf(m, in.resolution);
    // Cost of one variation. A layer split yields the named layers plus the background: three
    // names at 0.04 each cost 0.16. Without layers the factor is 1.
    double cost = (perItem(m) ? price : in.duration * price) * double(in.layers.size() + 1);
    // A cap of 0 or less means no cap. The tiny allowance keeps rounding from refusing an exact
    // fit: 3 × 0.10 comes out just above 0.30 in floating point.
    if (in.maxCost > 0 && in.count * cost > in.maxCost + 0.000000001)
        return fail(Errorf("costo estimado US$ %.2f supera el tope de US$ %.2f", in.count * cost, in.maxCost));

    std::vector<std::string> digests;
    for (const auto& r : v.refs) digests.push_back(r.SHA);
    if (v.firstFrame) digests.push_back(v.firstFrame->SHA);
    if (v.lastFrame) digests.push_back(v.lastFrame->SHA);

    GenerateResult result;
    bool retried = false;
    for (int j = 0; j < in.count; j++) {
        std::optional<int64_t> seed;
        // Variations take consecutive seeds and wrap at 2^32: starting from 4294967295, the second
        // one gets 0. Otherwise the seed stays unset.
        if (in.seedMode == "fixed") seed = (in.seed + j) % 4294967296LL;
        auto made = createOne(ctx, v, seed, in, digests);
        if (!made && provider.retry && !retried && provider.retry(*this, made.error(), digests)) {
            // Once per request: the second failure stands.
            retried = true;
            made = createOne(ctx, v, seed, in, digests);
        }
        if (!made) {
            const APIError* e = made.error().as<APIError>();
            if (!e || e->GenerationID.empty()) {
                noteAuth(m.provider, made.error());
                return partial(std::move(result), made.error());
            }
            // The provider did start it: the job is followed like any other.
            made = Created{e->GenerationID, std::string(provider.api(in))};
        }

        Job job;
        // The provider prefix keeps equal ids from two providers apart.
        job.key = m.provider + "-" + safeKey(made->id);
        job.id = made->id;
        job.provider = m.provider;
        job.api = made->api;
        job.kind = perItem(m) ? m.kind : "";
        job.modelId = m.id;
        job.model = m.apiModel;
        job.mode = in.mode;
        job.prompt = in.prompt;
        job.duration = in.duration;
        job.aspectRatio = in.aspectRatio;
        job.resolution = in.resolution;
        job.generateAudio = in.generateAudio;
        job.instrumental = in.instrumental;
        job.requestId = in.requestId;
        job.transparent = in.transparent;
        job.layers = in.layers;
        job.region = in.region;
        job.seed = seed;
        job.enhancePrompt = trimSpace(in.enhancePrompt).empty() ? "auto" : in.enhancePrompt;
        job.origin = trimSpace(in.origin).empty() ? "tú" : in.origin;
        job.refs = v.refs;
        job.firstFrame = v.firstFrame;
        job.lastFrame = v.lastFrame;
        // The cost of this variation alone, not of the whole request.
        job.estCost = cost;
        job.status = "queued";
        job.owner = owner_;
        job.createdAt = nowUTC();
        job.heartbeat = job.createdAt;
        // The first status read is due one full poll interval after creation.
        job.nextPoll = now() + timing.PollInterval;
        {
            std::lock_guard lk(mu_);
            // A job already held under this key is kept, and that one is saved instead of the new
            // record.
            auto [it, fresh] = jobs_.try_emplace(job.key, job);
            (void)fresh;
            saveLocked(it->second);
        }
        // An accepted creation shows that the key works, so an earlier key error is cleared.
        setAuthErr("");
        result.jobs.push_back(std::move(job));
        core_.Bump();
        // Comes after the job is in jobs_, so that whatever is woken can already find it.
        wakeUp();
    }
    return result;
}

}  // namespace studio
