// The edit engine's own cost: one-operation batches on projects of 100, 1,000
// and 5,000 items with a full history (40 steps, as after a while of
// editing), next to three floors of the same work:
//   project  the project file alone: read, parse, encode, write (fsync, rename);
//   formats  the least the two stored formats allow: the project floor, plus
//            reading the history, finding the kept entries by text search and
//            writing them and the new entry (fsync, rename);
//   layout   the same with the history's layout known: the kept entries
//            copied by the kernel without being read.
// Then the ops route end to end over loopback HTTP, undo and redo, two
// programs taking turns (each batch reading the other's files afresh), the
// batch's peak memory beside the history file's size, and the resident
// memory of the process after the editing. Times are medians of the rounds.
#include <fcntl.h>
#include <malloc.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <new>
#include <string>
#include <vector>

#include "app/app.h"
#include "base/files.h"
#include "base/gofmt.h"
#include "base/json.h"
#include "base/timeutil.h"
#include "project/projects.h"
#include "support/http_test.h"
#include "support/tempapp.h"

using namespace studio;

// Heap in use and its peak, counted for every allocation of the process.
namespace {
std::atomic<int64_t> heapNow{0}, heapPeak{0};
void counted(void* p) {
    if (!p) return;
    int64_t now = heapNow.fetch_add(int64_t(malloc_usable_size(p))) + int64_t(malloc_usable_size(p));
    int64_t peak = heapPeak.load();
    while (now > peak && !heapPeak.compare_exchange_weak(peak, now)) {
    }
}
}  // namespace

void* operator new(size_t n) {
    void* p = std::malloc(n ? n : 1);
    if (!p) throw std::bad_alloc();
    counted(p);
    return p;
}
void* operator new[](size_t n) {
    return operator new(n);
}
void operator delete(void* p) noexcept {
    if (!p) return;
    heapNow.fetch_sub(int64_t(malloc_usable_size(p)));
    std::free(p);
}
void operator delete[](void* p) noexcept {
    operator delete(p);
}
void operator delete(void* p, size_t) noexcept {
    operator delete(p);
}
void operator delete[](void* p, size_t) noexcept {
    operator delete(p);
}

