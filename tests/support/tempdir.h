#pragma once
// A folder of a test's own under the temporary folder (its canonical path),
// removed with all it holds when the test is done, read-only folders included.
#include <string>
#include <string_view>

namespace studio {

class TempDir {
public:
    explicit TempDir(std::string_view prefix = "tolvane-test");
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& path() const { return path_; }
    // path() + "/" + name
    std::string join(std::string_view name) const;

private:
    std::string path_;
};

// The permission bits of what path names (links followed), or -1 when it
// cannot be looked at.
int modeOf(const std::string& path);

}  // namespace studio
