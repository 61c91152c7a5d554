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

struct histEntry {
    std::string label, by;
    Time at;
    RawJson project;  // the whole document, keys in their stored order
    static constexpr auto jsonFields() {
        return std::tuple{field("label", &histEntry::label), field("by", &histEntry::by), field("at", &histEntry::at),
                          field("project", &histEntry::project)};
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

}  // namespace studio
