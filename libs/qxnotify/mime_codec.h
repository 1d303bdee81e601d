// MIME encodings for mail: Base64, quoted-printable bodies and RFC 2047
// encoded words. Pure functions, thread-safe.
#pragma once

#include <string>
#include <string_view>

namespace qx {

std::string Base64Encode(std::string_view in);

// Quoted-printable (RFC 2045) of a body whose line ends are CRLF: CRLF
// stays a hard line break, lines are soft-broken to at most 76 characters,
// '=' and bytes outside printable ASCII are escaped, as are a space or tab
// at the end of a line.
std::string QuotedPrintableEncode(std::string_view crlfText);

// One line of that encoding, for building a body line by line: `line`
// holds no CR or LF; its encoded form (soft breaks included, without the
// hard CRLF that ends it) is appended to *out. QuotedPrintableLineSize is
// the number of bytes the append adds, so that a caller can reserve once.
void AppendQuotedPrintableLine(std::string_view line, std::string* out);
size_t QuotedPrintableLineSize(std::string_view line);

// RFC 2047 "B" encoded words for UTF-8 text, each at most 75 characters,
// never splitting a character, joined by single spaces.
std::string EncodedWordsUtf8(std::string_view utf8);

}  // namespace qx
