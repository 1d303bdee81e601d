// Checks of what the transport sent: decoders for quoted-printable and
// Base64 bodies and RFC 2047 "B" words, and a simple shape match for texts
// with dates and numbers in them. Pure functions.
#pragma once

#include <string>
#include <string_view>

namespace zel::test {

std::string QuotedPrintableDecode(std::string_view text);
std::string Base64Decode(std::string_view text);  // whitespace ignored
// Decodes every =?charset?B?...?= word and drops the blanks between words.
std::string DecodeEncodedWords(std::string_view text);

// True when `text` has the shape: in `shape`, '#' stands for one digit,
// '?' for any one character, and every other character for itself.
bool MatchesShape(std::string_view text, std::string_view shape);

}  // namespace zel::test
