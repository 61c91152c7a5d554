#include "project/history.h"

#include <algorithm>
#include <cctype>
#include <map>

#include "base/files.h"
#include "base/gofmt.h"
#include "base/json.h"
#include "core/jsonfile.h"
#include "base/utf8.h"
#include "base/strings.h"
#include "project/ops.h"
#include "project/projects.h"

namespace studio {

std::string opLabel(std::string_view name) {
    static const std::map<std::string, std::string, std::less<>> labels = {
        {"add_clip", "agregar un clip"},
        {"insert_clip_at", "insertar un clip"},
        {"remove_clip", "quitar un clip"},
        {"move_clip", "mover un clip"},
        {"trim_clip", "recortar un clip"},
        {"split", "dividir"},
        {"cut_range", "quitar un tramo"},
        {"replace_range", "reemplazar un tramo"},
        {"set_clip", "cambiar un clip"},
        {"add_text", "agregar un texto"},
        {"set_text", "cambiar un texto"},
        {"remove_text", "quitar un texto"},
        {"add_audio", "agregar audio"},
        {"set_audio", "cambiar un audio"},
        {"remove_audio", "quitar un audio"},
        {"add_marker", "agregar un marcador"},
        {"remove_marker", "quitar un marcador"},
        {"add_effect", "agregar una zona oculta"},
        {"set_effect", "cambiar una zona oculta"},
        {"remove_effect", "quitar una zona oculta"},
        {"add_layer", "agregar una animación"},
        {"set_layer", "cambiar una animación"},
        {"remove_layer", "quitar una animación"},
        {"set_project", "cambiar el proyecto"},
        {"add_track", "agregar una pista"},
        {"set_track", "cambiar una pista"},
        {"remove_track", "quitar una pista"},
        {"add_overlay", "agregar un video encima"},
        {"set_overlay", "cambiar un video encima"},
        {"remove_overlay", "quitar un video encima"},
        {"freeze_frame", "congelar un cuadro"},
        {"set_transition", "cambiar una transición"},
        {"set_marker", "cambiar un marcador"},
    };
    auto it = labels.find(name);
    return it == labels.end() ? "" : it->second;
}

std::string opsLabel(const std::vector<Op>& ops, std::string_view author) {
    std::string label = "un cambio";
    if (ops.size() == 1) {
        std::string l = opLabel(ops[0].op);
        if (!l.empty()) label = l;
    } else if (ops.size() > 1) {
        label = Sprintf("%d cambios", ops.size());
    }
    if (author == "Claude") label += " (Claude)";
    return label;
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
// encoded. The text written is byte for byte what the JSON writer would give.
struct RawHistory {
    std::string text;
    std::vector<std::string_view> undo, redo;  // the text of each entry object
};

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
        while (i_ < s_.size()) {
            unsigned char c = static_cast<unsigned char>(s_[i_]);
            if (c == '"') {
                i_++;
                if (raw) *raw = s_.substr(start, i_ - start);
                return true;
            }
            if (c < 0x20) return false;
            if (c == '\\') {
                if (++i_ >= s_.size()) return false;
                char e = s_[i_];
                if (e == 'u') {
                    for (int k = 1; k <= 4; k++) {
                        if (i_ + k >= s_.size() || !std::isxdigit(static_cast<unsigned char>(s_[i_ + k]))) return false;
                    }
                    i_ += 5;
                } else if (std::string_view("\"\\/bfnrt").find(e) != std::string_view::npos) {
                    i_++;
                } else {
                    return false;
                }
            } else if (c < 0x80) {
                i_++;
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
        if (depth > 512) return false;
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

bool keyIs(std::string_view raw, std::string_view name) {
    return raw.size() == name.size() + 2 && asciiEqualFold(raw.substr(1, name.size()), name);
}

// A list of entry objects (or null) into spans of the scanned text.
bool scanList(Scanner& sc, std::string_view text, std::vector<std::string_view>& out) {
    out.clear();
    if (sc.literal("null")) return true;
    if (!sc.eat('[')) return false;
    if (sc.eat(']')) return true;
    do {
        if (!sc.peek('{')) return false;
        size_t start = sc.pos();
        if (!sc.value(1)) return false;
        out.push_back(text.substr(start, sc.pos() - start));
    } while (sc.eat(','));
    return sc.eat(']');
}

// Both lists of a history text; false when it is not a valid history.
bool scanHistory(RawHistory& h) {
    std::string_view text = h.text;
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

// The history file as text; a missing or unreadable file is an empty history.
RawHistory readRawHistory(const std::string& path) {
    RawHistory h;
    auto text = readOwnFile(path);
    if (!text) return h;
    h.text = std::move(*text);
    if (!scanHistory(h)) return RawHistory{};
    return h;
}

std::string indentLines(std::string_view text, size_t spaces) {
    std::string out;
    out.reserve(text.size() + text.size() / 16);
    std::string pad = "\n" + std::string(spaces, ' ');
    size_t from = 0;
    for (size_t nl; (nl = text.find('\n', from)) != std::string_view::npos; from = nl + 1) {
        out.append(text.substr(from, nl - from));
        out += pad;
    }
    out.append(text.substr(from));
    return out;
}

// One entry as the file writer lays it out at the top level.
std::string entryText(std::string_view label, std::string_view by, const Time& at, std::string_view projectText) {
    std::string out = "{\n  \"label\": " + jsonQuote(label) + ",\n  \"by\": " + jsonQuote(by) +
                      ",\n  \"at\": " + jsonQuote(at.rfc3339Nano()) + ",\n  \"project\": ";
    out += indentLines(projectText, 2);
    out += "\n}";
    return out;
}

void appendList(std::string& out, const std::vector<std::string_view>& entries, const std::string* extra) {
    if (entries.empty() && !extra) {
        out += "null";
        return;
    }
    out += "[";
    bool first = true;
    auto one = [&](std::string_view e) {
        out += first ? "\n    " : ",\n    ";
        first = false;
        out += e;  // already laid out at this depth
    };
    for (auto e : entries) one(e);
    if (extra) one(indentLines(*extra, 4));
    out += "\n  ]";
}

// The file text of both lists; extraUndo or extraRedo (top-level entry text)
// is appended to its list.
std::string historyText(const std::vector<std::string_view>& undo, const std::string* extraUndo,
                        const std::vector<std::string_view>& redo, const std::string* extraRedo) {
    size_t size = 64;
    for (auto e : undo) size += e.size() + 6;
    for (auto e : redo) size += e.size() + 6;
    if (extraUndo) size += extraUndo->size() * 9 / 8;
    if (extraRedo) size += extraRedo->size() * 9 / 8;
    std::string out;
    out.reserve(size);
    out += "{\n  \"undo\": ";
    appendList(out, undo, extraUndo);
    out += ",\n  \"redo\": ";
    appendList(out, redo, extraRedo);
    out += "\n}";
    return out;
}

Result<void> writeHistory(const std::string& path, const std::string& text) {
    TRY(mkdirAll(path.substr(0, path.rfind('/')), 0755));
    return writeFileAtomic(path, text);
}

// The label of an entry's text ("" when it has none or it is not a text).
std::string entryLabel(std::string_view entry) {
    Scanner sc(entry);
    if (!sc.eat('{') || sc.eat('}')) return "";
    do {
        std::string_view key;
        if (!sc.string(&key) || !sc.eat(':')) return "";
        size_t start = sc.pos();
        if (!sc.value(1)) return "";
        if (keyIs(key, "label")) {
            auto v = parseJson(entry.substr(start, sc.pos() - start));
            return v && v->is_string() ? v->get<std::string>() : "";
        }
    } while (sc.eat(','));
    return "";
}

}  // namespace

void Projects::pushHistory(const SpanLock& held, const std::string& id, std::string_view label,
                           std::string_view author, std::string_view snapshot) {
    if (snapshot.empty() || !holds(held, id)) return;
    RawHistory h = readRawHistory(histPath(id));
    std::vector<std::string_view> keep = h.undo;
    if (keep.size() >= kHistoryMax) keep.erase(keep.begin(), keep.end() - long(kHistoryMax - 1));
    std::string added = entryText(label, author, Time::now().utc(), snapshot);
    // The batch is saved already and stays saved; a lost step is only a lost undo.
    (void)writeHistory(histPath(id), historyText(keep, &added, {}, nullptr));
}

HistoryInfo Projects::History(const std::string& id) const {
    RawHistory h = readRawHistory(histPath(id));
    HistoryInfo info;
    info.undo = int64_t(h.undo.size());
    info.redo = int64_t(h.redo.size());
    if (!h.undo.empty()) info.undoLabel = entryLabel(h.undo.back());
    if (!h.redo.empty()) info.redoLabel = entryLabel(h.redo.back());
    return info;
}

Result<Travel> Projects::travel(const std::string& id, std::string_view author, bool undo) {
    // A project that is not there gets no lock file.
    if (!fileExists(path(id))) return fail(Errorf("proyecto no encontrado: %s", id));
    auto held = TRY(lockProject(id));
    Project cur = TRY(Load(id));
    const std::string path = histPath(id);
    RawHistory h = readRawHistory(path);
    auto& source = undo ? h.undo : h.redo;
    if (source.empty()) return fail(undo ? "no hay nada que deshacer" : "no hay nada que rehacer");
    std::string_view taken = source.back();
    source.pop_back();

    histEntry entry;
    Project restored;
    bool ok =
        bool(decodeJsonInto(taken, entry)) && bool(fromJson(entry.project.value, restored)) && restored.id == cur.id;
    if (!ok) {
        (void)writeHistory(path, historyText(h.undo, nullptr, h.redo, nullptr));
        return fail("el historial de este proyecto está dañado");
    }
    std::string current = TRY(encodeJsonFile(toJson(cur)));
    std::string added = entryText(entry.label, entry.by, Time::now().utc(), current);

    // Exports made since the step survive, and no id is handed out twice.
    restored.versions = cur.versions;
    restored.seq = std::max(restored.seq, cur.seq);
    restored.rev = cur.rev;
    restored.clampNumbers();
    restored.normalize();
    TRY(save(held, restored, author));
    std::string text =
        undo ? historyText(h.undo, nullptr, h.redo, &added) : historyText(h.undo, &added, h.redo, nullptr);
    (void)writeHistory(path, text);
    return Travel{std::move(restored), entry.label};
}

}  // namespace studio
