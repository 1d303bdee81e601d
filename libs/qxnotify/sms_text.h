// The text of one SMS for a modem in text mode (AT+CMGF=1). A message of
// printable ASCII that the GSM 7-bit alphabet holds (every such character
// but '`'; tab becomes a space, any line break LF) is sent as GSM text
// with the IRA character set and cut at 160 GSM characters (the extension
// characters ^ { } \ [ ] ~ | count two). Anything else is sent as UCS-2
// (AT+CSCS="UCS2", data coding 8) in hex, cut at 70 UTF-16 units without
// splitting a surrogate pair. Pure functions, thread-safe.
#pragma once

#include <string>
#include <string_view>

namespace qx {

struct SmsText {
  bool ucs2 = false;
  std::string payload;  // IRA text, or UCS-2 as upper-case hex
};

SmsText EncodeSms(std::u16string_view text);

// UTF-16 code units as 4 upper-case hex digits each.
std::string Ucs2Hex(std::u16string_view text);

// Digits with an optional leading '+', 1 to 20 digits: nothing that could
// end the quoted AT+CMGS argument or start another command.
bool IsValidPagerNumber(std::string_view number);

}  // namespace qx
