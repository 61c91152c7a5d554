#pragma once
// Go's strings package, the parts the studio uses. White space is Unicode
// white space, as strings.TrimSpace and strings.Fields see it.
#include <string>
#include <string_view>
#include <vector>

namespace studio {

std::string trimSpace(std::string_view s);
std::string trim(std::string_view s, std::string_view cutset);
std::string trimSuffix(std::string_view s, std::string_view suffix);
// s without the bytes of cutset at its end (strings.TrimRight).
std::string trimRight(std::string_view s, std::string_view cutset);
std::vector<std::string> fields(std::string_view s);
std::vector<std::string> split(std::string_view s, std::string_view sep);
// s cut at every byte of seps, empty pieces dropped.
std::vector<std::string> splitAny(std::string_view s, std::string_view seps);
std::vector<std::string> splitN(std::string_view s, std::string_view sep, int n);
std::string join(const std::vector<std::string>& parts, std::string_view sep);
std::string replaceAll(std::string_view s, std::string_view from, std::string_view to);
bool contains(std::string_view s, std::string_view sub);
bool hasPrefix(std::string_view s, std::string_view p);
bool hasSuffix(std::string_view s, std::string_view p);
std::string toLowerASCII(std::string_view s);
// Equal when ASCII letters are compared without regard to case (header names, JSON keys).
bool asciiEqualFold(std::string_view a, std::string_view b);
std::string repeat(std::string_view s, size_t n);

// A file-name-safe form of any identifier: ASCII letters, digits, "-" and "_"
// stay; every other code point (and every invalid byte) becomes one "_".
std::string safeKey(std::string_view id);

// Go's url.PathEscape (one path segment) and url.QueryEscape.
std::string pathEscape(std::string_view s);
std::string queryEscape(std::string_view s);

}  // namespace studio
