// Code pages: the system's ANSI code page and language id, taken from the
// locale of the environment (LC_ALL, else LC_CTYPE, else LANG; C or POSIX
// means UTF-8), and conversions between code pages through iconv.
//
// Code page numbers are the Windows ones: 0 = the ANSI code page,
// 65001 = UTF-8, 1252, 932 (CP932, not SHIFT_JIS), 50220 = ISO-2022-JP,
// 1200 = UTF-16LE. Wide text is UTF-16LE in std::u16string.
// Every function is thread-safe: each thread keeps its own iconv
// descriptors, and 7-bit text in a code page that holds ASCII as itself is
// widened or narrowed without iconv. The environment is read on each call,
// so a test may switch locales between calls.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace zel::platform {

constexpr uint32_t kCodePageAnsi = 0;
constexpr uint32_t kCodePageUtf8 = 65001;
constexpr uint32_t kCodePageUtf16Le = 1200;
constexpr uint32_t kCodePageIso2022Jp = 50220;
constexpr uint16_t kLangJapanese = 1041;

// The ANSI code page in force (never 0), and its iconv name.
uint32_t AnsiCodePage();
std::string CodesetName(uint32_t codePage);  // iconv name; "" when unknown

// GetSystemDefaultLangID: 1041 for a "ja" locale, else the language's
// usual id (1033 for English, C and POSIX).
uint16_t SystemLanguageId();

// Error codes of a failed conversion, with their Windows numbers.
enum ConvError : int {
  kConvOk = 0,
  kConvNoMemory = 8,              // ERROR_NOT_ENOUGH_MEMORY
  kConvInsufficientBuffer = 122,  // ERROR_INSUFFICIENT_BUFFER
  kConvInvalidParameter = 87,     // ERROR_INVALID_PARAMETER (unknown code page)
  kConvNoUnicodeTranslation = 1113,  // ERROR_NO_UNICODE_TRANSLATION
};

// Narrow text in `codePage` to UTF-16LE. With strict set, an invalid
// sequence fails with kConvNoUnicodeTranslation; otherwise each invalid
// byte becomes U+FFFD. Returns kConvOk and fills *out, or an error and
// leaves *out as it was.
int ToWide(uint32_t codePage, std::string_view in, std::u16string* out, bool strict = false);

// UTF-16LE to narrow text in `codePage`. A character the code page cannot
// hold, or an unpaired surrogate, becomes `defaultChar` (strict: the call
// fails with kConvNoUnicodeTranslation). Same out-parameter rule as ToWide.
int FromWide(uint32_t codePage, std::u16string_view in, std::string* out, bool strict = false,
             char defaultChar = '?');

// True when every byte of `text` is below 0x80.
bool IsAscii(std::string_view text);

// True when ASCII text in `codePage` (0 = ANSI) comes back unchanged from
// the conversion to UTF-16LE and back, so that the round trip can be
// skipped: the code set maps the 128 ASCII characters to themselves, each
// alone and with no shift state (checked against iconv once per code set
// and thread). False for a code page iconv does not know.
bool KeepsAscii(uint32_t codePage);

// Number of bytes of `s` (length `len`) to keep so that at most `max`
// bytes remain and the cut falls on a character boundary of `codePage`
// (0 = ANSI). Never cuts inside a multi-byte character.
size_t CutAtCharBoundary(const char* s, size_t len, size_t max, uint32_t codePage = kCodePageAnsi);

}  // namespace zel::platform
