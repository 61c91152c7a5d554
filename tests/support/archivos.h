#pragma once
// Archives built by the tests, as the installers' downloads bring them.
#include <map>
#include <string>

namespace studio::testing {

// A zip (else a tar) holding the named files in name order; a name ending
// in "/" is a folder entry.
std::string archiveOf(const std::map<std::string, std::string>& files, bool zip = true);

}  // namespace studio::testing
