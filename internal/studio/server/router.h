#pragma once
// The method-and-pattern router of the loopback server.
//
// A pattern is a method, one blank and a path: "GET /api/projects/{id}". A
// path is made of literal segments and wildcards: "{name}" takes exactly one
// non-empty segment, "{name...}" (last only) takes the rest of the path, also
// an empty rest, and a path ending in "/" takes every path below it. Among the
// patterns that match a request the most specific one wins (a literal segment
// beats a wildcard in the same place, a method beats no method); a GET pattern
// also answers HEAD. Two patterns that could both take one request without
// one being more specific are refused when registered.
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace studio {

struct RoutePattern {
    struct Segment {
        std::string text;  // the literal, or the wildcard's name
        bool wild = false;
        bool multi = false;  // takes the rest of the path
    };
    std::string text;    // as registered
    std::string method;  // empty: any method
    std::vector<Segment> segments;

    // "GET /a/{id}" and the like; a bad pattern gives its reason.
    static Result<RoutePattern> parse(std::string_view pattern);
    // Whether the pattern takes the path (already split into segments) and,
    // when it does, its wildcard values.
    bool matchPath(const std::vector<std::string_view>& segs, std::map<std::string, std::string>* values) const;
    bool matchMethod(std::string_view m) const;
};

// How two patterns relate as sets of requests.
enum class PatternRelation { Equivalent, MoreSpecific, MoreGeneral, Disjoint, Overlaps };
PatternRelation comparePatterns(const RoutePattern& a, const RoutePattern& b);
// The methods sorted, without repeats, joined by ", ".
std::string joinSortedMethods(std::vector<std::string> methods);

// The segments of a request path ("/a/b/" gives "a", "b", ""); the path must
// start with "/".
std::vector<std::string_view> splitPath(std::string_view path);
// The path with "." and ".." segments resolved and repeated slashes folded,
// keeping a final slash; "/" for an empty path.
std::string cleanPath(std::string_view path);

template <class H>
class Router {
public:
    struct Match {
        const H* handler = nullptr;  // null: no pattern takes method and path
        const RoutePattern* pattern = nullptr;
        std::map<std::string, std::string> values;
        // When handler is null: the methods that patterns of the path accept,
        // sorted ("GET, HEAD, POST"); empty when no pattern takes the path.
        std::string allow;
    };

    // Fails for a bad pattern or one in conflict with a registered one.
    Result<void> add(std::string_view pattern, H handler) {
        auto p = TRY(RoutePattern::parse(pattern));
        for (const auto& e : entries_) {
            auto rel = comparePatterns(p, e.pattern);
            if (rel == PatternRelation::Equivalent || rel == PatternRelation::Overlaps) {
                return fail(std::string("el patrón ") + std::string(pattern) + " choca con " + e.pattern.text);
            }
        }
        entries_.push_back({std::move(p), std::move(handler)});
        return {};
    }

    Match match(std::string_view method, std::string_view path) const {
        Match m;
        auto segs = splitPath(path);
        const Entry* best = nullptr;
        std::vector<std::string> methods;
        for (const auto& e : entries_) {
            if (!e.pattern.matchPath(segs, nullptr)) continue;
            if (e.pattern.matchMethod(method)) {
                // Registration keeps every two patterns that take one request
                // ordered, so the most specific of them is well defined.
                if (!best || comparePatterns(e.pattern, best->pattern) == PatternRelation::MoreSpecific) best = &e;
            } else {
                methods.push_back(e.pattern.method);
                if (e.pattern.method == "GET") methods.push_back("HEAD");
            }
        }
        if (best) {
            m.handler = &best->handler;
            m.pattern = &best->pattern;
            best->pattern.matchPath(segs, &m.values);
            return m;
        }
        m.allow = joinSortedMethods(std::move(methods));
        return m;
    }

    size_t size() const { return entries_.size(); }
    std::vector<std::string> patterns() const {
        std::vector<std::string> out;
        for (const auto& e : entries_) out.push_back(e.pattern.text);
        return out;
    }

private:
    struct Entry {
        RoutePattern pattern;
        H handler;
    };
    std::vector<Entry> entries_;
};

}  // namespace studio
