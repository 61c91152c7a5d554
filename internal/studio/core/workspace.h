#pragma once
// The work folder and the shared naming helpers.
//
// The work folder holds the eight media folders of the folder table, the
// hidden data folder ".brenk" (projects, work requests, generation jobs,
// thumbnails, trash, caches, temporary files) and the two agent guides at its
// root. Every path that comes from the window, an agent or the chat assistant
// goes through Abs or Rel, which refuse anything outside the root, also when a
// symbolic link inside the root leads out of it.
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "base/error.h"
#include "base/files.h"
#include "base/json.h"

namespace studio {

// One row of the fixed folder table; sent to the window as `folders`.
struct FolderDef {
    std::string Key;
    std::string Name;  // shown in the window and used as the folder's name on disk
    std::string Kind;  // "video", "audio", "image" or "film"
    static constexpr auto jsonFields() {
        return std::tuple{field("key", &FolderDef::Key), field("name", &FolderDef::Name),
                          field("kind", &FolderDef::Kind)};
    }
};

// The eight rows, in table order: generados, editados, importados, audios,
// grabaciones, imagenes, referencias, claude.
const std::vector<FolderDef>& folderTable();
// The row of a key, or nullptr when the table lacks it.
const FolderDef* findFolder(std::string_view key);

// The hidden data folder at the root and its subfolders, in creation order.
inline constexpr std::string_view kHiddenDir = ".brenk";
const std::vector<std::string>& hiddenSubdirs();  // generaciones, proyectos, pedidos, miniaturas, papelera, cache, tmp

inline constexpr std::string_view kErrOutside = "la ruta está fuera de la carpeta de trabajo";
inline constexpr std::string_view kErrEmptyPath = "ruta vacía";

struct Workspace {
    std::string Root;  // absolute path of the work folder

    // Root joined with the row's folder name; the root itself for a key not
    // in the table. Nothing is created.
    std::string Folder(std::string_view key) const;
    // Root/.brenk, or Root/.brenk/sub.
    std::string Hidden(std::string_view sub = {}) const;

    // Lays out the work folder: every media folder, every hidden subfolder,
    // then the agent guides (whose failures are ignored). Runs at every start.
    Result<void> Ensure() const;

    // The path relative to the root with forward slashes ("." for the root),
    // or kErrOutside. Symbolic links are resolved before the check.
    Result<std::string> Rel(std::string_view path) const;
    // An absolute path, or one relative to the root (either slash), as a clean
    // absolute path inside the root; kErrEmptyPath or kErrOutside otherwise.
    Result<std::string> Abs(std::string_view path) const;

    // The agent guides at the root (CLAUDE.md and AGENTS.md), written or
    // refreshed by Ensure; they report nothing. Defined with the guides.
    void writeClaudeMD() const;
    void writeAgentsMD() const;
};

// "video", "image", "audio" or "" by the file's extension (compared in lower case).
std::string KindOf(std::string_view name);

// A file name any system accepts: forbidden characters (< > : " / \ | ? * and
// controls) become "_", points and spaces are trimmed at both ends, "" becomes
// "archivo", at most 80 letters and never more than 255 bytes (cut at a
// character boundary).
std::string SafeName(std::string_view name);
// Lower-case ASCII letters and digits joined by single hyphens, accents
// folded, at most 40 characters; "pelicula" when nothing is left.
std::string Slug(std::string_view text);
// A free path in dir for name: the name itself, else "base (2).ext",
// "base (3).ext", ... The chosen path is reserved by creating an empty file
// there exclusively (mode 0644), so two callers, in this process or another,
// never get the same name: write over it (rename or truncate) and remove it
// when the work fails. Fails on an error other than "exists" or when no name
// is free after many tries.
Result<std::string> UniquePath(const std::string& dir, std::string_view name);
// UniquePath's name held by its twin "name.part", created exclusively and
// kept open for writing: the file is written there and moved to the name
// whole (renameNoReplace), so the name is free until it is complete.
Result<ClaimedName> claimUniquePart(const std::string& dir, std::string_view name);
// prefix + local "yymmdd-hhmmss" + "-" + six random hex digits ("p" projects, "r" work requests).
std::string newID(std::string_view prefix);

// The default work folder of this build's edition.
std::string DefaultWorkspace();
// "name" inside ~/Videos when that folder exists, else in the home folder, else in the data folder.
std::string carpetaTrabajoLlamada(std::string_view name);
// Older work folders recognised in the default edition: "Quillane", then "Dravik".
std::vector<std::string> legacyWorkspaces();

// The same with an explicit edition word (the build's is kEdition).
std::string defaultWorkspaceFor(std::string_view edition);
std::vector<std::string> legacyWorkspacesFor(std::string_view edition);

}  // namespace studio
