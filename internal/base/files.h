#pragma once
// Small file-system and randomness helpers shared by the whole program.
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

// The Go-style error text of an errno, as os.PathError prints it: "open x: no such file or directory".
Error pathError(std::string_view op, const std::string& path, int err);

}  // namespace studio
