// Text encodings of stored secrets and key material: hexadecimal and Base64.
// Pure functions on byte strings (std::string holds bytes); thread-safe;
// nothing here allocates beyond its result or throws except std::bad_alloc.
#pragma once

#include <string>
#include <string_view>

namespace zel {

// The value of one hexadecimal digit (either case), or -1.
int HexDigitValue(char c);

// Two digits per byte, either letter case. As the stored-secret schemes
// read it: a character that is no hexadecimal digit counts as 0, and a
// trailing odd digit is ignored (half as many bytes as digits, rounded down).
std::string HexDecodeLenient(std::string_view hex);

// Strict form for key settings: an even number of hexadecimal digits and
// nothing else. False (and *out unchanged) otherwise.
bool HexDecodeStrict(std::string_view hex, std::string* out);

// Two upper-case digits per byte ("%02X").
std::string HexEncodeUpper(std::string_view bytes);

// Base64, standard alphabet, canonical form only: a non-empty multiple of
// four characters, '=' only as the last one or two, no whitespace. False
// (and *out unchanged) for anything else.
bool Base64DecodeStrict(std::string_view text, std::string* out);

}  // namespace zel
