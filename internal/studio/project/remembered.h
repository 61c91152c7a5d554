#pragma once
// What the project store remembers of the files it last read or wrote, each
// under the file's stamp (device, inode, size, modification and change
// times). A remembered file is kept open, so its inode cannot pass to another
// file while it is remembered; a file whose stamp no longer matches, changed
// by the other program or by hand, is read afresh.
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "base/files.h"
#include "project/project.h"

namespace studio {

// One entry of a history file: where its text lies in the file, and its label.
struct histSpan {
    int64_t offset = 0, length = 0;
    std::string label;
    bool joined = false;  // the next entry of its list follows after the writer's own separator
};

// Where the entries of one history file lie. A history without a file has
// empty lists and no open file.
struct histLayout {
    FileStamp stamp;
    OpenFile file;
    std::vector<histSpan> undo, redo;
};

// A project file as the store last read or wrote it.
struct projectFile {
    FileStamp stamp;
    OpenFile file;
    Project project;   // as Load gives it
    std::string text;  // the file's text when this process wrote it, else empty
};

// Remembered files by path, a few at a time.
template <class V>
class stampedFiles {
public:
    // The remembered state while the file's stamp is still now.
    std::shared_ptr<const V> get(const std::string& path, const std::optional<FileStamp>& now) {
        std::lock_guard<std::mutex> lock(mu_);
        auto it = files_.find(path);
        if (it == files_.end() || !now || !(it->second->stamp == *now)) return nullptr;
        return it->second;
    }
    void put(const std::string& path, std::shared_ptr<const V> v) {
        std::lock_guard<std::mutex> lock(mu_);
        files_[path] = std::move(v);
        while (files_.size() > kKept) {
            auto other = files_.begin();
            if (other->first == path) ++other;
            files_.erase(other);
        }
    }
    void forget(const std::string& path) {
        std::lock_guard<std::mutex> lock(mu_);
        files_.erase(path);
    }

private:
    static constexpr size_t kKept = 8;
    std::mutex mu_;
    std::map<std::string, std::shared_ptr<const V>> files_;
};

struct rememberedFiles {
    stampedFiles<histLayout> history;
    stampedFiles<projectFile> projects;
};

}  // namespace studio
