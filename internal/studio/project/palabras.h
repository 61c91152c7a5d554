#pragma once
// Word timings of texts: the timed words a text item may carry so that it can
// be shown word by word with the spoken word highlighted. Word times count
// from the item's own start, so moving an item leaves them alone.
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "project/project.h"

namespace studio {

// The most words one text may carry.
inline constexpr size_t kMaxPalabras = 400;

// Spreads words over a..b in proportion to their letters plus one; the words
// touch and the last ends at b.
std::vector<Word> repartirPalabras(const std::vector<std::string>& words, double a, double b);
// The words of a changed text with the old timings: word for word when the
// count is the same, else spread over the old words' span.
std::vector<Word> realignWords(const std::vector<Word>& old, std::string_view text);
// Item-relative words after the item moved from a0..b0 to a1..b1: they keep
// their place on the sequence while they still fit, else they are rescaled
// into the new length.
std::vector<Word> palabrasAlTramo(const std::vector<Word>& words, double a0, double b0, double a1, double b1);
// Clips, repairs, rounds and sorts the words of a text on its final times;
// without words the text loses its highlight. Fails only for too many words.
Result<void> normWords(TextItem& t);

}  // namespace studio
