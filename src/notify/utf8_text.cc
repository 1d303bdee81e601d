/*
 * Converts ANSI code-page text to UTF-8 by widening it to UTF-16 and narrowing it again, leaving
 * the output untouched when either step fails.
 */
#include "notify/utf8_text.h"

#include "common/mbwc.h"
#include "platform/codepage.h"

bool AnsiToUtf8(const char* ansi, std::string* utf8) {
  if (ansi == nullptr || ansi[0] == '\0') {
    utf8->clear();
    return true;
  }
  std::u16string wide;
  if (MBWC::MBToWString(ansi, wide, zel::platform::kCodePageAnsi, 0) == 0) return false;
  std::string out;
  if (MBWC::WCToMBString(wide.c_str(), out, zel::platform::kCodePageUtf8, 0) == 0) return false;
  *utf8 = std::move(out);
  return true;
}