namespace {

// A project with n items spread over texts, audio, zone effects and markers.
Project fill(Project p, int n) {
    for (int i = 0; i < n; i++) {
        double t = i * 0.5;
        switch (i % 4) {
            case 0: {
                TextItem x;
                x.id = p.nextID("t");
                x.text = Sprintf("Texto número %d con algo de contenido", i);
                x.start = t, x.end = t + 2;
                x.position = "bottom", x.size = 64, x.color = "#ffffff", x.box = true;
                p.texts.push_back(x);
                break;
            }
            case 1: {
                AudioItem a;
                a.id = p.nextID("a");
                a.src = "Audios/musica.mp3";
                a.start = t, a.in = 0, a.out = 12.5, a.volume = 0.6, a.fadeIn = 0.5;
                p.audio.push_back(a);
                break;
            }
            case 2: {
                Effect e;
                e.id = p.nextID("e");
                e.type = "blur";
                e.start = t, e.end = t + 1;
                e.rect = Rect{0.1, 0.2, 0.3, 0.25};
                e.color = "#000000";
                p.effects.push_back(e);
                break;
            }
            default: {
                Marker m;
                m.id = p.nextID("m");
                m.t = t;
                m.label = Sprintf("marca %d", i);
                p.markers.push_back(m);
            }
        }
    }
    return p;
}

Op setVolume(int i) {
    Op o;
    o.op = "set_track";
    o.id = "A2";
    o.volume = (i % 2) ? 0.5 : 0.8;
    return o;
}

long rssKiB() {
    std::ifstream f("/proc/self/status");
    std::string line;
    while (std::getline(f, line)) {
        if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
    }
    return -1;
}

[[noreturn]] void die(const std::string& what) {
    std::fprintf(stderr, "%s\n", what.c_str());
    std::exit(1);
}

void check(const Result<void>& r) {
    if (!r) die(r.error().text());
}

void writeAll(int fd, std::string_view s) {
    while (!s.empty()) {
        ssize_t n = ::write(fd, s.data(), s.size());
        if (n <= 0) die("write");
        s.remove_prefix(size_t(n));
    }
}

void syncAndRename(int fd, const std::string& tmp, const std::string& path) {
    if (::fsync(fd) != 0 || ::close(fd) != 0 || ::rename(tmp.c_str(), path.c_str()) != 0) die("sync " + path);
}

// The project floor: the file read, parsed, encoded and written back. Answers the text written.
std::string projectFloor(const std::string& path) {
    auto text = readFile(path);
    if (!text) die(text.error().text());
    auto doc = parseJson(*text);
    if (!doc) die(doc.error().text());
    auto out = encodeJsonFile(*doc);
    if (!out) die(out.error().text());
    check(writeFileAtomic(path, *out));
    return std::move(*out);
}

// A new entry as the history lays it out inside its list.
std::string newEntry(const std::string& project) {
    std::string out = "{\n      \"label\": \"cambiar una pista\",\n      \"by\": \"tú\",\n      \"at\": \"" +
                      Time::now().utc().rfc3339Nano() + "\",\n      \"project\": ";
    out.reserve(out.size() + project.size() + size_t(std::count(project.begin(), project.end(), '\n')) * 6 + 8);
    size_t from = 0;
    for (size_t nl; (nl = project.find('\n', from)) != std::string::npos; from = nl + 1) {
        out.append(project, from, nl - from);
        out += "\n      ";
    }
    out.append(project, from, std::string::npos);
    out += "\n    }";
    return out;
}

constexpr std::string_view kHead = "{\n  \"undo\": [\n    ";
constexpr std::string_view kTail = "\n  ],\n  \"redo\": null\n}";
constexpr std::string_view kBetween = ",\n    ";

// Where each entry of a history's undo list lies in its file.
using entrySpans = std::vector<std::pair<size_t, size_t>>;

// The entries found by text search: each sits at one depth, so it ends with
// a brace at four spaces followed by a comma or the list's end.
entrySpans findEntries(const std::string& t) {
    entrySpans out;
    size_t start = t.find("[\n    {");
    if (start == std::string::npos) die("history without entries");
    start += 6;
    for (size_t at = start; (at = t.find("\n    }", at)) != std::string::npos; at += 6) {
        char next = at + 6 < t.size() ? t[at + 6] : 0;
        if (next != ',' && next != '\n') continue;
        out.emplace_back(start, at + 6 - start);
        if (next == '\n') break;
        start = at + 6 + kBetween.size();
    }
    return out;
}

// Writes the history from its kept entries (copied from in, or taken from
// text) and the new one; answers where the entries now lie.
entrySpans writeHistory(const std::string& hist, const entrySpans& was, int in, const std::string* text,
                        const std::string& project) {
    size_t from = was[was.size() - (kHistoryMax - 1)].first;
    size_t to = was.back().first + was.back().second;
    std::string tmp = hist + ".floor.tmp";
    int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) die("open " + tmp);
    writeAll(fd, kHead);
    if (text) {
        writeAll(fd, std::string_view(*text).substr(from, to - from));
    } else {
        off_t off = off_t(from);
        for (size_t left = to - from; left > 0;) {
            ssize_t n = ::copy_file_range(in, &off, fd, nullptr, left, 0);
            if (n <= 0) die("copy_file_range");
            left -= size_t(n);
        }
    }
    writeAll(fd, kBetween);
    std::string entry = newEntry(project);
    writeAll(fd, entry);
    writeAll(fd, kTail);
    syncAndRename(fd, tmp, hist);
    entrySpans now;
    for (size_t i = was.size() - (kHistoryMax - 1); i < was.size(); i++)
        now.emplace_back(was[i].first - from + kHead.size(), was[i].second);
    now.emplace_back(kHead.size() + (to - from) + kBetween.size(), entry.size());
    return now;
}

// The formats floor: the whole history read and searched.
void formatsFloor(const std::string& hist, const std::string& project) {
    auto text = readFile(hist);
    if (!text) die(text.error().text());
    writeHistory(hist, findEntries(*text), -1, &*text, project);
}

// The layout floor: the kept entries copied from where they are known to lie.
entrySpans layoutFloor(const std::string& hist, const entrySpans& known, const std::string& project) {
    int in = ::open(hist.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) die("open " + hist);
    entrySpans now = writeHistory(hist, known, in, nullptr, project);
    ::close(in);
    return now;
}

// The median of the rounds' times, in milliseconds: the machine is shared,
// and a round that waited on another program says nothing of this one.
struct rounds {
    std::vector<double> times;
    double started = 0;
    void start() { started = monotonicSeconds(); }
    void stop() { times.push_back((monotonicSeconds() - started) * 1000); }
    double median() {
        std::sort(times.begin(), times.end());
        return times.empty() ? 0 : times[times.size() / 2];
    }
};

}  // namespace

