#pragma once
// The manifest of a film folder, brenk.json: what the film is (its title,
// length, frame size and rate, style), how it is built and rendered, the
// audio its preview plays and the files the user may edit in the window.
// Film folders are made by the styles (example films) and by the films
// themselves, so the record lives here, below both.
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "base/error.h"
#include "base/files.h"
#include "base/json.h"

namespace studio {

// The engine word of a film drawn and rendered by the Davirazad Adavi engine.
inline constexpr std::string_view kMotorExplainer = "explainer-video";

// One file of the film folder the user may edit, a JSON document.
struct EditableFile {
    std::string label;  // the name shown to the user
    std::string file;   // relative to the film folder
    std::string kind;   // "texts" (a list of label texts) or "other"
    std::string note;   // a hint shown beside the editor
    static constexpr auto jsonFields() {
        return std::tuple{field("label", &EditableFile::label), field("file", &EditableFile::file),
                          field("kind", &EditableFile::kind), field("note", &EditableFile::note, kOmitEmpty)};
    }
};

// brenk.json. Every key but engine is always written, empty or zero when
// there is nothing to say; no editable files is written null.
struct BrenkManifest {
    std::string engine;        // kMotorExplainer for an engine film, else a film with its own build script
    std::string title;         // a blank title shows the folder's name
    double duration = 0;       // seconds
    std::string size;          // "1080x1920", "1920x1080" or "1080x1080"
    int fps = 0;
    std::string style;         // the style label shown with the film
    std::string build;         // the build script ("build.sh" when blank); engine films write one too
    std::string output;        // the rendered video, relative to the folder
    std::string previewAudio;  // relative to the folder ("out/mix.wav" when blank)
    std::vector<EditableFile> editable;
    std::string notes;
    static constexpr auto jsonFields() {
        return std::tuple{field("engine", &BrenkManifest::engine, kOmitEmpty),
                          field("title", &BrenkManifest::title),
                          field("duration", &BrenkManifest::duration),
                          field("size", &BrenkManifest::size),
                          field("fps", &BrenkManifest::fps),
                          field("style", &BrenkManifest::style),
                          field("build", &BrenkManifest::build),
                          field("output", &BrenkManifest::output),
                          field("previewAudio", &BrenkManifest::previewAudio),
                          field("editable", &BrenkManifest::editable, kNullEmpty),
                          field("notes", &BrenkManifest::notes)};
    }
};

// rel inside folder: slashes and back slashes both separate, "." and ".."
// are cleaned; "ruta fuera de la película" for an absolute path or one that
// climbs out. Lexical only: what opens the path refuses links itself
// (openInFolder). Work request folders follow the same rule.
Result<std::string> safeJoin(const std::string& folder, std::string_view rel);

// The regular file at a path that safeJoin gave for folder, opened read
// only and reached without a link at any step, the folder included.
Result<OpenFile> openInFolder(const std::string& folder, const std::string& joined);

// Whether a step from folder (itself included) down to joined is a
// symbolic link: what openInFolder refuses as leading outside.
bool linkOnWay(const std::string& folder, const std::string& joined);

}  // namespace studio
