#pragma once
// Small file-system and randomness helpers shared by the whole program.
#include <cstdint>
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
// A file is read at its size into one buffer.
Result<std::string> readFile(const std::string& path);
// readFile for the studio's own files: a link is never followed and only a
// regular file is read ("open x: too many levels of symbolic links", "read x:
// not a regular file").
Result<std::string> readOwnFile(const std::string& path);
// Reads at most limit bytes; a larger file fails with tooBig.
Result<std::string> readFileLimited(const std::string& path, size_t limit, const std::string& tooBig);
// Writes data over the file at path (created with mode when missing). Like
// every write of the studio, it never follows a link in the file's place
// ("open x: too many levels of symbolic links").
Result<void> writeFile(const std::string& path, std::string_view data, int mode = 0644);
// writeFile for a file the studio makes anew: created exclusively, so that
// nothing already there, a link or a file planted in its place, is written
// through or over (kExist, "open x: file exists").
Result<void> writeNewFile(const std::string& path, std::string_view data, int mode = 0644);
// Appends data in one write to a file opened for appending (created with
// mode when missing), so lines of several writers never mix within a line.
Result<void> appendFile(const std::string& path, std::string_view data, int mode = 0644);
// All of data written to the open file fd (path names it in the error).
Result<void> writeAll(int fd, std::string_view data, const std::string& path);
// Replaces path by a temporary file with a unique name in the same folder,
// flushed to disk and renamed over it, so a reader never sees half a file.
Result<void> writeFileAtomic(const std::string& path, std::string_view data, int mode = 0644);
// As writeFileAtomic, but handed to the disk without waiting for it: one of
// many files of a set that can be made again (frames of a cache), which its
// writer makes durable together with syncFiles once the set is whole.
Result<void> writeFileAtomicLater(const std::string& path, std::string_view data, int mode = 0644);
// Waits until each of the files is on the disk (what writeFileAtomicLater
// did not wait for).
Result<void> syncFiles(const std::vector<std::string>& paths);
// Copies the bytes of one of the studio's files (no link followed) in place
// of `to` as writeFileAtomic writes: the old file stays until the copy is whole.
Result<void> copyFile(const std::string& from, const std::string& to, int mode = 0644);
// What tells one state of a file from another without reading it: which
// file it is (device and inode), its type and permissions (st_mode) and its
// size, modification and change times.
struct FileStamp {
    uint64_t dev = 0, ino = 0;
    uint32_t mode = 0;
    int64_t size = 0;
    int64_t mtimeSec = 0, mtimeNsec = 0, ctimeSec = 0, ctimeNsec = 0;
    bool operator==(const FileStamp&) const = default;
    // The modification time in nanoseconds since 1970.
    int64_t mtimeNanos() const { return mtimeSec * 1000000000LL + mtimeNsec; }
    int64_t ctimeNanos() const { return ctimeSec * 1000000000LL + ctimeNsec; }
    // A regular file; a folder.
    bool regular() const;
    bool folder() const;
};
// The stamp of a path (of a link itself, not what it names); nothing when it
// cannot be looked at.
std::optional<FileStamp> pathStamp(const std::string& path);
// The stamp of what a path names, links followed (stat).
Result<FileStamp> statStamp(const std::string& path);
// The bytes the program may still write on the file system that holds path.
Result<int64_t> freeSpace(const std::string& path);

// A file kept open. While it is open its inode cannot be handed to another
// file, so a stamp taken of it names this file alone.
class OpenFile {
public:
    OpenFile() = default;
    explicit OpenFile(int fd) : fd_(fd) {}
    OpenFile(OpenFile&& o) noexcept : fd_(o.fd_) { o.fd_ = -1; }
    OpenFile& operator=(OpenFile&& o) noexcept;
    OpenFile(const OpenFile&) = delete;
    OpenFile& operator=(const OpenFile&) = delete;
    ~OpenFile();

    // One of the studio's own files, read only, as readOwnFile opens it.
    static Result<OpenFile> openOwn(const std::string& path);
    // A regular file at rel under the folder dir, read only, reached without
    // a link at any step, dir itself included, and never climbing out ("..").
    static Result<OpenFile> openBeneath(const std::string& dir, std::string_view rel);
    int fd() const { return fd_; }
    bool isOpen() const { return fd_ >= 0; }
    // Closes it now, telling a failed close (what was written may be lost).
    Result<void> close(const std::string& path);
    Result<FileStamp> stamp() const;
    // The whole file from its start, read at its size into one buffer.
    Result<std::string> readAll(const std::string& path) const;
    // length bytes at offset.
    Result<std::string> readAt(int64_t offset, int64_t length, const std::string& path) const;

private:
    int fd_ = -1;
};

// A file written beside its target under a unique name, then flushed and
// renamed over it (what writeFileAtomic does in one call), written in
// pieces: text, and ranges of other open files copied by the kernel. The
// temporary file is removed unless the commit succeeds.
class AtomicFile {
public:
    AtomicFile(AtomicFile&& o) noexcept;
    AtomicFile(const AtomicFile&) = delete;
    AtomicFile& operator=(const AtomicFile&) = delete;
    ~AtomicFile();

    static Result<AtomicFile> create(const std::string& path, int mode = 0644);
    Result<void> write(std::string_view data);
    // length bytes of from at offset.
    Result<void> copy(const OpenFile& from, int64_t offset, int64_t length);
    // Bytes written so far.
    int64_t size() const { return size_; }
    // Flushes, renames over the target and hands back the written file, open.
    Result<OpenFile> commit();

private:
    AtomicFile(std::string path, std::string tmp, int fd, int mode)
        : path_(std::move(path)), tmp_(std::move(tmp)), fd_(fd), mode_(mode) {}
    Result<void> flush();
    Result<void> finish(bool keepOpen, bool sync = true);
    friend Result<void> writeFileAtomic(const std::string&, std::string_view, int);
    friend Result<void> writeFileAtomicLater(const std::string&, std::string_view, int);

    std::string path_, tmp_;
    int fd_ = -1;
    int mode_ = 0644;
    std::string pending_;
    int64_t size_ = 0;
};

// One entry of a folder as its listing tells it, without a look at the
// entry itself where the file system says what it is.
struct DirEntry {
    std::string name;
    bool dir = false;   // a folder (a link to one is not)
    bool link = false;  // a symbolic link
};
// The entries of a folder but "." and "..", in the order the file system
// gives them.
Result<std::vector<DirEntry>> readDir(const std::string& path);

// mkdir -p with the given mode for the folders it creates.
Result<void> mkdirAll(const std::string& path, int mode = 0755);
// Removes path and everything under it; errors are ignored.
void removeTree(const std::string& path);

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
// same name; a mere existence check would not. It also never opens what a
// link in the hold's place names.
struct ClaimedName {
    std::string path;  // the reserved name
    std::string hold;  // the file that holds it (path itself without holdOf)
    int n = 0;         // the candidate's number
    OpenFile file;     // the hold as created, open for writing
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
