#include "project/history.h"

#include <algorithm>
#include <cctype>
#include <map>

#include "base/files.h"
#include "base/gofmt.h"
#include "base/json.h"
#include "core/jsonfile.h"
#include "base/utf8.h"
#include "base/filepath.h"
#include "base/strings.h"
#include "project/ops.h"
#include "project/projects.h"
#include "project/remembered.h"

namespace studio {

std::string opsLabel(const std::vector<Op>& ops, std::string_view author) {
    std::string label = "un cambio";
    if (ops.size() == 1) {
        std::string l = opLabel(ops[0].op);
        if (!l.empty()) label = l;
    } else if (ops.size() > 1) {
        label = Sprintf("%d cambios", ops.size());
    }
    return labelBy(label, author);
}

std::string labelBy(std::string_view label, std::string_view author) {
    std::string out(label);
    if (author == "Claude") out += " (Claude)";
    return out;
}

std::string Projects::histPath(const std::string& id) const {
    return dir() + "/historial/" + safeKey(id) + ".json";
}

projectHistory Projects::loadHist(const std::string& id) const {
    projectHistory h;
    // The studio's own file: a link planted in its place is not followed.
    auto text = readOwnFile(histPath(id));
    if (!text || !decodeJsonInto(*text, h)) return projectHistory{};
    return h;
}

Result<void> Projects::saveHist(const std::string& id, const projectHistory& h) const {
    return writeJSONAtomic(histPath(id), h);
}

namespace {

// The history file holds up to 40 whole projects, and every batch rewrites
// it. Decoding and re-encoding all of them would cost a batch many times
// what its own project costs, so the lists are handled as text: the file is
// checked to be valid JSON and cut into the text of each entry, entries are
// moved as they are, and only the entry that is taken or added is decoded or
// encoded. Kept entries are copied from the old file to the new one by the
// kernel, and where they lie is remembered while the file stays as written.
// The text written is byte for byte what the JSON writer would give.

// A validating JSON scanner over one text; each method consumes what it
// recognises and answers whether it was well formed.
class Scanner {
public:
    explicit Scanner(std::string_view s) : s_(s) {}

    size_t pos() const { return i_; }
    bool atEnd() {
        ws();
        return i_ == s_.size();
    }
    bool eat(char c) {
        ws();
        if (i_ < s_.size() && s_[i_] == c) {
            i_++;
            return true;
        }
        return false;
    }
    bool peek(char c) {
        ws();
        return i_ < s_.size() && s_[i_] == c;
    }
    bool literal(std::string_view w) {
        ws();
        if (s_.substr(i_, w.size()) != w) return false;
        i_ += w.size();
        return true;
    }
    // A string token; its raw text (quotes included) in *raw.
    bool string(std::string_view* raw = nullptr) {
        ws();
        size_t start = i_;
        if (i_ >= s_.size() || s_[i_] != '"') return false;
        i_++;
        const size_t n = s_.size();
        while (i_ < n) {
            unsigned char c = static_cast<unsigned char>(s_[i_]);
            // Plain letters, the bulk of every text, one after another.
            if (c >= 0x20 && c < 0x80 && c != '"' && c != '\\') {
                i_++;
                continue;
            }
            if (c == '"') {
                i_++;
                if (raw) *raw = s_.substr(start, i_ - start);
                return true;
            }
            if (c < 0x20) return false;
            if (c == '\\') {
                if (++i_ >= n) return false;
                char e = s_[i_];
                if (e == 'u') {
                    for (int k = 1; k <= 4; k++) {
                        if (i_ + k >= n || !std::isxdigit(static_cast<unsigned char>(s_[i_ + k]))) return false;
                    }
                    i_ += 5;
                } else if (std::string_view("\"\\/bfnrt").find(e) != std::string_view::npos) {
                    i_++;
                } else {
                    return false;
                }
            } else {
                auto d = decodeRune(s_, i_);
                if (d.rune == 0xFFFD && d.size == 1) return false;
                i_ += size_t(d.size);
            }
        }
        return false;
    }
    bool number() {
        ws();
        size_t start = i_;
        if (i_ < s_.size() && s_[i_] == '-') i_++;
        if (i_ < s_.size() && s_[i_] == '0') {
            i_++;
        } else if (!digits()) {
            return false;
        }
        if (i_ < s_.size() && s_[i_] == '.') {
            i_++;
            if (!digits()) return false;
        }
        if (i_ < s_.size() && (s_[i_] == 'e' || s_[i_] == 'E')) {
            i_++;
            if (i_ < s_.size() && (s_[i_] == '+' || s_[i_] == '-')) i_++;
            if (!digits()) return false;
        }
        return i_ > start;
    }
    bool value(int depth = 0) {
        if (depth >= kMaxJsonDepth) return false;  // as deep as any reader takes
        ws();
        if (i_ >= s_.size()) return false;
        switch (s_[i_]) {
            case '{':
                i_++;
                if (eat('}')) return true;
                do {
                    if (!string() || !eat(':') || !value(depth + 1)) return false;
                } while (eat(','));
                return eat('}');
            case '[':
                i_++;
                if (eat(']')) return true;
                do {
                    if (!value(depth + 1)) return false;
                } while (eat(','));
                return eat(']');
            case '"':
                return string();
            case 't':
                return literal("true");
            case 'f':
                return literal("false");
            case 'n':
                return literal("null");
            default:
                return number();
        }
    }

private:
    void ws() {
        while (i_ < s_.size() && (s_[i_] == ' ' || s_[i_] == '\n' || s_[i_] == '\r' || s_[i_] == '\t')) i_++;
    }
    bool digits() {
        size_t start = i_;
        while (i_ < s_.size() && s_[i_] >= '0' && s_[i_] <= '9') i_++;
        return i_ > start;
    }

