#pragma once
// Small file-system and randomness helpers shared by the whole program.
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"

namespace studio {

// n bytes from the system's secure random source.
std::string randBytes(size_t n);
// n bytes from the system's secure random source, as 2n lower-case hex digits.
std::string randHex(size_t n);
// The path exists and is not a folder (any error gives false).
bool fileExists(const std::string& path);
// The path exists and is a folder.
bool dirExists(const std::string& path);
// The last n lines of a text, white space trimmed at both ends first.
std::string tail(std::string_view text, size_t n);

// Whole-file read and write (the write is not atomic; see writeFileAtomic).
Result<std::string> readFile(const std::string& path);
// readFile for the studio's own files: a link is never followed and only a
// regular file is read ("open x: too many levels of symbolic links", "read x:
// not a regular file").
Result<std::string> readOwnFile(const std::string& path);
// Reads at most limit bytes; a larger file fails with tooBig.
Result<std::string> readFileLimited(const std::string& path, size_t limit, const std::string& tooBig);
Result<void> writeFile(const std::string& path, std::string_view data, int mode = 0644);
// Replaces path by a temporary file with a unique name in the same folder,
// flushed to disk and renamed over it, so a reader never sees half a file.
Result<void> writeFileAtomic(const std::string& path, std::string_view data, int mode = 0644);
// mkdir -p with the given mode for the folders it creates.
Result<void> mkdirAll(const std::string& path, int mode = 0755);

// The system's folder for temporary files: TMPDIR, else /tmp.
std::string tempDir();
// Creates a new empty file (mode 0600) in dir (tempDir() when empty) named
// after pattern, whose last "*" becomes a random part ("x-*.txt"), and
// returns its path.
Result<std::string> createTemp(const std::string& dir, std::string_view pattern);

// Renames from to `to` only when nothing is at `to`: a file already there is
// never replaced, and the call fails with kExist instead.
inline constexpr ErrorKind kExist{"file already exists"};
Result<void> renameNoReplace(const std::string& from, const std::string& to);

// A free name reserved among numbered candidates: nameFor(n) for n = first,
// first + 1, ... up to last. The hold is what is created exclusively to
// reserve the name: holdOf(name) when given (a temporary twin such as
// "name.part", and a candidate whose own name exists is skipped), else the
// name itself. Creating exclusively is what makes two callers never get the
// same name; a mere existence check would not.
struct ClaimedName {
    std::string path;  // the reserved name
    std::string hold;  // the file that holds it (path itself without holdOf)
    int n = 0;         // the candidate's number
};
// None when every candidate was taken; an error when a hold could not be made.
Result<std::optional<ClaimedName>> claimFreeName(const std::function<std::string(int)>& nameFor, int first, int last,
                                                 const std::function<std::string(const std::string&)>& holdOf = {});

// The system's text for an errno value as the studio's messages write it:
// "no such file or directory", "is a directory" (a first capital is lowered
// unless the word is an abbreviation).
std::string errnoText(int err);
// The Go-style error text of an errno, as os.PathError prints it: "open x: no such file or directory".
Error pathError(std::string_view op, const std::string& path, int err);

}  // namespace studio
