/*
 * Decodes what the mail transport sent so tests can compare plain text: quoted-printable bodies,
 * Base64 text, and header words of the form =?charset?B?...?=, and matches texts against a
 * fixed-length shape. DecodeEncodedWords hands each word's payload to Base64Decode, and the other
 * functions stand alone. No function keeps state between calls.
 */
#include "support/transport_check.h"

#include <cctype>

namespace zel::test {

std::string QuotedPrintableDecode(std::string_view t) {
  std::string out;
  for (size_t i = 0; i < t.size(); ++i) {
    if (t[i] != '=') {
      out += t[i];
    } else if (i + 2 < t.size() && t[i + 1] == '\r' && t[i + 2] == '\n') {
      // '=' followed by CRLF is a soft line break, so the '=' and the CRLF are both dropped:
      // "ab=\r\ncd" gives "abcd".
      i += 2;  // soft line break
    } else if (i + 2 < t.size() && std::isxdigit(static_cast<unsigned char>(t[i + 1])) &&
               std::isxdigit(static_cast<unsigned char>(t[i + 2]))) {
      // Two hex digits make one byte, so "=3D" becomes '='. An '=' that has neither two hex digits
      // nor CRLF after it is kept as it is.
      out += char(std::stoi(std::string(t.substr(i + 1, 2)), nullptr, 16));
      i += 2;
    } else {
      out += '=';
    }
  }
  return out;
}

std::string Base64Decode(std::string_view t) {
  auto value = [](char c) -> int {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
  };
  std::string out;
  // Each character adds six bits, and one byte is emitted once eight are pending. Padding '=' and
  // whitespace map to -1 and are skipped. For example, "TWE=" gives 'M' after 12 bits and 'a'
  // after 18, and the 2 leftover bits are dropped.
  uint32_t acc = 0;
  int bits = 0;
  for (char c : t) {
    int v = value(c);
    if (v < 0) continue;
    acc = (acc << 6) | uint32_t(v);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out += char((acc >> bits) & 0xFF);
    }
  }
  return out;
}

std::string DecodeEncodedWords(std::string_view t) {
  std::string out;
  size_t pos = 0;
  bool lastWasWord = false;
  while (pos < t.size()) {
    size_t start = t.find("=?", pos);
    if (start == std::string_view::npos) {
      out += t.substr(pos);
      break;
    }
    std::string_view between = t.substr(pos, start - pos);
    // Text before the first word is always kept. Between two words, only text that is all blanks
    // is dropped.
    if (!(lastWasWord && between.find_first_not_of(" \t\r\n") == std::string_view::npos))
      out += between;
    size_t q1 = t.find('?', start + 2);
    size_t q2 = q1 == std::string_view::npos ? q1 : t.find('?', q1 + 1);
    // The payload starts after the second '?' following "=?" (past the charset and the encoding
    // letter) and ends at the next "?=". It is decoded as Base64 whatever the letter is. An
    // unterminated word is copied through unchanged.
    size_t end = q2 == std::string_view::npos ? q2 : t.find("?=", q2 + 1);
    if (end == std::string_view::npos) {
      out += t.substr(start);
      break;
    }
    out += Base64Decode(t.substr(q2 + 1, end - q2 - 1));
    pos = end + 2;
    lastWasWord = true;
  }
  return out;
}

bool MatchesShape(std::string_view text, std::string_view shape) {
  // The lengths must be equal: "12:05" fits "##:##", but "2:05" does not.
  if (text.size() != shape.size()) return false;
  for (size_t i = 0; i < text.size(); ++i) {
    char s = shape[i];
    if (s == '?') continue;
    if (s == '#' ? !std::isdigit(static_cast<unsigned char>(text[i])) : text[i] != s) return false;
  }
  return true;
}

}  // namespace zel::test