    std::string_view s_;
    size_t i_ = 0;
};

// What the file writer puts between two entries of a list.
constexpr std::string_view kEntrySep = ",\n    ";

bool keyIs(std::string_view raw, std::string_view name) {
    return raw.size() == name.size() + 2 && asciiEqualFold(raw.substr(1, name.size()), name);
}

// One entry object, with its label: the text of its first "label" key, ""
// when that is not a text.
bool scanEntry(Scanner& sc, std::string_view text, std::string& label) {
    if (!sc.eat('{')) return false;
    if (sc.eat('}')) return true;
    bool seen = false;
    do {
        std::string_view key;
        if (!sc.string(&key) || !sc.eat(':')) return false;
        size_t start = sc.pos();
        if (!sc.value(2)) return false;
        if (!seen && keyIs(key, "label")) {
            seen = true;
            auto v = parseJson(text.substr(start, sc.pos() - start));
            if (v && v->is_string()) label = v->get<std::string>();
        }
    } while (sc.eat(','));
    return sc.eat('}');
}

// A list of entry objects (or null) into spans of the scanned text.
bool scanList(Scanner& sc, std::string_view text, std::vector<histSpan>& out) {
    out.clear();
    if (sc.literal("null")) return true;
    if (!sc.eat('[')) return false;
    if (sc.eat(']')) return true;
    do {
        if (!sc.peek('{')) return false;
        size_t start = sc.pos();
        if (!out.empty()) {
            histSpan& last = out.back();
            size_t end = size_t(last.offset + last.length);
            last.joined = start == end + kEntrySep.size() && text.substr(end, kEntrySep.size()) == kEntrySep;
        }
        std::string label;
        if (!scanEntry(sc, text, label)) return false;
        out.push_back(histSpan{int64_t(start), int64_t(sc.pos() - start), std::move(label), false});
    } while (sc.eat(','));
    return sc.eat(']');
}

// Both lists of a history text; false when it is not a valid history.
bool scanHistory(std::string_view text, histLayout& h) {
    Scanner sc(text);
    if (!sc.eat('{')) return false;
    if (!sc.eat('}')) {
        do {
            std::string_view key;
            if (!sc.string(&key) || !sc.eat(':')) return false;
            if (keyIs(key, "undo")) {
                if (!scanList(sc, text, h.undo)) return false;
            } else if (keyIs(key, "redo")) {
                if (!scanList(sc, text, h.redo)) return false;
            } else if (!sc.value(1)) {
                return false;
            }
        } while (sc.eat(','));
        if (!sc.eat('}')) return false;
    }
    return sc.atEnd();
}

// A value's indented text, its lines moved in by the entry's depth.
void appendIndented(std::string& out, std::string_view text) {
    constexpr std::string_view pad = "\n      ";
    size_t from = 0;
    for (size_t nl; (nl = text.find('\n', from)) != std::string_view::npos; from = nl + 1) {
        out.append(text.substr(from, nl - from));
        out += pad;
    }
    out.append(text.substr(from));
}

// One entry as the file writer lays it out inside a list (two levels deep).
std::string entryText(std::string_view label, std::string_view by, const Time& at, std::string_view projectText,
                      const std::vector<histFile>& files = {}) {
    size_t lines = size_t(std::count(projectText.begin(), projectText.end(), '\n'));
    std::string out;
    out.reserve(projectText.size() + lines * 6 + label.size() + by.size() + 128);
    out += "{\n      \"label\": ";
    appendJsonQuote(out, label);
    out += ",\n      \"by\": ";
    appendJsonQuote(out, by);
    out += ",\n      \"at\": ";
    appendJsonQuote(out, at.rfc3339Nano());
    out += ",\n      \"project\": ";
    appendIndented(out, projectText);
    if (!files.empty()) {
        out += ",\n      \"files\": ";
        // Texts of a few small files: a failure to encode them is none of a record of strings.
        appendIndented(out, encodeValue(files, true).value_or("[]"));
    }
    out += "\n    }";
    return out;
}

// The layer files of a step where they are now, and their texts now.
Result<std::vector<std::pair<std::string, histFile>>> layerFilesNow(const Projects& ps,
                                                                    const std::vector<histFile>& files) {
    std::vector<std::pair<std::string, histFile>> out;
    for (const histFile& f : files) {
        if (f.name.empty() || f.name != pathBase(f.name) || f.name == "." || f.name == "..")
            return fail("el historial de este proyecto está dañado");
        std::string dir = TRY(layerDir(ps, f.dir));
        std::string file = pathJoin(dir, f.name);
        out.emplace_back(file, histFile{f.dir, f.name, readOwnFile(file).value_or("")});
    }
    return out;
}

// One entry of a list being written: kept from the old file as it is, or new.
struct histPiece {
    const histSpan* kept = nullptr;
    std::string text, label;
};

std::vector<histPiece> keptPieces(const std::vector<histSpan>& spans, size_t from = 0) {
    std::vector<histPiece> out;
    out.reserve(spans.size() + 1);
    for (size_t i = from; i < spans.size(); i++) out.push_back(histPiece{&spans[i], {}, {}});
    return out;
}

// Writes the history file from its pieces and answers where they now lie.
Result<std::shared_ptr<histLayout>> writeHistory(const std::string& path, const histLayout& from,
                                                 const std::vector<histPiece>& undo,
                                                 const std::vector<histPiece>& redo) {
    TRY(mkdirAll(pathDir(path), 0755));
    auto out = TRY(AtomicFile::create(path, 0644));
    auto next = std::make_shared<histLayout>();
    auto list = [&](const std::vector<histPiece>& pieces, std::vector<histSpan>& spans) -> Result<void> {
        if (pieces.empty()) return out.write("null");
        TRY(out.write("["));
        for (size_t i = 0; i < pieces.size();) {
            TRY(out.write(i == 0 ? std::string_view("\n    ") : kEntrySep));
            if (const histSpan* k = pieces[i].kept) {
                // Entries that lie one after another in the old file, as the
                // writer lays them out, go over in one copy.
                size_t j = i + 1;
                while (j < pieces.size() && pieces[j].kept && pieces[j - 1].kept->joined &&
                       pieces[j].kept == pieces[j - 1].kept + 1)
                    j++;
                const histSpan* last = pieces[j - 1].kept;
                int64_t base = out.size();
                TRY(out.copy(from.file, k->offset, last->offset + last->length - k->offset));
                for (size_t m = i; m < j; m++) {
                    const histSpan* e = pieces[m].kept;
                    spans.push_back(histSpan{base + e->offset - k->offset, e->length, e->label, m + 1 < j});
                }
                i = j;
            } else {
                int64_t at = out.size();
                TRY(out.write(pieces[i].text));
                spans.push_back(histSpan{at, out.size() - at, pieces[i].label, false});
                i++;
            }
            if (i < pieces.size() && !spans.empty()) spans.back().joined = true;
        }
        return out.write("\n  ]");
    };
    TRY(out.write("{\n  \"undo\": "));
    TRY(list(undo, next->undo));
    TRY(out.write(",\n  \"redo\": "));
    TRY(list(redo, next->redo));
    TRY(out.write("\n}"));
    next->file = TRY(out.commit());
    next->stamp = TRY(next->file.stamp());
    return next;
}

}  // namespace

std::shared_ptr<const histLayout> Projects::historyNow(const std::string& id) const {
    const std::string file = histPath(id);
    if (auto known = mem_->history.get(file, pathStamp(file))) return known;
    auto fresh = std::make_shared<histLayout>();
    // A missing, unreadable or broken file is an empty history.
    // The studio's own file: a link planted in its place is not followed.
    if (auto f = OpenFile::openOwn(file)) {
        auto stamp = f->stamp();
        auto text = f->readAll(file);
        if (stamp && text && scanHistory(*text, *fresh)) {
            fresh->stamp = *stamp;
            fresh->file = std::move(*f);
        } else {
            fresh->undo.clear();
            fresh->redo.clear();
        }
    }
    if (fresh->file.isOpen()) {
        mem_->history.put(file, fresh);
    } else {
        mem_->history.forget(file);
    }
    return fresh;
}

void Projects::rememberHistory(const std::string& id, Result<std::shared_ptr<histLayout>> written) {
    if (written) {
        mem_->history.put(histPath(id), std::move(*written));
    } else {
        mem_->history.forget(histPath(id));
    }
}

void Projects::pushHistory(const SpanLock& held, const std::string& id, std::string_view label,
                           std::string_view author, std::string_view snapshot, const std::vector<histFile>& files) {
    if (snapshot.empty() || !holds(held, id)) return;
    auto from = historyNow(id);
    size_t n = from->undo.size();
    auto undo = keptPieces(from->undo, n >= kHistoryMax ? n - (kHistoryMax - 1) : 0);
    undo.push_back(
        histPiece{nullptr, entryText(label, author, Time::now().utc(), snapshot, files), std::string(label)});
    // The batch is saved already and stays saved; a lost step is only a lost undo.
    rememberHistory(id, writeHistory(histPath(id), *from, undo, {}));
}

HistoryInfo Projects::History(const std::string& id) const {
    auto h = historyNow(id);
    HistoryInfo info;
    info.undo = int64_t(h->undo.size());
    info.redo = int64_t(h->redo.size());
    if (!h->undo.empty()) info.undoLabel = h->undo.back().label;
    if (!h->redo.empty()) info.redoLabel = h->redo.back().label;
    return info;
}

Result<Travel> Projects::travel(const std::string& id, std::string_view author, bool undo) {
    // A project that is not there gets no lock file.
    if (!fileExists(path(id))) return fail(Errorf("proyecto no encontrado: %s", id));
    auto held = TRY(LockProject(id));
    auto stored = TRY(loadStored(id));
    const Project& cur = stored->project;
    const std::string path = histPath(id);
    auto from = historyNow(id);
    const auto& source = undo ? from->undo : from->redo;
    if (source.empty()) return fail(undo ? "no hay nada que deshacer" : "no hay nada que rehacer");
    const histSpan& taken = source.back();
    std::string takenText = TRY(from->file.readAt(taken.offset, taken.length, path));
    auto undoList = keptPieces(from->undo);
    auto redoList = keptPieces(from->redo);
    (undo ? undoList : redoList).pop_back();

    histEntry entry;
    Project restored;
    bool ok = bool(decodeJsonInto(takenText, entry)) && bool(fromJson(entry.project.value, restored)) &&
              restored.id == cur.id;
    if (!ok) {
        rememberHistory(id, writeHistory(path, *from, undoList, redoList));
        return fail("el historial de este proyecto está dañado");
    }
    takenText = std::string();
    entry.project = RawJson{};
    // The layer files the step changed: their texts now go with the step
    // that travels back.
    auto files = layerFilesNow(*this, entry.files);
    if (!files) {
        rememberHistory(id, writeHistory(path, *from, undoList, redoList));
        return fail(files.error());
    }
    std::vector<histFile> filesNow;
    for (const auto& f : *files) filesNow.push_back(f.second);
    // The current state, as its file holds it when this process wrote it.
    std::string encoded;
    if (stored->text.empty()) encoded = TRY(encodeValue(cur, true));
    std::string_view current = stored->text.empty() ? std::string_view(encoded) : std::string_view(stored->text);
    histPiece added{nullptr, entryText(entry.label, entry.by, Time::now().utc(), current, filesNow), entry.label};

    // Exports made since the step survive, and no id is handed out twice.
    restored.versions = cur.versions;
    restored.seq = std::max(restored.seq, cur.seq);
    restored.rev = cur.rev;
    restored.clampNumbers();
    restored.normalize();
    for (size_t i = 0; i < files->size(); i++) TRY(writeFileAtomic((*files)[i].first, entry.files[i].text));
    TRY(save(held, restored, author));
    (undo ? redoList : undoList).push_back(std::move(added));
    rememberHistory(id, writeHistory(path, *from, undoList, redoList));
    return Travel{std::move(restored), entry.label};
}

}  // namespace studio