int main(int argc, char** argv) {
    // Sizes to measure may be given as arguments (default 100 1000 5000).
    std::vector<int> sizes;
    for (int i = 1; i < argc; i++) sizes.push_back(std::atoi(argv[i]));
    if (sizes.empty()) sizes = {100, 1000, 5000};
    studio::testing::TempApp app("gui");
    testsupport::LiveServer srv(app.app.get());
    Projects& store = *app->Projects;
    auto second = NewApp("cli");
    if (!second) die(second.error().text());
    std::unique_ptr<App> cli = std::move(*second);
    Context ctx = Context::background();
    std::printf("%-6s %10s %10s %9s | %9s %9s %9s | %6s %6s %6s | %9s %6s | %9s %6s | %9s %6s | %9s %9s %6s %10s\n",
                "items", "project B", "history B", "batch ms", "project", "formats", "layout", "xproj", "xform", "xlay",
                "route ms", "xbatch", "undo ms", "xbatch", "turns ms", "xform", "peak MiB", "hist MiB", "xhist",
                "turn xhist");
    long rssAfter5000 = -1;
    for (int n : sizes) {
        auto made = store.Create(ctx, Sprintf("Banco %d", n), {}, "tú");
        if (!made) die(made.error().text());
        const std::string id = made->id;
        {
            auto held = store.LockProject(id);
            Project p = fill(*made, n);
            if (!held || !store.save(*held, p, "tú")) die("save");
        }
        for (int i = 0; i < int(kHistoryMax); i++) {
            if (!store.ApplyOps(ctx, id, {setVolume(i)}, 0, "tú")) die("batch");
        }
        int n_rounds = n >= 5000 ? 9 : n >= 1000 ? 21 : 41;
        const std::string path = store.path(id), hist = store.histPath(id);

        // Batches, with the heap's peak above what it held before.
        int64_t peak = 0;
        struct rounds batches;
        for (int i = 0; i < n_rounds; i++) {
            int64_t base = heapNow.load();
            heapPeak.store(base);
            batches.start();
            auto r = store.ApplyOps(ctx, id, {setVolume(i)}, 0, "tú");
            batches.stop();
            if (!r) die(r.error().text());
            peak = std::max(peak, heapPeak.load() - base);
        }
        double batch = batches.median();
        if (n >= 5000) rssAfter5000 = rssKiB();
        size_t projectBytes = readFile(path)->size(), histBytes = readFile(hist)->size();

        // The ops route, end to end.
        std::string target = "/api/projects/" + id + "/ops";
        struct rounds routes;
        for (int i = 0; i < n_rounds; i++) {
            std::string body = Sprintf(R"({"ops":[{"op":"set_track","id":"A2","volume":%v}]})", (i % 2) ? 0.5 : 0.8);
            routes.start();
            auto a = testsupport::call(srv.port(), {"POST", target, {{"X-Token", srv.token()}}, body, ""});
            routes.stop();
            if (a.status != 200) die(a.body);
        }
        double route = routes.median();

        // Undo and redo in turn.
        struct rounds travels;
        for (int i = 0; i < n_rounds; i++) {
            travels.start();
            auto r = store.travel(id, "tú", i % 2 == 0);
            travels.stop();
            if (!r) die(r.error().text());
        }
        double travel = travels.median();

        // The two programs taking turns: each batch finds the files changed
        // by the other and reads them afresh.
        struct rounds turns;
        int64_t peakTurn = 0;
        for (int i = 0; i < n_rounds; i++) {
            Projects& who = i % 2 ? *cli->Projects : store;
            int64_t base = heapNow.load();
            heapPeak.store(base);
            turns.start();
            auto r = who.ApplyOps(ctx, id, {setVolume(i)}, 0, i % 2 ? "Claude" : "tú");
            turns.stop();
            if (!r) die(r.error().text());
            peakTurn = std::max(peakTurn, heapPeak.load() - base);
        }
        double turn = turns.median();
        if (!store.ApplyOps(ctx, id, {setVolume(0)}, 0, "tú")) die("batch");  // a full undo list again

        // The floors, on copies of the two files.
        std::string fp = path + ".floor", fh = hist + ".floor";
        check(writeFileAtomic(fp, *readFile(path)));
        check(writeFileAtomic(fh, *readFile(hist)));
        struct rounds projects, formats, layouts;
        entrySpans known = findEntries(*readFile(fh));
        for (int i = 0; i < n_rounds; i++) {
            projects.start();
            projectFloor(fp);
            projects.stop();
            formats.start();
            formatsFloor(fh, projectFloor(fp));
            formats.stop();
            known = findEntries(*readFile(fh));
            layouts.start();
            known = layoutFloor(fh, known, projectFloor(fp));
            layouts.stop();
        }
        double floorProject = projects.median(), floorFormats = formats.median(), floorLayout = layouts.median();
        ::unlink(fp.c_str());
        ::unlink(fh.c_str());

        double mib = 1024.0 * 1024.0;
        std::printf(
            "%-6d %10zu %10zu %9.2f | %9.2f %9.2f %9.2f | %6.2f %6.2f %6.2f | %9.2f %6.2f | %9.2f %6.2f | %9.2f %6.2f "
            "| "
            "%9.2f %9.2f %6.2f %10.2f\n",
            n, projectBytes, histBytes, batch, floorProject, floorFormats, floorLayout, batch / floorProject,
            batch / floorFormats, batch / floorLayout, route, route / batch, travel, travel / batch, turn,
            turn / floorFormats, double(peak) / mib, double(histBytes) / mib, double(peak) / double(histBytes),
            double(peakTurn) / double(histBytes));
    }
    if (rssAfter5000 >= 0)
        std::printf("resident memory after editing the 5,000-item project: %.1f MiB\n", double(rssAfter5000) / 1024);
    return 0;
}
