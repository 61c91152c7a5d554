#pragma once
// Looks: the colour grade of a clip or an overlay. The 14 named looks with
// the words people use for them, the check every edit applies to a look it is
// given, and the ffmpeg filter fragment the renderer appends to a chain.
#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/error.h"
#include "project/project.h"

namespace studio {

// One named look: its key, what the page calls it, its nine numbers and the
// words (folded, without spaces, hyphens or underscores) that name it.
struct LookEntry {
    std::string_view key;
    std::string_view label;
    Look numbers;
    std::vector<std::string_view> words;
};
// The looks' one table ("natural" first); everything else about named looks
// reads it, the page through its catalogue (project/catalogos.h).
const std::vector<LookEntry>& lookTable();

// The named looks in table order, each with its nine numbers.
const std::vector<std::pair<std::string, Look>>& lookPresets();
// The numbers of a preset key; nullptr for a word outside the table.
const Look* lookPreset(std::string_view key);

// The preset key a word names ("Blanco y negro" → "byn"); the empty word is
// the empty key. known is false for a word outside the table.
struct LookKey {
    std::string key;
    bool known = false;
};
LookKey lookPresetKey(std::string_view word);

// The look to store for one an operation brought: a preset alone takes its
// numbers, ranges are checked before rounding to 0.001, and a look whose
// numbers are all 0 is no look. The argument is left as it is.
Result<std::optional<Look>> normLook(const std::optional<Look>& look);

// The colour-channel matrix (rows: output red, green, blue; columns: input
// red, green, blue) and the per-channel offsets as fractions of full scale.
struct LookMatrix {
    std::array<std::array<double, 3>, 3> m{};
    std::array<double, 3> offset{};
};
LookMatrix lookMatrix(const Look& look);

// The filter fragment of a look: "" for none, else text starting with ","
// and without pad labels, ready to append to a chain.
std::string lookChain(const std::optional<Look>& look);

}  // namespace studio
