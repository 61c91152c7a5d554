/*
 * Handles slash-separated paths, mostly as plain text without looking at the disk. Cleaning is the
 * base step: joining, taking the folder and making a path relative all go through it. Resolving is
 * the exception: it walks the real file system one component at a time and follows symbolic links,
 * so its answer can differ from the textual one.
 */
#include "base/filepath.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <deque>
#include <vector>

#include "base/files.h"

namespace studio {

std::string pathClean(std::string_view p) {
    if (p.empty()) return ".";
    bool rooted = p[0] == '/';
    std::vector<std::string_view> parts;
    size_t i = 0;
    while (i < p.size()) {
        while (i < p.size() && p[i] == '/') i++;
        size_t j = i;
        while (j < p.size() && p[j] != '/') j++;
        std::string_view e = p.substr(i, j - i);
        i = j;
        if (e.empty() || e == ".") continue;
        if (e == "..") {
            // A ".." cancels the name before it, so "a/b/../c" gives "a/c". With nothing to cancel
            // it is kept in a relative path ("../a" stays) and dropped at the root ("/../x" gives
            // "/x").
            if (!parts.empty() && parts.back() != "..") {
                parts.pop_back();
            } else if (!rooted) {
                parts.push_back(e);
            }
            continue;
        }
        parts.push_back(e);
    }
    std::string out = rooted ? "/" : "";
    for (size_t k = 0; k < parts.size(); k++) {
        if (k) out += '/';
        out.append(parts[k]);
    }
    if (out.empty()) return ".";
    return out;
}

// Empty parts are skipped, so they add no slash, and all-empty input gives "" rather than ".". The
// result is cleaned: "a", "" and "../b" give "b".
std::string pathJoinList(std::initializer_list<std::string_view> parts) {
    std::string s;
    bool any = false;
    for (auto part : parts) {
        if (part.empty()) continue;
        if (any) s += '/';
        s.append(part);
        any = true;
    }
    if (!any) return "";
    return pathClean(s);
}

std::string pathDir(std::string_view p) {
    size_t slash = p.rfind('/');
    if (slash == std::string_view::npos) return ".";
    // The slash is kept for cleaning so that "/x" gives "/" and not "."; "a/b/" gives "a/b".
    return pathClean(p.substr(0, slash + 1));
}

std::string pathBase(std::string_view p) {
    if (p.empty()) return ".";
    while (p.size() > 1 && p.back() == '/') p.remove_suffix(1);
    if (p == "/") return "/";
    size_t slash = p.rfind('/');
    if (slash != std::string_view::npos) p = p.substr(slash + 1);
    return std::string(p);
}

// Looks backwards within the last component only: "a.tar.gz" gives ".gz", "dir.d/file" gives "",
// and ".profile" counts wholly as an extension.
std::string pathExt(std::string_view p) {
    for (size_t i = p.size(); i-- > 0;) {
        if (p[i] == '/') break;
        if (p[i] == '.') return std::string(p.substr(i));
    }
    return "";
}

bool pathIsAbs(std::string_view p) {
    return !p.empty() && p[0] == '/';
}

Result<std::string> pathRel(std::string_view basepath, std::string_view targpath) {
    std::string base = pathClean(basepath), targ = pathClean(targpath);
    if (targ == base) return std::string(".");
    // An empty base lets the walk below stop at the first component and return the target whole.
    if (base == ".") base.clear();
    bool baseSlashed = !base.empty() && base[0] == '/';
    bool targSlashed = !targ.empty() && targ[0] == '/';
    auto cannot = [&] {
        return fail(Error("Rel: can't make " + std::string(targpath) + " relative to " + std::string(basepath)));
    };
    if (baseSlashed != targSlashed) return cannot();
    size_t bl = base.size(), tl = targ.size();
    size_t b0 = 0, bi = 0, t0 = 0, ti = 0;
    // Compares one component at a time; b0 and t0 mark the start of the first pair that differs.
    // Whole components are compared, so "ab" and "abc" share nothing.
    for (;;) {
        while (bi < bl && base[bi] != '/') bi++;
        while (ti < tl && targ[ti] != '/') ti++;
        if (targ.compare(t0, ti - t0, base, b0, bi - b0) != 0) break;
        if (bi < bl) bi++;
        if (ti < tl) ti++;
        b0 = bi;
        t0 = ti;
        if (b0 >= bl && t0 >= tl) break;
    }
    // The name of the folder above base is unknown from the text, so no way back down can be
    // written.
    if (base.compare(b0, bi - b0, "..") == 0) return cannot();
    // One ".." for each component left in base. From "a/b/c" to "a/d" the rest is "b/c", with one
    // slash, so the result is "../../d".
    if (b0 != bl) {
        size_t seps = 0;
        for (size_t k = b0; k < bl; k++) seps += base[k] == '/';
        std::string buf = "..";
        for (size_t k = 0; k < seps; k++) buf += "/..";
        if (t0 != tl) {
            buf += '/';
            buf.append(targ, t0, std::string::npos);
        }
        return buf;
    }
    return targ.substr(t0);
}

static std::vector<std::string> components(std::string_view p) {
    std::vector<std::string> out;
    size_t i = 0;
    while (i < p.size()) {
        size_t j = p.find('/', i);
        if (j == std::string_view::npos) j = p.size();
        if (j > i) out.emplace_back(p.substr(i, j - i));
        i = j + 1;
    }
    return out;
}

// Keeps cur as an absolute path whose links are already followed, and rest as the components still
// to walk. The input is not cleaned first, because "link/.." must go up from the link's target,
// not from the link.
Result<std::string> resolvePath(std::string_view input) {
    std::string p(input);
    if (!pathIsAbs(p)) {
        char buf[4096];
        if (!::getcwd(buf, sizeof buf)) return fail(pathError("getwd", ".", errno));
        p = std::string(buf) + "/" + p;
    }
    std::deque<std::string> rest;
    for (auto& c : components(p)) rest.push_back(std::move(c));
    std::string cur = "/";
    int links = 0;
    while (!rest.empty()) {
        std::string comp = std::move(rest.front());
        rest.pop_front();
        if (comp == ".") continue;
        if (comp == "..") {
            cur = pathDir(cur);
            continue;
        }
        std::string next = pathJoin(cur, comp);
        struct stat st {};
        if (::lstat(next.c_str(), &st) != 0) {
            // ENOTDIR means that cur is not a folder; it is handled like a missing name.
            if (errno != ENOENT && errno != ENOTDIR) return fail(pathError("lstat", next, errno));
            // Nothing exists from here on, so no further link can redirect the rest.
            std::string tailPart = comp;
            for (auto& r : rest) tailPart += "/" + r;
            return pathJoin(cur, tailPart);
        }
        if (!S_ISLNK(st.st_mode)) {
            cur = next;
            continue;
        }
        // The count covers the whole walk, so links that point at each other end in ELOOP instead
        // of looping forever.
        if (++links > 40) return fail(pathError("lstat", next, ELOOP));
        // readlink cuts long targets silently, so a full buffer may mean a cut one and is doubled.
        // The extra byte lets a target of the reported size fit on the first try; a reported size
        // of 0 starts from 256.
        std::string target(size_t(st.st_size > 0 ? st.st_size : 256) + 1, '\0');
        for (;;) {
            ssize_t n = ::readlink(next.c_str(), target.data(), target.size());
            if (n < 0) return fail(pathError("readlink", next, errno));
            if (size_t(n) < target.size()) {
                target.resize(size_t(n));
                break;
            }
            target.resize(target.size() * 2);
        }
        // A relative target starts from the link's own folder, which cur still is.
        if (pathIsAbs(target)) cur = "/";
        auto tc = components(target);
        // Pushed in reverse to keep their order: target "x/y" before a remaining "z" gives x, y,
        // z.
        for (auto it = tc.rbegin(); it != tc.rend(); ++it) rest.push_front(*it);
    }
    return cur;
}

}  // namespace studio
