#pragma once
// UTF-8 text helpers. Lengths, cuts and folding counted "in letters" count
// code points; invalid bytes count as one U+FFFD each, as Go's range does.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace studio {

struct DecodedRune {
    char32_t rune;  // U+FFFD for an invalid byte
    int size;       // bytes consumed, at least 1 (0 only at the end)
};

DecodedRune decodeRune(std::string_view s, size_t at = 0);
void appendRune(std::string& out, char32_t r);
bool validUTF8(std::string_view s);
// Invalid bytes replaced by U+FFFD.
std::string toValidUTF8(std::string_view s);

size_t runeCount(std::string_view s);
std::u32string runes(std::string_view s);
// The first n code points of s (all of s when shorter).
std::string truncateRunes(std::string_view s, size_t n);
// The longest prefix of s of at most maxBytes bytes that ends on a code point boundary.
std::string truncateBytes(std::string_view s, size_t maxBytes);

// Unicode classes and case, by utf8proc.
bool isSpaceRune(char32_t r);    // Go's unicode.IsSpace
bool isLetterRune(char32_t r);   // unicode.IsLetter
bool isDigitRune(char32_t r);    // unicode.IsDigit (Nd)
bool isNumberRune(char32_t r);   // unicode.IsNumber (N*)
bool isPrintRune(char32_t r);    // strconv.IsPrint
char32_t toLowerRune(char32_t r);
char32_t toUpperRune(char32_t r);
std::string toLower(std::string_view s);  // strings.ToLower
std::string toUpper(std::string_view s);  // strings.ToUpper
// Case-insensitive equality under simple Unicode folding (strings.EqualFold).
bool equalFold(std::string_view a, std::string_view b);
// Canonical decomposition with the combining marks removed ("canción" -> "cancion").
std::string stripAccents(std::string_view s);
// A name in its comparison form: single spaces, lower case, the Spanish
// accents and ñ plain.
std::string foldName(std::string_view s);

}  // namespace studio
