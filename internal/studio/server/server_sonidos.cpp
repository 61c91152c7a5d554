/*
 * Answers the sound requests by handing the decoded query or body to Sounds and writing its result
 * as JSON. A refused body, search or download is answered 400 with the error that came back;
 * reading the stored information has no failure branch and answers 200.
 */
#include "server/server_sonidos.h"

#include <charconv>
#include <optional>
#include <tuple>

#include "http/helpers.h"
#include "http/http.h"
#include "server/server.h"
#include "voices/sonidos.h"

namespace studio {

namespace {

struct downloadBody {
    std::string id;
    static constexpr auto jsonFields() { return std::tuple{field("id", &downloadBody::id)}; }
};

struct infoAnswer {
    std::optional<Sound> sound;
    static constexpr auto jsonFields() { return std::tuple{field("sound", &infoAnswer::sound)}; }
};

Sounds& sounds(Server& s) {
    return *s.svc().sounds;
}

// A whole decimal number; anything else counts as 0.
int64_t pageOf(const std::string& text) {
    int64_t n = 0;
    // The parse must reach the end of the text, so "3x", an empty text or a number too large for
    // 64 bits gives 0, while "-2" passes through as -2.
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
    return ec == std::errc() && end == text.data() + text.size() ? n : 0;
}

}  // namespace

void soundSearch(Server& s, Response& w, Request& r) {
    auto page = sounds(s).Search(r.context(), r.query("q"), r.query("category"), r.query("length"),
                                 r.query("all") == "1", pageOf(r.query("page")));
    if (!page) return writeErr(w, 400, page.error());
    writeJSON(w, 200, *page);
}

void soundDownload(Server& s, Response& w, Request& r) {
    downloadBody b;
    if (auto e = readBody(r, b); !e) return writeErr(w, 400, e.error());
    auto [sound, err] = sounds(s).Download(r.context(), b.id);
    // err is false when the download failed, so sound is dereferenced only past this check.
    if (!err) return writeErr(w, 400, err.error());
    writeJSON(w, 200, *sound);
}

void soundInfo(Server& s, Response& w, Request& r) {
    writeJSON(w, 200, infoAnswer{sounds(s).Info(r.query("path"))});
}

}  // namespace studio
