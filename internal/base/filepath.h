#pragma once
// Go's path/filepath for Linux paths: cleaning, joining and splitting by text,
// plus resolving symbolic links for the checks that must not be fooled by them.
#include <initializer_list>
#include <string>
#include <string_view>

#include "base/error.h"

namespace studio {

// The shortest equivalent path by purely lexical processing ("" gives ".").
std::string pathClean(std::string_view p);
// Joins the non-empty parts with "/" and cleans the result ("" when all are empty).
std::string pathJoinList(std::initializer_list<std::string_view> parts);
template <class... A>
std::string pathJoin(const A&... parts) {
    return pathJoinList({std::string_view(parts)...});
}
// Everything but the last element, cleaned ("." when there is no slash).
std::string pathDir(std::string_view p);
// The last element, trailing slashes removed ("." for "", "/" for "/").
std::string pathBase(std::string_view p);
// The extension of the last element from its last point ("" when none).
std::string pathExt(std::string_view p);
bool pathIsAbs(std::string_view p);
// target relative to base, by text only (filepath.Rel); fails when one is
// absolute and the other is not.
Result<std::string> pathRel(std::string_view base, std::string_view target);

// The absolute path with every symbolic link of its existing part resolved;
// the part that does not exist yet is kept as written (cleaned). A relative
// path is taken from the current folder. Fails on a loop of links or when a
// component cannot be examined.
Result<std::string> resolvePath(std::string_view p);

}  // namespace studio
