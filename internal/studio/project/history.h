#pragma once
// Undo and redo: every batch leaves the whole project as it was before it,
// with a short label. One history file per project, shared by the desktop
// program and the console tool (methods of Projects in project/projects.h).
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "base/json.h"
#include "base/timeutil.h"

namespace studio {

struct Op;

// Undo steps kept after each batch.
inline constexpr size_t kHistoryMax = 40;

// A file of a layer folder as it stood before a step (a component's texts
// live in its folder, not in the project): the folder as the project names
// the layer's, the file's name in it, and its text.
struct histFile {
    std::string dir, name, text;
    static constexpr auto jsonFields() {
        return std::tuple{field("dir", &histFile::dir), field("name", &histFile::name), field("text", &histFile::text)};
    }
    bool operator==(const histFile&) const = default;
};

struct histEntry {
    std::string label, by;
    Time at;
    RawJson project;  // the whole document, keys in their stored order
    std::vector<histFile> files;  // layer files the step changed, as they were
    static constexpr auto jsonFields() {
        return std::tuple{field("label", &histEntry::label), field("by", &histEntry::by), field("at", &histEntry::at),
                          field("project", &histEntry::project), field("files", &histEntry::files, kOmitEmpty)};
    }
};

struct projectHistory {
    std::vector<histEntry> undo, redo;  // oldest first
    static constexpr auto jsonFields() {
        return std::tuple{field("undo", &projectHistory::undo, kNullEmpty),
                          field("redo", &projectHistory::redo, kNullEmpty)};
    }
};

// The summary the window shows.
struct HistoryInfo {
    int64_t undo = 0, redo = 0;
    std::string undoLabel, redoLabel;
    static constexpr auto jsonFields() {
        return std::tuple{field("undo", &HistoryInfo::undo), field("redo", &HistoryInfo::redo),
                          field("undoLabel", &HistoryInfo::undoLabel, kOmitEmpty),
                          field("redoLabel", &HistoryInfo::redoLabel, kOmitEmpty)};
    }
};

// What a batch did and, for "Claude", who did it.
std::string opsLabel(const std::vector<Op>& ops, std::string_view author);
// A step's label with who did it, for "Claude".
std::string labelBy(std::string_view label, std::string_view author);

}  // namespace studio
