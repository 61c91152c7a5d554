/*
 * Turns pattern text into segments, decides how two patterns relate as sets of requests, and
 * splits and cleans request paths. Router::add parses a pattern and compares it with the
 * registered ones, refusing equal or overlapping sets; Router::match splits the path, tests the
 * patterns against it and uses the same comparison to pick the most specific. Parsing and matching
 * must therefore agree with the comparison on what a wildcard takes. The functions share no state.
 */
#include "server/router.h"

#include <algorithm>
#include <set>

#include "base/gofmt.h"
#include "base/strings.h"

namespace studio {

namespace {

// Upper-case ASCII letters only, so "get /a" is refused. Refusing an empty method makes " /a" an
// error instead of a pattern for any method.
bool validMethod(std::string_view m) {
    if (m.empty()) return false;
    for (char c : m) {
        if (!(c >= 'A' && c <= 'Z')) return false;
    }
    return true;
}

// A digit may not lead: "id2" passes, "2id" does not. An empty name fails, which also refuses "{}"
// and "{...}".
bool validName(std::string_view n) {
    if (n.empty()) return false;
    for (size_t i = 0; i < n.size(); i++) {
        char c = n[i];
        bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
        bool digit = c >= '0' && c <= '9';
        if (!letter && !(digit && i > 0)) return false;
    }
    return true;
}

using Rel = PatternRelation;

Rel inverse(Rel r) {
    if (r == Rel::MoreSpecific) return Rel::MoreGeneral;
    if (r == Rel::MoreGeneral) return Rel::MoreSpecific;
    return r;
}

// Merges the relations of two independent parts of a request, such as method and path. One
// disjoint part separates the whole; opposite directions overlap. "GET /a/{x}" against "/a/b" is
// more specific by method and more general by path: both take GET /a/b, yet neither contains the
// other.
Rel combine(Rel r1, Rel r2) {
    switch (r1) {
        case Rel::Equivalent: return r2;
        case Rel::Disjoint: return Rel::Disjoint;
        case Rel::Overlaps: return r2 == Rel::Disjoint ? Rel::Disjoint : Rel::Overlaps;
        case Rel::MoreGeneral:
        case Rel::MoreSpecific:
            if (r2 == Rel::Equivalent) return r1;
            if (r2 == inverse(r1)) return Rel::Overlaps;
            return r2;
    }
    return Rel::Disjoint;
}

Rel compareSegments(const RoutePattern::Segment& a, const RoutePattern::Segment& b) {
    // Multi goes first because parse marks those segments wild as well. Wildcard names play no
    // part: "/a/{x}" and "/a/{y}" are equivalent and cannot both be registered.
    if (a.multi && b.multi) return Rel::Equivalent;
    if (a.multi) return Rel::MoreGeneral;
    if (b.multi) return Rel::MoreSpecific;
    if (a.wild && b.wild) return Rel::Equivalent;
    if (a.wild) return Rel::MoreGeneral;
    if (b.wild) return Rel::MoreSpecific;
    return a.text == b.text ? Rel::Equivalent : Rel::Disjoint;
}

Rel compareMethods(const std::string& a, const std::string& b) {
    if (a == b) return Rel::Equivalent;
    if (a.empty()) return Rel::MoreGeneral;
    if (b.empty()) return Rel::MoreSpecific;
    // GET also takes HEAD.
    if (a == "GET" && b == "HEAD") return Rel::MoreGeneral;
    if (a == "HEAD" && b == "GET") return Rel::MoreSpecific;
    return Rel::Disjoint;
}

Rel comparePaths(const RoutePattern& p1, const RoutePattern& p2) {
    const auto& s1 = p1.segments;
    const auto& s2 = p2.segments;
    bool multi1 = !s1.empty() && s1.back().multi;
    bool multi2 = !s2.empty() && s2.back().multi;
    // Without a rest wildcard a pattern takes one exact number of segments, so different lengths
    // share no path.
    if (s1.size() != s2.size() && !multi1 && !multi2) return Rel::Disjoint;
    Rel rel = Rel::Equivalent;
    size_t n = std::min(s1.size(), s2.size());
    for (size_t i = 0; i < n; i++) {
        // For "/a/{x}/c" against "/a/b/{y}" the steps give Equivalent, MoreGeneral, then Overlaps:
        // both take /a/b/c.
        rel = combine(rel, compareSegments(s1[i], s2[i]));
        if (rel == Rel::Disjoint) return rel;
    }
    if (s1.size() == s2.size()) return rel;
    // The shorter pattern's rest wildcard takes the longer one's extra segments: "/{x...}" is more
    // general than "/a/b".
    if (s1.size() < s2.size() && multi1) return combine(rel, Rel::MoreGeneral);
    if (s2.size() < s1.size() && multi2) return combine(rel, Rel::MoreSpecific);
    // The shorter pattern has no rest wildcard here. "/a" and "/a/{x...}" are disjoint because the
    // rest needs at least one segment, even an empty one, as matchPath also requires.
    return Rel::Disjoint;
}

}  // namespace

Result<RoutePattern> RoutePattern::parse(std::string_view pattern) {
    auto bad = [&](std::string_view why) {
        return fail(Sprintf("patrón %q: %s", std::string(pattern), std::string(why)));
    };
    RoutePattern p;
    p.text = std::string(pattern);
    std::string_view rest = pattern;
    size_t sp = rest.find(' ');
    // With no blank the whole text is the path and method stays empty. Only the first blank
    // separates, so "GET  /a" with two fails the check for "/".
    if (sp != std::string_view::npos) {
        p.method = std::string(rest.substr(0, sp));
        rest = rest.substr(sp + 1);
        if (!validMethod(p.method)) return bad("método inválido");
    }
    if (rest.empty() || rest[0] != '/') return bad("la ruta debe empezar con /");
    rest.remove_prefix(1);
    std::set<std::string> names;
    while (true) {
        size_t slash = rest.find('/');
        std::string_view seg = rest.substr(0, slash);
        bool last = slash == std::string_view::npos;
        if (seg.empty()) {
            // Only a final slash may leave a segment empty: it takes every path below.
            if (!last) return bad("segmento vacío");
            // "/" gives just this segment and "/a/" gives "a" and this one. Its empty name tells
            // matchPath to record no value.
            p.segments.push_back({"", true, true});
            break;
        }
        Segment s;
        if (seg.front() == '{') {
            // A lone "{" fails here too, so the name below is cut from at least two characters.
            if (seg.back() != '}') return bad("comodín mal cerrado");
            std::string_view name = seg.substr(1, seg.size() - 2);
            if (name.ends_with("...")) {
                if (!last) return bad("un comodín {...} solo puede ir al final");
                name.remove_suffix(3);
                s.multi = true;
            }
            if (!validName(name)) return bad("nombre de comodín inválido");
            // Values are kept by name, so a repeated wildcard would overwrite the first one's
            // value.
            if (!names.insert(std::string(name)).second) return bad("comodín repetido");
            s.text = std::string(name);
            s.wild = true;
        } else {
            if (seg.find_first_of("{}") != std::string_view::npos) return bad("comodín dentro de un segmento");
            s.text = std::string(seg);
        }
        p.segments.push_back(std::move(s));
        if (last) break;
        rest = rest.substr(slash + 1);
    }
    return p;
}

bool RoutePattern::matchMethod(std::string_view m) const {
    if (method.empty() || method == m) return true;
    return method == "GET" && m == "HEAD";
}

// On a false result values may already hold entries from earlier segments; Router::match avoids
// that by passing null while searching and filling values for the winner alone.
bool RoutePattern::matchPath(const std::vector<std::string_view>& segs,
                             std::map<std::string, std::string>* values) const {
    for (size_t i = 0; i < segments.size(); i++) {
        const Segment& s = segments[i];
        if (s.multi) {
            if (i >= segs.size()) return false;
            if (values && !s.text.empty()) {
                std::string restValue;
                // The rest is joined again with "/": for "/a/{r...}" the path /a/x/y gives r =
                // "x/y", and /a/ gives "".
                for (size_t j = i; j < segs.size(); j++) {
                    if (j > i) restValue += '/';
                    restValue.append(segs[j]);
                }
                (*values)[s.text] = std::move(restValue);
            }
            return true;
        }
        if (i >= segs.size()) return false;
        if (s.wild) {
            if (segs[i].empty()) return false;
            if (values) (*values)[s.text] = std::string(segs[i]);
        } else if (segs[i] != s.text) {
            return false;
        }
    }
    // The loop has already refused paths that are too short; this refuses those with segments left
    // over.
    return segs.size() == segments.size();
}

PatternRelation comparePatterns(const RoutePattern& a, const RoutePattern& b) {
    Rel m = compareMethods(a.method, b.method);
    if (m == Rel::Disjoint) return Rel::Disjoint;
    return combine(m, comparePaths(a, b));
}

std::string joinSortedMethods(std::vector<std::string> methods) {
    // std::unique drops adjacent repeats only, hence the sort first.
    std::sort(methods.begin(), methods.end());
    methods.erase(std::unique(methods.begin(), methods.end()), methods.end());
    return join(methods, ", ");
}

// The views point into path, so its buffer must outlive them. The result has at least one segment:
// "/" gives a single empty one, and "/a//b" keeps the empty one in the middle.
std::vector<std::string_view> splitPath(std::string_view path) {
    std::vector<std::string_view> out;
    if (!path.empty() && path[0] == '/') path.remove_prefix(1);
    while (true) {
        size_t slash = path.find('/');
        out.push_back(path.substr(0, slash));
        if (slash == std::string_view::npos) break;
        path.remove_prefix(slash + 1);
    }
    return out;
}

// "/a/./b//../c/" becomes "/a/c/". The final slash is judged on the raw text, so "/a/." becomes
// "/a" without one.
std::string cleanPath(std::string_view p) {
    if (p.empty()) return "/";
    bool trailing = p.back() == '/';
    std::vector<std::string_view> parts;
    size_t i = 0;
    // i may equal the size once, for the empty segment after a final slash; the next step then
    // passes the end.
    while (i <= p.size()) {
        size_t j = p.find('/', i);
        if (j == std::string_view::npos) j = p.size();
        std::string_view seg = p.substr(i, j - i);
        if (seg.empty() || seg == ".") {
            // nothing
        } else if (seg == "..") {
            // At the root ".." has nothing to remove and is dropped: "/../a" gives "/a".
            if (!parts.empty()) parts.pop_back();
        } else {
            parts.push_back(seg);
        }
        i = j + 1;
    }
    std::string out;
    for (auto s : parts) {
        out += '/';
        out.append(s);
    }
    if (out.empty()) return "/";
    if (trailing) out += '/';
    return out;
}

}  // namespace studio
