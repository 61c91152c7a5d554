/*
 * Turns the speech of a project into timed subtitle texts, one background task per job. Start
 * records the job and launches a task around run, which gets the sound as WAV pieces, has them
 * transcribed, moves the words onto the timeline and passes them to groupWords before the hooks
 * store the result. Job states and cancel functions live in two maps under one mutex, and update
 * is how the task reports to them. The hooks have to be set before Start is called.
 */
#include "voices/subtitulos.h"
#include "voices/restos.h"

#include <algorithm>
#include <cmath>

#include "base/filepath.h"
#include "base/enuso.h"
#include "base/files.h"
#include "base/gofmt.h"
#include "base/log.h"
#include "base/num.h"
#include "base/strings.h"
#include "base/utf8.h"
#include "core/core.h"

namespace studio {

namespace {

// The longest word a subtitle shows, in letters; whisper's stray runs
// (a whole paragraph without a space) are longer.
constexpr size_t kPalabraMax = 80;

// Text size, line width and place of the subtitles of a frame.
struct subLayout {
    int64_t size;
    // Letters per line, spaces included; a phrase holds up to twice this, because it may take two
    // lines.
    int width;
    std::string_view position;
};
// Picks the layout by the shape of the frame, falling back to 1920x1080 when either side is 0. A
// 1080x1920 frame is upright and gets size 60 with 24 letters a line; a square one gets 56 and 30.
subLayout layoutFor(int64_t w, int64_t h) {
    if (w == 0 || h == 0) w = 1920, h = 1080;
    if (w < h) return {60, 24, "lower"};
    if (w == h) return {56, 30, "bottom"};
    return {52, 40, "bottom"};
}

// Looks at the last letter after decoding, since "…" takes several bytes in UTF-8 and comparing
// the last byte would miss it.
bool cierraFrase(std::string_view w) {
    if (w.empty()) return false;
    std::u32string r = runes(w);
    char32_t c = r.back();
    return c == U'.' || c == U'?' || c == U'!' || c == U'…';
}

}  // namespace

std::string wrapLines(const std::vector<std::string>& words, int width) {
    std::string one = join(words, " ");
    if (int(runeCount(one)) <= width || words.size() < 2) return one;
    std::vector<size_t> len;
    for (const auto& w : words) len.push_back(runeCount(w));
    size_t total = runeCount(one);
    size_t best = 1;
    int64_t bestCost = -1;
    size_t left = 0;
    for (size_t j = 1; j < words.size(); j++) {
        // The left line gains the word and, from the second word on, the space before it. The
        // right line is what remains of the total less the space that becomes the line break.
        left += len[j - 1] + (j > 1 ? 1 : 0);
        size_t right = total - left - 1;
        int64_t cost = std::abs(int64_t(left) - int64_t(right));
        // The penalty outweighs any difference in balance between lines that fit, so a split with
        // a line over the width wins only when no split fits.
        if (int(left) > width || int(right) > width) cost += 1000;
        if (bestCost < 0 || cost < bestCost) bestCost = cost, best = j;
    }
    std::vector<std::string> a(words.begin(), words.begin() + long(best)), b(words.begin() + long(best), words.end());
    return join(a, " ") + "\n" + join(b, " ");
}

// Collects words in cur and closes the phrase when the next word should not join it, then fixes
// the ends in a second pass, which needs the start of the following phrase. The input must be
// sorted by start, as both the pause test and the trimming compare neighbours.
std::vector<phrase> groupWords(const std::vector<spokenWord>& words, int width, double length) {
    std::vector<phrase> out;
    std::vector<spokenWord> cur;
    int count = 0;
    auto close = [&] {
        if (cur.empty()) return;
        phrase f;
        f.start = roundMs(cur.front().S);
        // A phrase lasts at least 0.6 s from its first word, so a very short word stays long
        // enough to be seen; the later pass may shorten this again.
        f.end = roundMs(std::max(cur.back().E, cur.front().S + 0.6));
        std::vector<std::string> texts;
        for (const auto& w : cur) {
            // Word times are taken from the rounded start of the phrase, so that adding them back
            // to f.start gives the timeline position.
            f.words.push_back({roundMs(w.S - f.start), roundMs(w.E - f.start), w.W});
            texts.push_back(w.W);
        }
        f.text = wrapLines(texts, width);
        out.push_back(std::move(f));
        cur.clear();
        count = 0;
    };
    for (const auto& w : words) {
        int n = int(runeCount(w.W));
        if (!cur.empty()) {
            const spokenWord& prev = cur.back();
            // A phrase ends at a pause over 0.7 s, when the word and its space would pass two
            // lines, after a sentence end once it is 60% of a line long, or when the word starts
            // over 6 s after the first. With width 40 the sentence rule needs 24 letters, so a
            // short "Sí." is joined to what follows.
            if (w.S > prev.E + 0.7 || count + 1 + n > 2 * width || (cierraFrase(prev.W) && count >= width * 6 / 10) ||
                w.S > cur.front().S + 6)
                close();
        }
        // Counts letters as join will lay them out, with one space before each word but the first.
        // A word that alone exceeds two lines still enters an empty phrase and stands by itself.
        count += (cur.empty() ? 0 : 1) + n;
        cur.push_back(w);
    }
    close();
    for (size_t i = 0; i < out.size(); i++) {
        phrase& f = out[i];
        // Leaves 0.02 s before the next phrase: one ending at 3.5 with the next at 3.4 is cut to
        // 3.38. The floor of 0.2 s after its own start keeps a crowded phrase from vanishing or
        // ending before it begins.
        if (i + 1 < out.size() && f.end > out[i + 1].start - 0.02)
            f.end = roundMs(std::max(f.start + 0.2, out[i + 1].start - 0.02));
        if (f.end > length) f.end = roundMs(length);
    }
    // Runs after the cut to length, which can leave almost nothing: a phrase starting at 9.9 in a
    // 10 s sequence would last 0.1 s and is dropped.
    std::erase_if(out, [](const phrase& f) { return f.end - f.start < 0.15; });
    return out;
}

Subtitler::Subtitler(Core& core) : core_(core) {}

Subtitler::~Subtitler() = default;

Result<void> Subtitler::Start(const std::string& project, std::string_view author, const SubInput& in) {
    if (WhisperBin().empty() || WhisperModel().empty()) return fail(std::string(kFaltaWhisper));
    if (!hooks.cargar) return fail("los subtítulos automáticos no están en esta versión");
    // Reads the project once here so that an unreadable one is refused to the caller directly,
    // before a job is recorded; run reads it again.
    TRY(hooks.cargar(project, ""));
    auto [ctx, cancel] = withCancel(Context::background());
    {
        std::lock_guard lock(mu_);
        auto it = jobs_.find(project);
        // The check and the recording of the new job share one lock, so two simultaneous calls
        // cannot both start. A finished job is simply replaced.
        if (it != jobs_.end() && it->second.status == "running") {
            cancel();
            return fail(std::string(kYaSubtitulando));
        }
        SubJob j;
        j.project = project;
        j.status = "running";
        j.stage = "Preparando el audio";
        j.started = Time::now();
        jobs_[project] = std::move(j);
        cancel_[project] = cancel;
    }
    // The task outlives this call, so it keeps its own copies of project, author and input; author
    // arrives as a view and is copied into a string.
    bool started = tareas_.Go(ctx, [this, project, author = std::string(author), in](const Context& ctx) {
        resultado r;
        Result<void> res = [&]() -> Result<void> {
            // An exception becomes an ordinary error, so the job still reaches a final state and
            // does not stay "running", which would block later ones.
            try {
                return run(ctx, project, author, in, r);
            } catch (const std::exception& e) {
                return fail(Sprintf("los subtítulos se detuvieron: %s", e.what()));
            }
        }();
        // Read before the task calls its own cancel function further down; after that call the
        // context would look cancelled for every job.
        bool cancelado = !ctx.err();
        update(project, [&](SubJob& j) {
            j.progress = 1;
            j.count = r.count;
            j.track = r.track;
            // Once the batch is stored the texts are there: a cancel that came
            // later changes nothing of that.
            if (r.guardado) {
                j.status = "done", j.stage = "Listo";
            } else if (cancelado) {
                j.status = "canceled", j.stage = "Cancelado";
            } else if (!res) {
                j.status = "error", j.error = res.error().text();
            } else {
                j.status = "done", j.stage = "Listo";
            }
        });
        CancelFunc cancel;
        {
            std::lock_guard lock(mu_);
            auto it = cancel_.find(project);
            if (it != cancel_.end()) cancel = std::move(it->second), cancel_.erase(it);
        }
        if (cancel) cancel();
    });
    if (!started) {
        // The job was already recorded as running, so it must be closed here. update locks mu_
        // itself and therefore comes before the lock below.
        update(project, [](SubJob& j) { j.status = "error", j.error = kCerrando; });
        std::lock_guard lock(mu_);
        cancel_.erase(project);
        cancel();
        return fail(kCerrando);
    }
    core_.Bump();
    return {};
}

void LimpiarRestosSubtitulos(const Core& core) {
    std::string tmp = core.WS.Hidden("tmp");
    // Only a folder that really lies in the work folder: a link may lead it elsewhere.
    if (!core.WS.Rel(tmp)) return;
    // Two passes: this one takes the folders left by dead runs, and the loop takes those without a
    // ".en-uso" file once they are over an hour old. The age matters because run creates its
    // folder before holding it, so a young unmarked one may belong to a run that is just starting.
    removeDeadFolders(tmp, "subs-");
    auto names = readDir(tmp);
    if (!names) return;
    for (const auto& e : *names) {
        if (!e.dir || e.link || !hasPrefix(e.name, "subs-")) continue;
        std::string dir = pathJoin(tmp, e.name);
        auto st = pathStamp(dir);
        if (st && !fileExists(pathJoin(dir, ".en-uso")) && Time::now().unix() - st->mtimeSec > 3600) removeTree(dir);
    }
}

void Subtitler::Cancel(const std::string& project) {
    CancelFunc cancel;
    {
        std::lock_guard lock(mu_);
        auto it = cancel_.find(project);
        // Copied, not moved, so the entry stays until the task ends and a repeated Cancel still
        // finds it. The call is made after the lock is released, and the job reads "running" until
        // its task records the end.
        if (it != cancel_.end()) cancel = it->second;
    }
    if (cancel) cancel();
}

std::vector<SubJob> Subtitler::List() const {
    std::vector<SubJob> out;
    {
        std::lock_guard lock(mu_);
        for (const auto& [id, j] : jobs_) out.push_back(j);
    }
    // Jobs with the same start time keep the map's order, by project.
    std::stable_sort(out.begin(), out.end(), [](const SubJob& a, const SubJob& b) { return b.started.before(a.started); });
    return out;
}

// Polls every 0.3 s, copying the state under the lock and sleeping without it so the task can go
// on reporting. A project with no job gives an empty SubJob, whose status is empty.
SubJob Subtitler::Wait(const Context& ctx, const std::string& project) {
    SubJob last;
    for (;;) {
        {
            std::lock_guard lock(mu_);
            auto it = jobs_.find(project);
            if (it == jobs_.end()) return last;
            last = it->second;
        }
        if (last.status != "running") return last;
        if (!ctx.sleep(0.3)) {
            Cancel(project);
            return last;
        }
    }
}

// fn runs while mu_ is held, so it must not call update, List, Cancel or anything else that takes
// the lock.
void Subtitler::update(const std::string& project, const std::function<void(SubJob&)>& fn) {
    {
        std::lock_guard lock(mu_);
        auto it = jobs_.find(project);
        if (it != jobs_.end()) fn(it->second);
    }
    core_.Bump();
}

Result<void> Subtitler::run(const Context& ctx, const std::string& project, std::string_view author,
                            const SubInput& in, resultado& out) {
    subProyecto p = TRY(hooks.cargar(project, ""));
    if (p.clips == 0) return fail("el proyecto no tiene clips");
    // What runs that died left (their mix is large) goes first.
    LimpiarRestosSubtitulos(core_);
    std::string tmp = pathJoin(core_.WS.Hidden("tmp"), "subs-" + randHex(4));
    TRY(mkdirAll(tmp, 0755));
    // Declared before the folder is held, so a failed hold also removes it. Locals are destroyed
    // in reverse order, so the hold is released first and the folder goes afterwards.
    struct borrar {
        std::string dir;
        ~borrar() { removeTree(dir); }
    } limpiar{tmp};
    FileLock enUso = TRY(holdFolder(tmp));

    std::string source = trimSpace(in.source);
    std::string f = foldName(source);
    // The second read replaces p whole, so the length, size and style used below come from it too.
    if (!source.empty() && f != "mezcla" && f != "todo") p = TRY(hooks.cargar(project, source));
    else p.mezcla = true;

    struct pieza {
        std::string wav;
        // Seconds to add to a time heard in the WAV to place it on the timeline.
        double offset = 0;
    };
    std::vector<pieza> piezas;
    auto progreso = [&](double x) { update(project, [&](SubJob& j) { j.progress = x; }); };
    if (p.mezcla) {
        std::string wav = pathJoin(tmp, "mezcla.wav");
        // The mix fills the first 15% of the progress, listening the next 80%, and the rest is for
        // building and storing the phrases.
        TRY(hooks.mezclar(ctx, project, wav, [&](double x) { progreso(0.15 * x); }));
        piezas.push_back({wav, 0});
    } else {
        if (p.tramos.empty()) return fail(Sprintf("la pista «%s» no tiene nada que suene", p.pista));
        for (size_t j = 0; j < p.tramos.size(); j++) {
            const auto& t = p.tramos[j];
            std::string name = Sprintf("voz%d.wav", j);
            auto cut = core_.ff().RunProgressEspera(
                ctx, tmp, nullptr, t.len,
                {"-y", "-ss", Sprintf("%.3f", t.in), "-t", Sprintf("%.3f", t.len), "-i", t.abs, "-vn", "-ac", "1",
                 "-ar", "16000", "-c:a", "pcm_s16le", name},
                0);
            if (!cut) return fail(Errorf("no pude leer el sonido de %s: %w", pathBase(t.src), cut.error()));
            // Each span is cut to its own WAV starting at 0, so its timeline start becomes the
            // offset: a word heard at 1.5 s in a span placed at 30 s lands at 31.5 s.
            piezas.push_back({pathJoin(tmp, name), t.start});
        }
    }

    std::string lang = foldName(in.lang);
    if (lang.empty()) lang = "es";
    std::vector<spokenWord> words;
    size_t n = piezas.size();
    for (size_t j = 0; j < n; j++) {
        // Pieces share the 80% equally whatever their length: with four, the second starts at 0.35
        // and ends at 0.55.
        double base = 0.15 + 0.8 * double(j) / double(n);
        update(project, [&](SubJob& job) {
            job.stage = "Escuchando la voz";
            job.progress = base;
        });
        auto heard = TRY(transcribe(ctx, piezas[j].wav, lang, [&](double x) { progreso(base + x * 0.8 / double(n)); }));
        for (auto w : heard) {
            // One odd word is left out or held within the sequence, so that
            // the rest still makes subtitles: one past the end, one without
            // a time or a letter, one longer than any line shows; one that
            // starts before 0 s starts at 0.
            if (!std::isfinite(w.S) || !std::isfinite(w.E) || trimSpace(w.W).empty() ||
                runeCount(w.W) > kPalabraMax)
                continue;
            w.S += piezas[j].offset;
            w.E += piezas[j].offset;
            if (w.S >= p.length || w.E <= 0) continue;
            w.S = std::max(0.0, w.S);
            w.E = std::max(w.E, w.S);
            words.push_back(std::move(w));
        }
    }
    if (words.empty()) return fail("no se oyó ninguna palabra; revisa que la pista elegida tenga voz");
    // Spans are heard one after another and need not follow the timeline order, while groupWords
    // relies on sorted starts.
    std::stable_sort(words.begin(), words.end(), [](const spokenWord& a, const spokenWord& b) { return a.S < b.S; });

    update(project, [&](SubJob& j) {
        j.stage = "Armando las frases";
        j.progress = 0.96;
    });
    subLayout lay = layoutFor(p.width, p.height);
    subEntrega e;
    e.phrases = groupWords(words, lay.width, p.length);
    e.track = trimSpace(in.track);
    if (e.track.empty()) e.track = "Subtítulos";
    e.size = lay.size;
    e.position = lay.position;
    e.highlight = in.highlight;
    // A style that no longer exists, or cannot be checked, is left empty rather than passed on.
    if (!p.estilo.empty() && hooks.estiloExiste && hooks.estiloExiste(p.estilo)) e.estilo = p.estilo;
    e.modo = p.modo;
    // Last point where a cancel leaves the project untouched; the next step changes its texts.
    if (auto c = ctx.err(); !c) return c;
    out.track = TRY(hooks.poner(ctx, project, author, e));
    out.count = int64_t(e.phrases.size());
    // Set only after the batch has succeeded, since the task reports "done" on this flag even if a
    // cancel arrived meanwhile.
    out.guardado = true;
    return {};
}

}  // namespace studio
