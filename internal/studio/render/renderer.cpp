#include "render/renderer.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <exception>
#include <limits>
#include <set>
#include <thread>

#include "core/core.h"
#include "project/library.h"
#include "project/projects.h"
#include "base/embedded.h"
#include "base/files.h"
#include "base/gofmt.h"
#include "base/log.h"
#include "base/num.h"
#include "base/strings.h"
#include "base/strings.h"
#include "render/partials.h"
#include "render/render.h"
#include "render/workfolder.h"

namespace studio {

RendererJobs::RendererJobs(Core& core, Projects& projects, Library& library)
    : app_(core), projects_(projects), library_(library) {}

RendererJobs::~RendererJobs() {
    std::unique_lock<std::mutex> lock(mu_);
    for (auto& [id, cancel] : cancel_) cancel();
    idle_.wait(lock, [&] { return tasks_ == 0; });
}

GraphEnv RendererJobs::env() const {
    if (hooks.graphEnv) return hooks.graphEnv();
    // The graph builder's one view of the studio; a Renderer is only a
    // reference to the services, so a passing one is cheap and never outlives
    // this call.
    return Renderer(app_, projects_, library_).graphEnv();
}

Result<void> RendererJobs::checkFF() const {
    if (app_.FF.ffmpeg.empty() || app_.FF.ffprobe.empty()) return fail(kSinFFmpeg);
    return {};
}

Result<std::string> RendererJobs::workFolder(const std::string& prefix) const {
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

// One chain of a filter graph text: where its labels are and which of them
// it reads (before a filter's name) or writes (after its arguments).
struct parsedChain {
    std::string text;
    struct label {
        size_t pos, len;  // of the name, inside text, without the brackets
        bool input;
    };
    std::vector<label> labels;
    std::string name(const label& l) const { return text.substr(l.pos, l.len); }
};

// Splits a filter graph into its chains; nothing when the text is not
// balanced (an open quote or bracket).
std::optional<std::vector<parsedChain>> parseGraph(std::string_view g) {
    std::vector<parsedChain> out;
    parsedChain cur;
    bool quoted = false, escaped = false;
    bool beforeName = true;  // in the current filter, no name read yet
    for (size_t i = 0; i < g.size(); i++) {
        char ch = g[i];
        if (escaped) {
            escaped = false;
            cur.text += ch;
            beforeName = false;
            continue;
        }
        if (quoted) {
            if (ch == '\'') quoted = false;
            cur.text += ch;
            continue;
        }
        if (ch == '\\') {
            escaped = true;
            cur.text += ch;
            continue;
        }
        if (ch == '\'') {
            quoted = true;
            cur.text += ch;
            beforeName = false;
            continue;
        }
        if (ch == ';') {
            out.push_back(std::move(cur));
            cur = parsedChain{};
            beforeName = true;
            continue;
        }
        if (ch == ',') {
            cur.text += ch;
            beforeName = true;
            continue;
        }
        if (ch == '[') {
            size_t close = g.find(']', i);
            if (close == std::string_view::npos) return std::nullopt;
            cur.text += '[';
            size_t pos = cur.text.size();
            cur.text.append(g.substr(i + 1, close - i - 1));
            cur.labels.push_back({pos, close - i - 1, beforeName});
            cur.text += ']';
            i = close;
            continue;
        }
        if (ch != ' ' && ch != '\n' && ch != '\t') beforeName = false;
        cur.text += ch;
    }
    if (quoted || escaped) return std::nullopt;
    out.push_back(std::move(cur));
    return out;
}

// "3" of "3:a" or "3:a:0"; nothing for a chain label.
std::optional<int> streamInput(const std::string& label) {
    size_t colon = label.find(':');
    if (colon == 0 || colon == std::string::npos) return std::nullopt;
    int n = 0;
    for (size_t i = 0; i < colon; i++) {
        if (label[i] < '0' || label[i] > '9') return std::nullopt;
        n = n * 10 + (label[i] - '0');
    }
    return n;
}

// A join of clips by plain cuts, "[v0][a0][v1][a1]concat=n=2:v=1:a=1[vc][ac]",
// as the same join of the sounds alone. The picture of each piece is trimmed
// to the piece's length and ends no later than its sound, so the join never
// pads the sound for it and the sound comes out the same without it.
std::optional<parsedChain> soundOfConcat(const parsedChain& c) {
    std::vector<std::string> ins, outs;
    for (const auto& l : c.labels) (l.input ? ins : outs).push_back(c.name(l));
    if (outs.size() != 2 || ins.empty() || ins.size() % 2 != 0) return std::nullopt;
    std::string head;
    for (const auto& l : ins) head += "[" + l + "]";
    std::string want = head + Sprintf("concat=n=%d:v=1:a=1", ins.size() / 2) + "[" + outs[0] + "][" + outs[1] + "]";
    if (c.text != want) return std::nullopt;
    std::string text;
    for (size_t i = 1; i < ins.size(); i += 2) text += "[" + ins[i] + "]";
    text += Sprintf("concat=n=%d:v=0:a=1", ins.size() / 2) + "[" + outs[1] + "]";
    auto parsed = parseGraph(text);
    if (!parsed || parsed->size() != 1) return std::nullopt;
    return (*parsed)[0];
}

}  // namespace

std::optional<audioGraph> audioOnlyGraph(const std::vector<std::string>& in, const std::vector<std::string>& fc,
                                         const std::string& aout) {
    auto chains = parseGraph(join(fc, ";"));
    if (!chains) return std::nullopt;

    // The inputs, each ending with "-i" and its path.
    std::vector<std::vector<std::string>> inputs;
    std::vector<std::string> pending;
    for (size_t i = 0; i < in.size(); i++) {
        pending.push_back(in[i]);
        if (in[i] == "-i") {
            if (i + 1 >= in.size()) return std::nullopt;
            pending.push_back(in[++i]);
            inputs.push_back(std::move(pending));
            pending.clear();
        }
    }
    if (!pending.empty()) return std::nullopt;

    // Walk back from the audio output: a chain is kept when it writes a
    // label that a kept chain (or the output) reads.
    std::set<std::string> needed{aout};
    std::vector<bool> keep(chains->size(), false);
    for (size_t k = chains->size(); k-- > 0;) {
        parsedChain& c = (*chains)[k];
        bool outputs = false, wanted = false, unwanted = false;
        for (const auto& l : c.labels) {
            if (l.input) continue;
            outputs = true;
            (needed.count(c.name(l)) ? wanted : unwanted) = true;
        }
        if (wanted && unwanted) {
            if (auto sound = soundOfConcat(c)) c = std::move(*sound);
        }
        // An unlabelled output would go to the file by itself.
        if (!outputs && !contains(c.text, "nullsink")) return std::nullopt;
        if (!wanted) continue;
        keep[k] = true;
        for (const auto& l : c.labels) {
            if (l.input) needed.insert(c.name(l));
        }
    }
    // Every output of a kept chain must still have a reader.
    std::set<std::string> read{aout};
    for (size_t k = 0; k < chains->size(); k++) {
        if (!keep[k]) continue;
        for (const auto& l : (*chains)[k].labels) {
            if (l.input) read.insert((*chains)[k].name(l));
        }
    }
    std::set<int> used;
    for (size_t k = 0; k < chains->size(); k++) {
        if (!keep[k]) continue;
        for (const auto& l : (*chains)[k].labels) {
            std::string name = (*chains)[k].name(l);
            if (!l.input && !read.count(name)) return std::nullopt;
            if (l.input) {
                if (auto n = streamInput(name)) {
                    if (*n >= int(inputs.size())) return std::nullopt;
                    used.insert(*n);
                }
            }
        }
    }

    std::map<int, int> renumber;
    audioGraph out;
    for (int n : used) {
        renumber[n] = int(renumber.size());
        append(out.in, inputs[size_t(n)]);
    }
    for (size_t k = 0; k < chains->size(); k++) {
        if (!keep[k]) continue;
        const parsedChain& c = (*chains)[k];
        std::string text;
        size_t at = 0;
        for (const auto& l : c.labels) {
            std::string name = c.name(l);
            auto n = l.input ? streamInput(name) : std::nullopt;
            if (!n) continue;
            text += c.text.substr(at, l.pos - at);
            text += std::to_string(renumber[*n]) + name.substr(name.find(':'));
            at = l.pos + l.len;
        }
        text += c.text.substr(at);
        out.fc.push_back(std::move(text));
    }
    return out;
}

exportArgs buildExportArgs(const graph& g, const ExportOpts& o, int64_t kbps, int fps,
                           const std::vector<std::string>& codec, const std::string& passLog, bool prune) {
    exportArgs a;
    std::string total = Sprintf("%.3f", g.total);
    if (o.audioOnly()) {
        // The picture is not in the file: its chains are left out when the
        // graph allows it, else its output goes to a sink.
        if (auto ag = prune ? audioOnlyGraph(g.in, g.fc, g.aout) : std::nullopt) {
            append(a.main, ag->in);
            if (!ag->fc.empty()) a.main.insert(a.main.end(), {"-filter_complex", join(ag->fc, ";")});
        } else {
            append(a.main, g.in);
            a.main.insert(a.main.end(), {"-filter_complex", join(withChain(g.fc, bracket(g.vout) + "nullsink"), ";")});
        }
        a.main.insert(a.main.end(), {"-map", bracket(g.aout), "-vn"});
    } else {
        append(a.main, g.in);
        a.main.insert(a.main.end(), {"-filter_complex", join(g.fc, ";"), "-map", bracket(g.vout), "-map",
                                     bracket(g.aout), "-r", Sprintf("%d", fps)});
    }
    append(a.main, codec);
    a.main.insert(a.main.end(), {"-t", total});

    if (kbps > 0) {
        append(a.pass1, g.in);
        a.pass1.insert(a.pass1.end(), {"-filter_complex", join(withChain(g.fc, bracket(g.aout) + "anullsink"), ";"),
                                       "-map", bracket(g.vout), "-r", Sprintf("%d", fps)});
        for (size_t i = 0; i + 1 < codec.size(); i += 2) {
            const std::string& k = codec[i];
            if (k == "-c:a" || k == "-b:a" || k == "-ar" || k == "-movflags") continue;
            a.pass1.insert(a.pass1.end(), {k, codec[i + 1]});
        }
        a.pass1.insert(a.pass1.end(), {"-an", "-pass", "1", "-passlogfile", passLog, "-t", total, "-f", "null", "-"});
        a.main.insert(a.main.end(), {"-pass", "2", "-passlogfile", passLog});
    }
    return a;
}

Result<std::string> RendererJobs::Render(const Context& ctx, const std::string& projectId, const std::string& note,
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

    graph g = TRY(buildGraph(ctx, env(), p, work.path));

    int64_t W = p.width, H = p.height;
    if (W == 0 || H == 0) W = 1920, H = 1080;
    int fps = p.fps < 1 ? 30 : int(p.fps);

    finalGraph fin = finalFilters(opts, g.vout, std::move(g.fc), g.aout, W, H);
    g.fc = std::move(fin.fc);
    g.vout = fin.vout;
    g.aout = fin.aout;

    int64_t kbps = 0;
    if (opts.Quality == "tamano") kbps = TRY(targetKbps(opts, g.total));
    std::vector<std::string> codec = TRY(codecArgs(opts, kbps));
    std::string passLog = work.path + "/pasada";
    exportArgs args = buildExportArgs(g, opts, kbps, fps, codec, passLog);

    // The output: the next version number whose file is free, held by its
    // temporary file while ffmpeg writes.
    std::string folder = app_.WS.Folder("editados");
    TRY(mkdirAll(folder, 0755));
    // Where the folder really lies, before anything is written there: a
    // link may lead it out of the work folder.
    TRY(app_.WS.Rel(folder));
    std::string base = SafeName(p.name);
    std::string ext = opts.ext();
    auto nameFor = [&](int n) { return folder + "/" + Sprintf("%s_v%d%s", base, n, ext); };
    // The partial file of an export holds its version number against
    // another export of the same name, and its lock tells the next export
    // that this one still runs.
    int first = int(p.versions.size()) + 1, n = 0;
    std::string out, part;
    FileLock partHeld;
    while (!partHeld.held()) {
        auto claimed = TRY(claimFreeName(nameFor, first, std::numeric_limits<int>::max(), partialPath));
        if (!claimed) return fail(Sprintf("no hay un nombre libre para %s%s en %s", base, ext, folder));
        n = claimed->n;
        out = claimed->path;
        part = claimed->hold;
        partHeld = TRY(holdPartial(part));
        first = n + 1;
    }
    auto dropPart = [&] { ::unlink(part.c_str()); };

    double total = g.total;
    if (kbps > 0) {
        ProgressFunc half;
        if (progress) half = [&](double f) { progress(f / 2); };
        if (auto r = app_.FF.RunProgressEspera(ctx, work.path, half, total, args.pass1, 0); !r) {
            dropPart();
            return fail(r.error());
        }
        if (progress) progress(0.5);
    }
    ProgressFunc mainProgress = progress;
    if (kbps > 0 && progress) mainProgress = [&](double f) { progress(0.5 + f / 2); };
    args.main.push_back(part);
    if (auto r = app_.FF.RunProgressEspera(ctx, work.path, mainProgress, total, args.main, 0); !r) {
        dropPart();
        return fail(r.error());
    }

    // Into place, never over a file that appeared meanwhile.
    for (;;) {
        auto moved = renameNoReplace(part, out);
        if (moved) break;
        if (!moved.error().is(kExist)) return fail(moved.error());
        out = nameFor(++n);
    }
    std::string rel = TRY(app_.WS.Rel(out));

    Version v;
    v.file = rel;
    v.renderedAt = Time::now().utc();
    v.note = versionNote(note, opts);
    v.by = by;
    v.duration = roundMs(total);
    if (hooks.credits) {
        if (auto text = hooks.credits(p)) {
            std::string path = out.substr(0, out.size() - ext.size()) + "_creditos.txt";
            if (writeFile(path, "\xEF\xBB\xBF" + *text, 0644)) {
                v.credits = app_.WS.Rel(path).value_or("");
            } else {
                logf("exportar: no pude escribir los créditos %s", path);
            }
        }
    }

    {
        auto held = projects_.lockProject(projectId);
        if (held) {
            if (auto fresh = projects_.Load(projectId)) {
                fresh->versions.push_back(v);
                if (auto saved = projects_.save(*held, *fresh, by); !saved) {
                    logf("exportar: no pude anotar la versión de %s: %v", projectId, saved.error());
                }
            }
        } else {
            logf("exportar: no pude anotar la versión de %s: %v", projectId, held.error());
        }
    }
    return rel;
}

Result<void> RendererJobs::Start(const std::string& projectId, const std::string& note, const std::string& by,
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
        tasks_++;
    }
    app_.Bump();

    std::thread([this, ctx = ctx, cancel = cancel, st, projectId, note, by, opts] {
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
                logf("exportar %s: %s", projectId, e.what());
                return fail(Sprintf("la exportación falló: %s", e.what()));
            } catch (...) {
                logf("exportar %s: error desconocido", projectId);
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
                logf("exportar %s: no pude contar la exportación: %s", projectId, e.what());
            }
        }
        cancel();
        app_.Bump();
        std::lock_guard<std::mutex> lock(mu_);
        tasks_--;
        idle_.notify_all();
    }).detach();
    return {};
}

void RendererJobs::Cancel(const std::string& projectId) {
    std::lock_guard<std::mutex> lock(mu_);
    if (auto it = cancel_.find(projectId); it != cancel_.end()) it->second();
}

std::optional<RenderState> RendererJobs::State(const std::string& projectId) const {
    std::lock_guard<std::mutex> lock(mu_);
    auto it = states_.find(projectId);
    if (it == states_.end()) return std::nullopt;
    return *it->second;
}

}  // namespace studio
