// The MBWC conversions, WideToUtf8 and AnsiToWideAlloc over arbitrary
// bytes. Input: a byte choosing the code page (65001, 1252, 932 or the ANSI
// code page), strict or lenient conversion and the locale (UTF-8, CP1252 or
// Shift-JIS, which sets the ANSI code page); a capacity byte; then the text,
// read once as narrow text (up to its first NUL) and once as UTF-16LE units
// (up to the first zero unit). Checked:
//  - every form of a conversion gives the same result; MBToWC writes
//    nothing into a buffer that is too small;
//  - lenient conversions never fail, and strict ones that succeed give
//    back the text for UTF-8 and 1252;
//  - WideToUtf8 gives valid UTF-8 of the text with every unpaired
//    surrogate replaced by U+FFFD;
//  - AnsiToWideAlloc gives the lenient conversion from the ANSI code page,
//    with two zero units after it.
#include <stdlib.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "common/mbwc.h"
#include "common/text_conversion.h"
#include "platform/codepage.h"

namespace {

const uint32_t kCodePages[] = {65001, 1252, 932, 0};
const char* const kLocales[] = {"C.UTF-8", "en_US.CP1252", "ja_JP.SJIS", "ja_JP.UTF-8"};

void Check(bool ok) {
  if (!ok) abort();
}

bool IsHigh(char16_t u) { return u >= 0xD800 && u <= 0xDBFF; }
bool IsLow(char16_t u) { return u >= 0xDC00 && u <= 0xDFFF; }

// The text with every surrogate that is not part of a pair made U+FFFD.
std::u16string PairedOnly(const std::u16string& in) {
  std::u16string out;
  for (size_t i = 0; i < in.size(); ++i) {
    if (IsHigh(in[i]) && i + 1 < in.size() && IsLow(in[i + 1])) {
      out += in[i];
      out += in[++i];
    } else {
      out += IsHigh(in[i]) || IsLow(in[i]) ? u'\xFFFD' : in[i];
    }
  }
  return out;
}

void CheckWiden(const std::string& narrow, uint32_t codePage, uint32_t flags, size_t capacity) {
  const bool strict = (flags & MBWC::kMbErrInvalidChars) != 0;
  std::u16string wide = u"untouched";
  uint32_t error = 0;
  int n = MBWC::MBToWString(narrow.c_str(), wide, codePage, flags, &error);
  uint32_t error2 = 0;
  std::u16string returned = MBWC::MBToWString(narrow.c_str(), &error2, codePage, flags);
  Check(error == error2);
  if (n == 0) {
    Check(strict && error == 1113);
    Check(wide == u"untouched" && returned.empty());
  } else {
    Check(error == 0 && static_cast<size_t>(n) == wide.size() + 1 && returned == wide);
  }

  // The fixed buffer form, with a guard unit after the capacity.
  std::vector<char16_t> buffer(capacity + 1, u'\x5A5A');
  int m = MBWC::MBToWC(narrow.c_str(), buffer.data(), static_cast<int>(capacity), codePage, flags);
  if (n > 0 && static_cast<size_t>(n) <= capacity) {
    Check(m == n);
    Check(std::u16string(buffer.data()) == wide);
    for (size_t i = n; i <= capacity; ++i) Check(buffer[i] == u'\x5A5A');
  } else {
    Check(m == 0);
    for (char16_t u : buffer) Check(u == u'\x5A5A');
  }

  if (n > 0 && strict && (codePage == 65001 || codePage == 1252))
    Check(MBWC::WCToMB(wide.c_str(), nullptr, codePage, MBWC::kWcErrInvalidChars) == narrow);
}

void CheckNarrow(const std::u16string& wide, uint32_t codePage, uint32_t flags) {
  const bool strict = (flags & MBWC::kMbErrInvalidChars) != 0;
  std::string narrow = "untouched";
  uint32_t error = 0;
  int n = MBWC::WCToMBString(wide.c_str(), narrow, codePage, flags, &error);
  uint32_t error2 = 0;
  std::string returned = MBWC::WCToMB(wide.c_str(), &error2, codePage, flags);
  Check(error == error2);
  if (n == 0) {
    Check(strict && error == 1113);
    Check(narrow == "untouched" && returned.empty());
  } else {
    Check(error == 0 && static_cast<size_t>(n) == narrow.size() + 1 && returned == narrow);
  }
}

void CheckWideToUtf8(const std::u16string& wide) {
  char* utf8 = WideToUtf8(wide.c_str());
  Check(utf8 != nullptr);
  std::u16string back;
  Check(zel::platform::ToWide(65001, utf8, &back, true) == zel::platform::kConvOk);
  Check(back == PairedOnly(wide));
  std::free(utf8);
}

void CheckAnsiToWideAlloc(const std::string& narrow) {
  char16_t* wide = nullptr;
  AnsiToWideAlloc(narrow.c_str(), &wide);
  Check(wide != nullptr);
  std::u16string expected = MBWC::MBToWString(narrow.c_str(), nullptr, 0, 0);
  Check(std::u16string(wide) == expected);
  Check(wide[expected.size()] == 0 && wide[expected.size() + 1] == 0);
  std::free(wide);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2 || size > (1u << 16)) return 0;
  const uint32_t codePage = kCodePages[data[0] & 3];
  const uint32_t flags = (data[0] & 4) ? MBWC::kMbErrInvalidChars : 0;
  setenv("LC_ALL", kLocales[(data[0] >> 3) & 3], 1);
  const size_t capacity = data[1];
  const uint8_t* text = data + 2;
  const size_t length = size - 2;

  std::string narrow(reinterpret_cast<const char*>(text), length);
  narrow.resize(std::strlen(narrow.c_str()));
  std::u16string wide;
  for (size_t i = 0; i + 1 < length; i += 2) {
    char16_t u = static_cast<char16_t>(text[i] | (text[i + 1] << 8));
    if (u == 0) break;
    wide += u;
  }

  CheckWiden(narrow, codePage, flags, capacity);
  CheckNarrow(wide, codePage, flags);
  CheckWideToUtf8(wide);
  CheckAnsiToWideAlloc(narrow);
  return 0;
}
