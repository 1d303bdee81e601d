/*
 * Encodes a message as one SMS payload and checks pager numbers. EncodeSms uses FitsGsmText to
 * choose between GSM text, trimmed by septet cost, and UCS-2, trimmed by code units and turned
 * into hex by Ucs2Hex.
 */
#include "sms_text.h"

#include <cstdio>

namespace qx {
namespace {

constexpr size_t kMaxSeptets = 160;
constexpr size_t kMaxUcs2Units = 70;

bool IsGsmExtension(char16_t c) {
  switch (c) {
    case u'^': case u'{': case u'}': case u'\\': case u'[': case u']': case u'~': case u'|':
      return true;
    default:
      return false;
  }
}

bool FitsGsmText(std::u16string_view text) {
  for (char16_t c : text)
    if (!((c >= 0x20 && c <= 0x7E && c != u'`') || c == u'\n' || c == u'\r' || c == u'\t'))
      return false;
  return true;
}

}  // namespace

std::string Ucs2Hex(std::u16string_view text) {
  std::string out;
  char unit[5];
  for (char16_t c : text) {
    // Five bytes hold four hex digits and the terminator; a char16_t never exceeds 0xFFFF, so each
    // unit gives exactly four digits.
    snprintf(unit, sizeof unit, "%04X", unsigned(c));
    out += unit;
  }
  return out;
}

SmsText EncodeSms(std::u16string_view text) {
  SmsText sms;
  if (FitsGsmText(text)) {
    size_t septets = 0;
    for (size_t i = 0; i < text.size(); ++i) {
      char16_t c = text[i];
      char out = char(c);
      if (c == u'\t') out = ' ';
      if (c == u'\r') {
        out = '\n';
        // CR LF becomes a single LF, as does a lone CR.
        if (i + 1 < text.size() && text[i + 1] == u'\n') ++i;
      }
      size_t cost = IsGsmExtension(c) ? 2 : 1;
      // Stops at the first character that does not fit: with 159 septets used, '{' would make 161
      // and ends the text there.
      if (septets + cost > kMaxSeptets) break;
      septets += cost;
      sms.payload += out;
    }
    return sms;
  }
  sms.ucs2 = true;
  size_t n = text.size() < kMaxUcs2Units ? text.size() : kMaxUcs2Units;
  // If unit 70 is a high surrogate it is dropped together with its pair, leaving 69 units.
  if (n < text.size() && n > 0 && text[n - 1] >= 0xD800 && text[n - 1] <= 0xDBFF) --n;
  sms.payload = Ucs2Hex(text.substr(0, n));
  return sms;
}

bool IsValidPagerNumber(std::string_view number) {
  if (!number.empty() && number.front() == '+') number.remove_prefix(1);
  if (number.empty() || number.size() > 20) return false;
  for (char c : number)
    if (c < '0' || c > '9') return false;
  return true;
}

}  // namespace qx
