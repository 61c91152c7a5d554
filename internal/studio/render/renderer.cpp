#include "render/renderer.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <exception>
#include <limits>
#include <mutex>
#include <optional>
#include <thread>

#include "base/embedded.h"
#include "base/filepath.h"
#include "base/files.h"
#include "base/gofmt.h"
#include "base/log.h"
#include "base/num.h"
#include "base/strings.h"
#include "core/core.h"
#include "platform/maquina.h"
#include "project/library.h"
#include "project/persona.h"
#include "project/projects.h"
#include "render/ass.h"
#include "render/camara_filtro.h"
#include "render/layer_stage.h"
#include "render/partials.h"
#include "render/workfolder.h"

namespace studio {

Renderer::Renderer(Core& core, Projects& projects, Library& library)
    : app_(core), projects_(projects), library_(library) {
    hooks.stillLayer = [this](const Project& p, const Layer& l, double t) {
        return studio::stillLayer(projects_, layerEnv(), p, l, t);
    };
}

Renderer::~Renderer() = default;

GraphEnv graphEnv(const Core& core, Library& library) {
    GraphEnv env;
    env.ws = core.WS;
    env.info = [&library](const Context& ctx, const std::string& abs) { return library.Info(ctx, abs); };
    env.textAlign = !core.ff().ffmpeg.empty() && capacidadesFF(core.ff().ffmpeg).textAlign;
    env.subtitulos = writeASS;
    return env;
}

std::map<std::string, TextLook> textLooks(const std::map<std::string, std::optional<SubEstilo>>& subs) {
    std::map<std::string, TextLook> out;
    for (const auto& [slug, sub] : subs) {
        if (!sub) continue;
        out[slug] = TextLook{sub->archivo,  hexDe(sub->color), hexDe(sub->caja),      sub->familia,
                             sub->tamano,   hexDe(sub->resaltado), sub->contorno};
    }
    return out;
}

GraphEnv Renderer::env() const {
    GraphEnv e = hooks.graphEnv ? hooks.graphEnv() : graphEnv(app_, library_);
    if (!e.layers.status) e.layers = layerEnv();
    if (!e.estilos && hooks.subsEstilos) {
        e.estilos = [subs = hooks.subsEstilos](const std::vector<TextItem>& texts, const std::string& dir) {
            std::vector<std::string> estilos;
            for (const auto& t : texts) {
                if (!t.estilo.empty()) estilos.push_back(t.estilo);
            }
            return textLooks(subs(estilos, dir));
        };
    }
    return e;
}

LayerEnv Renderer::layerEnv() const {
    LayerEnv l;
    const Projects& ps = projects_;
    l.status = [&ps](const Project& p, const Layer& x) { return FrameStatus(ps, p, x); };
    l.cache = [&ps](const std::string& key) { return layerCache(ps, key); };
    l.desenfoque = [&ps](const Layer& x) { return desenfoqueDe(ps, x); };
    l.impacto = ps.hooks.impactoDe;
    l.camara = ps.hooks.camaraDe;
    l.persona = hooks.personaStatus;
    if (!l.persona) l.persona = [&ps](const Project& p, const Layer& x) { return personaStatusDe(ps, p, x); };
    l.personaCache = hooks.personaCache;
    if (!l.personaCache) l.personaCache = [&ps](const std::string& key) { return personaCache(ps, key); };
    l.personaMascara = hooks.personaMascara;
    if (!l.personaMascara)
        l.personaMascara = [&ps](const std::string& key, int64_t i) { return personaMascara(ps, key, i); };
    l.camaraFiltro = camaraFiltro;
    return l;
}

Result<graph> Renderer::buildArgs(const Context& ctx, const Project& p, const std::string& dir,
                                  const GraphScope& scope) const {
    return studio::buildArgs(ctx, env(), p, dir, scope);
}

Result<void> Renderer::checkFF() const {
    if (app_.ff().ffmpeg.empty() || app_.ff().ffprobe.empty()) return fail(kSinFFmpeg);
    return {};
}

Result<std::string> Renderer::workFolder(const std::string& prefix) const {
    std::string dir = app_.WS.Hidden("tmp") + "/" + prefix;
    TRY(mkdirAll(dir, 0755));
    return dir;
}

namespace {

std::string bracket(const std::string& label) {
    return "[" + label + "]";
}

std::vector<std::string> withChain(std::vector<std::string> fc, std::string chain) {
    fc.push_back(std::move(chain));
    return fc;
}

void append(std::vector<std::string>& to, const std::vector<std::string>& from) {
    to.insert(to.end(), from.begin(), from.end());
}

// The encoder arguments split by what they set: the picture, the sound, the
// container.
struct codecParts {
    std::vector<std::string> video, audio, mux;
};
codecParts splitCodec(const std::vector<std::string>& codec) {
    codecParts c;
    for (size_t i = 0; i + 1 < codec.size(); i += 2) {
        const std::string& k = codec[i];
        auto& to = (k == "-c:a" || k == "-b:a" || k == "-ar") ? c.audio : k == "-movflags" ? c.mux : c.video;
        to.insert(to.end(), {k, codec[i + 1]});
    }
    return c;
}

}  // namespace

exportArgs buildExportArgs(const graph& g, const ExportOpts& o, int64_t kbps, int fps,
                           const std::vector<std::string>& codec, const std::string& passLog) {
    exportArgs a;
    std::string total = Sprintf("%.3f", g.total);
    append(a.main, g.in);
    if (o.audioOnly()) {
        // A sound build: the picture is not in the file.
        if (!g.fc.empty()) a.main.insert(a.main.end(), {"-filter_complex", join(g.fc, ";")});
        a.main.insert(a.main.end(), {"-map", bracket(g.aout), "-vn"});
    } else {
        a.main.insert(a.main.end(), {"-filter_complex", join(g.fc, ";"), "-map", bracket(g.vout), "-map",
                                     bracket(g.aout), "-r", Sprintf("%d", fps)});
    }
    append(a.main, codec);
    a.main.insert(a.main.end(), {"-t", total});

    if (kbps > 0) {
        append(a.pass1, g.in);
        a.pass1.insert(a.pass1.end(), {"-filter_complex", join(withChain(g.fc, bracket(g.aout) + "anullsink"), ";"),
                                       "-map", bracket(g.vout), "-r", Sprintf("%d", fps)});
        append(a.pass1, splitCodec(codec).video);
        a.pass1.insert(a.pass1.end(), {"-an", "-pass", "1", "-passlogfile", passLog, "-t", total, "-f", "null", "-"});
        a.main.insert(a.main.end(), {"-pass", "2", "-passlogfile", passLog});
    }
    return a;
}

namespace {

// The runs of one piece of an export's picture (no sound, no container
// flags), written to a file of the export's own container. Several pieces
// are drawn at once, each with its share of the machine's threads.
exportArgs pieceArgs(const graph& g, int fps, const std::vector<std::string>& codec, int64_t kbps,
                     const std::string& passLog, const stretchShare& share) {
    exportArgs a;
    std::vector<std::string> video = splitCodec(codec).video;
    for (auto* run : {&a.main, &a.pass1}) {
        if (run == &a.pass1 && kbps <= 0) break;
        if (share.filterThreads > 0)
            run->insert(run->end(), {"-filter_complex_threads", Sprintf("%d", share.filterThreads)});
        append(*run, g.in);
        run->insert(run->end(),
                    {"-filter_complex", join(g.fc, ";"), "-map", bracket(g.vout), "-r", Sprintf("%d", fps)});
        append(*run, video);
        if (share.threads > 0) run->insert(run->end(), {"-threads", Sprintf("%d", share.threads)});
        run->push_back("-an");
    }
    if (kbps > 0) {
        a.pass1.insert(a.pass1.end(), {"-pass", "1", "-passlogfile", passLog, "-f", "null", "-"});
        a.main.insert(a.main.end(), {"-pass", "2", "-passlogfile", passLog});
    }
    return a;
}

// The run that writes the file of an export in pieces: the pictures
// joined as they are, and the sound copied or encoded.
std::vector<std::string> joinPiecesArgs(const std::string& list, const std::string& sound,
                                        const std::vector<std::string>& codec, bool copySound, double total) {
    codecParts c = splitCodec(codec);
    std::vector<std::string> a{"-f", "concat", "-i", list, "-i", sound, "-map", "0:v", "-map", "1:a", "-c:v", "copy"};
    if (copySound) {
        a.insert(a.end(), {"-c:a", "copy"});
    } else {
        append(a, c.audio);
    }
    append(a, c.mux);
    a.insert(a.end(), {"-t", Sprintf("%.3f", total)});
    return a;
}

// Progress of runs that go at the same time as one fraction: each run has
// its share, and the whole is what all of them have done.
struct progressSum {
    ProgressFunc to;
    double whole = 1;
    std::mutex mu;
    std::vector<double> done;  // per run, of its share
    ProgressFunc part(size_t i, double share) {
        if (!to) return {};
        return [this, i, share](double f) {
            std::lock_guard lk(mu);
            done[i] = std::clamp(f, 0.0, 1.0) * share;
            double sum = 0;
            for (double d : done) sum += d;
            to(std::min(1.0, sum / whole));
        };
    }
};

}  // namespace

// How one export runs: its ffmpeg runs, in order, with their shares of the
// progress.
struct Renderer::exportPlan {
    struct run {
        std::vector<std::string> args;  // without the output path
        std::string out;                // the output path ("" when the args name it)
        double expected = 0;            // seconds of output, for the progress and the watchdog
        double share = 0;               // of the whole progress
        bool sound = false;             // the sound of an export in pieces: runs beside the pictures
        int piece = -1;                 // the stretch of the picture it draws; a stretch's runs go in order
    };
    std::vector<run> runs;
    std::vector<std::string> last;  // the run that writes the file, without its path
    double lastShare = 1;
    double total = 0;
    int lanes = 1;  // runs at once
};

stretchShare shareFor(int cores, int64_t memFree, int64_t W, int64_t H, int fixed) {
    cores = std::max(1, cores);
    stretchShare s;
    if (fixed > 0) {
        s.lanes = fixed;
    } else {
        // A stretch keeps about three cores busy: its decoding and filters
        // go one frame at a time in ffmpeg's main thread, beside the
        // encoder's own threads.
        s.lanes = std::max(1, (cores + 1) / 3);
        // Each run holds its decoders' reference frames, the encoder's
        // frames in flight and the filters' queues: about 100 frames and
        // 64 MiB. Together they stay under 2.5 GiB and a little more than
        // half the memory that is free, the sound run and the join beside.
        const double MiB = 1024.0 * 1024;
        double perRun = 64 * MiB + 100 * 1.5 * double(std::max<int64_t>(W * H, 1));
        double budget = 2.5 * 1024 * MiB;
        if (memFree > 0) budget = std::min(budget, 0.6 * double(memFree));
        budget -= 256 * MiB;
        s.lanes = std::clamp(int(budget / perRun), 1, s.lanes);
    }
    if (s.lanes > 1) {
        s.threads = std::max(2, cores / s.lanes);
        // A few threads for the filters: with one, the chain of a stretch
        // (scaling, look, blends, texts) holds its encoder back; with as
        // many as ffmpeg picks, handing out small slices costs more than
        // it gains.
        s.filterThreads = std::min(3, s.threads);
    }
    return s;
}

size_t Renderer::stretchClips(size_t clips, int lanesAtOnce) const {
    // As many stretches as runs go at once, or a multiple: the last ones
    // then do not run alone.
    size_t lanes = size_t(std::max(1, lanesAtOnce));
    if (lanes == 1 || piezaClips == 0) return piezaClips;
    size_t rounds = std::max<size_t>(1, clips / (lanes * piezaClips));
    return std::max(piezaClips, (clips + rounds * lanes - 1) / (rounds * lanes));
}

namespace {

// Asks for the facts of the project's video files before its graphs are
// built, several at once. The graphs ask for them one file at a time, and
// files the library has not seen yet are then probed in turn, a tenth of a
// second each before anything is drawn. What fails here fails again, and
// is told, where the graph asks.
void probeAhead(const Context& ctx, const GraphEnv& e, const Project& p, int cores) {
    if (!e.info) return;
    std::vector<std::string> paths;
    auto add = [&](const std::string& src) {
        if (KindOf(src) == "image") return;
        if (auto abs = e.ws.Abs(src); abs && fileExists(*abs)) paths.push_back(*abs);
    };
    for (const Clip& c : p.clips) add(c.src);
    for (const Overlay& o : p.overlays) add(o.src);
    std::sort(paths.begin(), paths.end());
    paths.erase(std::unique(paths.begin(), paths.end()), paths.end());
    if (paths.size() < 2) return;
    std::atomic<size_t> next{0};
    std::vector<std::thread> askers(std::min(paths.size(), size_t(std::clamp(cores, 1, 16))));
    for (auto& t : askers) {
        t = std::thread([&] {
            for (size_t i; (i = next++) < paths.size() && !ctx.done();) (void)e.info(ctx, paths[i]);
        });
    }
    for (auto& t : askers) t.join();
}

}  // namespace

Result<Renderer::exportPlan> Renderer::planExport(const Context& ctx, const Project& p, const ExportOpts& opts,
                                                  const std::string& dir) const {
    int64_t W = p.frameWidth(), H = p.frameHeight();
    int fps = int(p.frameRate());
    bool canales = capacidadesFF(app_.ff().ffmpeg).loudnormCanales;
    GraphEnv e = env();
    probeAhead(ctx, e, p, usableCores());
    exportPlan plan;

    // The picture drawn in stretches when the project is long enough for
    // more than one: each run then holds a few clips' decoders and frames,
    // whatever the length of the whole.
    std::vector<exportPiece> pieces;
    stretchShare share = shareFor(usableCores(), memAvailable(), W, H, piezasJuntas);
    plan.lanes = share.lanes;
    if (!opts.audioOnly()) pieces = exportPieces(p, stretchClips(p.clips.size(), share.lanes));
    if (pieces.size() <= 1) {
        GraphScope scope;
        if (opts.audioOnly()) scope.kind = GraphScope::sound;
        graph g = TRY(studio::buildArgs(ctx, e, p, dir, scope));
        finalGraph fin = finalFilters(opts, g.vout, std::move(g.fc), g.aout, W, H, canales);
        g.fc = std::move(fin.fc);
        g.vout = fin.vout;
        g.aout = fin.aout;
        plan.total = g.total;
        int64_t kbps = opts.Quality == "tamano" ? TRY(targetKbps(opts, g.total)) : 0;
        std::vector<std::string> codec = TRY(codecArgs(opts, kbps));
        exportArgs args = buildExportArgs(g, opts, kbps, fps, codec, dir + "/pasada");
        if (kbps > 0) plan.runs.push_back({args.pass1, "", g.total, 1, false});
        plan.last = std::move(args.main);
        return plan;
    }

    // The sound in one run of its own, beside the pictures: encoded as the
    // file will hold it, into a file of the export's container, so that
    // the last run only copies it. Opus is the exception: WebM copied
    // into WebM loses the encoder's delay, so that sound stays exact as
    // floating-point samples and the last run encodes it.
    graph sg = TRY(studio::buildArgs(ctx, e, p, dir, GraphScope{GraphScope::sound, {}, 0}));
    finalGraph sfin = finalFilters(opts, "", std::move(sg.fc), sg.aout, W, H, canales);
    plan.total = sg.total;
    int64_t kbps = opts.Quality == "tamano" ? TRY(targetKbps(opts, sg.total)) : 0;
    std::vector<std::string> codec = TRY(codecArgs(opts, kbps));
    std::vector<std::string> soundCodec = splitCodec(codec).audio;
    bool copySound = std::find(soundCodec.begin(), soundCodec.end(), "libopus") == soundCodec.end();
    if (!copySound) soundCodec = {"-c:a", "pcm_f32le"};
    std::string total = Sprintf("%.3f", sg.total);
    std::vector<std::string> sound = sg.in;
    sound.insert(sound.end(), {"-filter_complex", join(sfin.fc, ";"), "-map", bracket(sfin.aout), "-vn"});
    append(sound, soundCodec);
    sound.insert(sound.end(), {"-ar", "48000", "-t", total});
    std::string soundFile = dir + "/sonido" + (copySound ? opts.ext() : ".wav");
    plan.runs.push_back({sound, soundFile, sg.total, 0, true});

    // Several stretches at once, the machine's threads shared among them:
    // one ffmpeg keeps only a few cores busy, its decoding and filters
    // going one frame at a time.
    ExportOpts picture = opts;
    picture.Loudness.clear();
    std::string list;
    for (size_t k = 0; k < pieces.size(); k++) {
        const exportPiece& pc = pieces[k];
        std::string name = Sprintf("pieza%03d%s", k, opts.ext());
        GraphScope scope{GraphScope::picture, pc, piezaHilos};
        for (size_t i = 0; i + 1 < codec.size(); i++) {
            if (codec[i] == "-pix_fmt") scope.cheapBlends = codec[i + 1] == "yuv420p";
        }
        graph g = TRY(studio::buildArgs(ctx, e, p, dir, scope));
        finalGraph fin = finalFilters(picture, g.vout, std::move(g.fc), "", W, H);
        g.fc = std::move(fin.fc);
        g.vout = fin.vout;
        exportArgs args = pieceArgs(g, fps, codec, kbps, dir + Sprintf("/pasada%03d", k), share);
        double len = double(pc.endPts - pc.startPts) / fps;
        if (kbps > 0) plan.runs.push_back({args.pass1, "", len, len, false, int(k)});
        plan.runs.push_back({args.main, dir + "/" + name, len, len, false, int(k)});
        // The exact length: the file's own is rounded to milliseconds, and
        // the next piece would start off the frame grid.
        list += Sprintf("file '%s'\nduration %.6f\n", name, len);
    }
    TRY(writeFile(dir + "/piezas.txt", list, 0644));
    plan.last = joinPiecesArgs(dir + "/piezas.txt", soundFile, codec, copySound, sg.total);
    plan.lastShare = (copySound ? 0.01 : 0.02) * sg.total * (kbps > 0 ? 2 : 1);
    return plan;
}

Result<void> Renderer::runExport(const Context& ctx, const exportPlan& plan, const std::string& dir,
                                 const std::string& out, ProgressFunc progress) const {
    progressSum sum;
    sum.to = progress;
    sum.whole = plan.lastShare;
    for (const auto& r : plan.runs) sum.whole += r.share;
    sum.done.assign(plan.runs.size() + 1, 0);

    // The runs before the last, as jobs: the sound first, then each
    // stretch of the picture with its runs in order. `plan.lanes`
    // stretches go at a time; the first failure stops the rest.
    auto [inner, stop] = withCancel(ctx);
    CancelOnExit stopRuns{stop};
    std::vector<std::vector<size_t>> jobs;
    for (size_t i = 0; i < plan.runs.size(); i++) {
        if (plan.runs[i].sound) jobs.push_back({i});
    }
    size_t first = jobs.size();
    for (size_t i = 0; i < plan.runs.size(); i++) {
        const auto& r = plan.runs[i];
        if (r.sound) continue;
        size_t k = first + size_t(std::max(0, r.piece));
        if (jobs.size() <= k) jobs.resize(k + 1);
        jobs[k].push_back(i);
    }
    std::mutex mu;
    size_t next = first;
    std::optional<Error> failed;
    auto runJob = [&](const Context& c, size_t k) {
        for (size_t i : jobs[k]) {
            const auto& r = plan.runs[i];
            std::vector<std::string> args = r.args;
            if (!r.out.empty()) args.push_back(r.out);
            ProgressFunc part = r.sound ? ProgressFunc{} : sum.part(i, r.share);
            if (auto res = app_.ff().RunProgressEspera(c, dir, part, r.expected, args, 0); !res) {
                std::lock_guard lk(mu);
                if (!failed) failed = res.error();
                stop();
                return false;
            }
        }
        return true;
    };
    auto worker = [&, c = inner] {
        for (;;) {
            size_t k;
            {
                std::lock_guard lk(mu);
                if (failed || next >= jobs.size()) return;
                k = next++;
            }
            if (!runJob(c, k)) return;
        }
    };
    // When the stretches all go at once, the sound runs beside them in a
    // thread of its own (its decoders are few then), so that no stretch
    // waits for it; with more stretches it takes its turn in a lane, and
    // its decoders, one per clip, never add to two stretches'.
    std::vector<std::thread> pool;
    size_t juntas = size_t(std::max(1, plan.lanes));
    if (jobs.size() - first <= juntas) {
        for (size_t k = 0; k < first; k++) pool.emplace_back([&, k, c = inner] { runJob(c, k); });
    } else {
        next = 0;
    }
    size_t lanes = std::min(jobs.size() - next, juntas);
    for (size_t i = 1; i < lanes; i++) pool.emplace_back(worker);
    worker();
    for (auto& t : pool) t.join();
    if (failed) return fail(*failed);
    std::vector<std::string> last = plan.last;
    last.push_back(out);
    return app_.ff().RunProgressEspera(ctx, dir, sum.part(plan.runs.size(), plan.lastShare), plan.total, last, 0);
}

namespace {

// The export's output: the next version number whose file is free, held by
// its temporary file while ffmpeg writes.
struct outputClaim {
    std::string folder, base, ext;
    int n = 0;
    std::string out, part;
    FileLock held;  // the partial file's lock: this export still runs
    std::string nameFor(int k) const { return folder + "/" + Sprintf("%s_v%d%s", base, k, ext); }
    void drop() const { ::unlink(part.c_str()); }
};

Result<outputClaim> claimOutput(const Workspace& ws, const std::string& folder, const Project& p,
                                const ExportOpts& opts) {
    TRY(mkdirAll(folder, 0755));
    // Where the folder really lies, before anything is written there: a
    // link may lead it out of the work folder.
    TRY(ws.Rel(folder));
    outputClaim c;
    c.folder = folder;
    c.base = SafeName(p.name);
    c.ext = opts.ext();
    // The partial file of an export holds its version number against
    // another export of the same name, and its lock tells the next export
    // that this one still runs.
    int first = int(p.versions.size()) + 1;
    while (!c.held.held()) {
        auto claimed = TRY(
            claimFreeName([&](int k) { return c.nameFor(k); }, first, std::numeric_limits<int>::max(), partialPath));
        if (!claimed) return fail(Sprintf("no hay un nombre libre para %s%s en %s", c.base, c.ext, folder));
        c.n = claimed->n;
        c.out = claimed->path;
        c.part = claimed->hold;
        c.held = TRY(holdPartial(c.part));
        first = c.n + 1;
    }
    return c;
}

// Into place, never over a file that appeared meanwhile.
Result<void> placeOutput(outputClaim& c) {
    for (;;) {
        auto moved = renameNoReplace(c.part, c.out);
        if (moved) return {};
        if (!moved.error().is(kExist)) return fail(moved.error());
        c.out = c.nameFor(++c.n);
    }
}

}  // namespace

void Renderer::recordVersion(const std::string& projectId, const Project& p, const std::string& note,
                             const std::string& by, const ExportOpts& opts, const std::string& out,
                             const std::string& rel, double total) {
    Version v;
    v.file = rel;
    v.renderedAt = Time::now().utc();
    v.note = versionNote(note, opts);
    v.by = by;
    v.duration = roundMs(total);
    if (hooks.credits) {
        if (auto text = hooks.credits(p)) {
            std::string ext = opts.ext();
            std::string path = out.substr(0, out.size() - ext.size()) + "_creditos.txt";
            if (writeNewFile(path, "\xEF\xBB\xBF" + *text, 0644)) {
                v.credits = app_.WS.Rel(path).value_or("");
            } else {
                logWarning("exportar: no pude escribir los créditos %s", path);
            }
        }
    }

    auto held = projects_.LockProject(projectId);
    if (!held) {
        logError("exportar: no pude anotar la versión de %s: %v", projectId, held.error());
        return;
    }
    if (auto fresh = projects_.Load(projectId)) {
        fresh->versions.push_back(v);
        if (auto saved = projects_.save(*held, *fresh, by); !saved) {
            logError("exportar: no pude anotar la versión de %s: %v", projectId, saved.error());
        }
    }
}

Result<std::string> Renderer::Render(const Context& ctx, const std::string& projectId, const std::string& note,
                                     const std::string& by, ExportOpts opts, ProgressFunc progress) {
    TRY(opts.Norm());
    Project p = TRY(projects_.Load(projectId));
    if (p.clips.empty()) return fail(kSinClips);
    TRY(checkFF());

    // What exports that died left (their partial files, their work folders
    // and so the version numbers those held) goes before this one starts.
    // Only folders that really lie in the work folder: a link may lead one
    // elsewhere.
    auto inside = [&](const std::string& dir) { return app_.WS.Rel(dir) ? dir : std::string(); };
    clearDeadExports(inside(app_.WS.Folder("editados")), inside(app_.WS.Hidden("tmp")));
    workFolderGuard work(TRY(workFolder("render-" + safeKey(projectId) + "-" + randHex(3))));
    FileLock workHeld = TRY(holdWorkFolder(work.path));
    TRY(writeRenderFont(work.path));
    exportPlan plan = TRY(planExport(ctx, p, opts, work.path));

    outputClaim out = TRY(claimOutput(app_.WS, app_.WS.Folder("editados"), p, opts));
    if (auto r = runExport(ctx, plan, work.path, out.part, progress); !r) {
        out.drop();
        return fail(r.error());
    }
    TRY(placeOutput(out));
    std::string rel = TRY(app_.WS.Rel(out.out));
    recordVersion(projectId, p, note, by, opts, out.out, rel, plan.total);
    return rel;
}

Result<void> Renderer::Start(const std::string& projectId, const std::string& note, const std::string& by,
                             ExportOpts opts) {
    TRY(opts.Norm());
    auto [ctx, cancel] = withCancel(Context::background());
    std::shared_ptr<RenderState> st;
    {
        std::lock_guard<std::mutex> lock(mu_);
        if (auto it = states_.find(projectId); it != states_.end() && it->second->running) {
            cancel();
            return fail(kYaExportando);
        }
        st = std::make_shared<RenderState>();
        st->projectId = projectId;
        st->running = true;
        st->progress = 0;
        st->startedAt = Time::now();
        st->by = by;
        states_[projectId] = st;
        cancel_[projectId] = cancel;
    }

    bool started = tareas_.Go(ctx, [this, cancel = cancel, st, projectId, note, by, opts](const Context& ctx) {
        auto onProgress = [this, st](double f) {
            {
                std::lock_guard<std::mutex> lock(mu_);
                st->progress = f;
            }
            app_.Bump();
        };
        // A fault of the export is this export's failure, never the program's end.
        auto r = [&]() -> Result<std::string> {
            try {
                return Render(ctx, projectId, note, by, opts, onProgress);
            } catch (const std::exception& e) {
                logError("exportar %s: %s", projectId, e.what());
                return fail(Sprintf("la exportación falló: %s", e.what()));
            } catch (...) {
                logError("exportar %s: error desconocido", projectId);
                return fail("la exportación falló por un error desconocido");
            }
        }();
        {
            std::lock_guard<std::mutex> lock(mu_);
            st->running = false;
            if (r) {
                st->output = *r;
                st->progress = 1;
            } else {
                st->error = r.error().text();
            }
            cancel_.erase(projectId);
        }
        if (r && hooks.exportCounted) {
            try {
                hooks.exportCounted();
            } catch (const std::exception& e) {
                logWarning("exportar %s: no pude contar la exportación: %s", projectId, e.what());
            }
        }
        cancel();
        app_.Bump();
    });
    if (!started) {
        std::lock_guard<std::mutex> lock(mu_);
        st->running = false;
        st->error = kCerrando;
        cancel_.erase(projectId);
        cancel();
        return fail(kCerrando);
    }
    app_.Bump();
    return {};
}

void Renderer::Cancel(const std::string& projectId) {
    std::lock_guard<std::mutex> lock(mu_);
    if (auto it = cancel_.find(projectId); it != cancel_.end()) it->second();
}

std::optional<RenderState> Renderer::State(const std::string& projectId) const {
    std::lock_guard<std::mutex> lock(mu_);
    auto it = states_.find(projectId);
    if (it == states_.end()) return std::nullopt;
    return *it->second;
}

Result<void> Renderer::MixAudio(const Context& ctx, const Project& p, const std::string& out,
                                ProgressFunc progress) const {
    TRY(checkFF());
    Project sound = p;
    sound.texts.clear();
    sound.effects.clear();
    sound.layers.clear();
    std::string dir = pathDir(out);
    TRY(writeRenderFont(dir));
    // Only the sound is built: the picture would be thrown away.
    graph g = TRY(buildArgs(ctx, sound, dir, GraphScope{GraphScope::sound, {}, 0}));
    std::vector<std::string> args = g.in;
    args.insert(args.end(), {"-filter_complex", g.filter(), "-map", bracket(g.aout), "-vn", "-ac", "1", "-ar",
                             "16000", "-c:a", "pcm_s16le", "-y", out});
    return app_.ff().RunProgressEspera(ctx, dir, std::move(progress), g.total, args, 0);
}

}  // namespace studio
