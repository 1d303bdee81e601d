/*
 * Wraps the platform's code-page conversions in Windows-style calls. The private Widen and Narrow
 * convert whole null-terminated texts, CountWithTerminator turns the converted length into the
 * count Windows reports, and SetError passes a failure code only to callers that asked for one.
 * The buffer form converts into a temporary and copies it only when the text and its terminator
 * fit. The string forms move the temporary into out only on success, and the returning forms wrap
 * them.
 */
#include "common/mbwc.h"

#include <climits>
#include <cstring>
#include <string_view>

#include "common/trace.h"
#include "platform/codepage.h"

namespace MBWC {
namespace {

using zel::platform::kConvInvalidParameter;
using zel::platform::kConvOk;

// Converts the text (without its terminator) to UTF-16; the Windows error
// number on failure, *out untouched.
int Widen(const char* text, uint32_t codePage, uint32_t flags, std::u16string* out) {
  if (text == nullptr) return kConvInvalidParameter;
  // Only the MB bit makes widening strict; narrowing below accepts either bit.
  bool strict = (flags & kMbErrInvalidChars) != 0;
  return zel::platform::ToWide(codePage, std::string_view(text), out, strict);
}

int Narrow(const char16_t* text, uint32_t codePage, uint32_t flags, std::string* out) {
  if (text == nullptr) return kConvInvalidParameter;
  bool strict = (flags & (kMbErrInvalidChars | kWcErrInvalidChars)) != 0;
  return zel::platform::FromWide(codePage, std::u16string_view(text), out, strict);
}

// The count the Windows calls report: the text plus its terminator, which
// must fit an int.
int CountWithTerminator(size_t length, int* rc) {
  // A length of INT_MAX - 1 still reports INT_MAX; a length of INT_MAX or more fails with error
  // 87.
  if (length >= static_cast<size_t>(INT_MAX)) {
    *rc = kConvInvalidParameter;
    return 0;
  }
  return static_cast<int>(length + 1);
}

void SetError(uint32_t* error, int rc) {
  if (error != nullptr) *error = static_cast<uint32_t>(rc);
}

}  // namespace

int MBToWC(const char* multiByte, char16_t* buffer, int capacity, uint32_t codePage,
           uint32_t flags) {
  std::u16string wide;
  if (Widen(multiByte, codePage, flags, &wide) != kConvOk) return 0;
  int rc = kConvOk;
  int needed = CountWithTerminator(wide.size(), &rc);
  if (rc != kConvOk) return 0;
  // needed is at least 1, so a zero or negative capacity always fails here.
  if (needed > capacity) {
    ZEL_TRACE(70,
              "[MBWC::MBToWC] MBWC error. Not enough buffer or wrong function was called. "
              "pszMultiByteStr=%s, nWideCharLength=%d, CodePage=%d, dwFlags=%d",
              multiByte, capacity, static_cast<int>(codePage), static_cast<int>(flags));
    return 0;
  }
  // A null buffer returns 0 only after the size check, so this form cannot be used to ask for the
  // needed size; none of its failures sets an error code.
  if (buffer == nullptr) return 0;
  std::memcpy(buffer, wide.data(), wide.size() * sizeof(char16_t));
  buffer[wide.size()] = u'\0';
  return needed;
}

int MBToWString(const char* multiByte, std::u16string& out, uint32_t codePage, uint32_t flags,
                uint32_t* error) {
  std::u16string wide;
  int rc = Widen(multiByte, codePage, flags, &wide);
  int count = rc == kConvOk ? CountWithTerminator(wide.size(), &rc) : 0;
  if (rc != kConvOk) {
    SetError(error, rc);
    return 0;
  }
  out = std::move(wide);
  return count;
}

std::u16string MBToWString(const char* multiByte, uint32_t* error, uint32_t codePage,
                           uint32_t flags) {
  std::u16string out;
  // The count is dropped; on failure out is still empty.
  MBToWString(multiByte, out, codePage, flags, error);
  return out;
}

int WCToMBString(const char16_t* wide, std::string& out, uint32_t codePage, uint32_t flags,
                 uint32_t* error) {
  std::string narrow;
  int rc = Narrow(wide, codePage, flags, &narrow);
  int count = rc == kConvOk ? CountWithTerminator(narrow.size(), &rc) : 0;
  if (rc != kConvOk) {
    SetError(error, rc);
    return 0;
  }
  out = std::move(narrow);
  return count;
}

std::string WCToMB(const char16_t* wide, uint32_t* error, uint32_t codePage, uint32_t flags) {
  std::string out;
  WCToMBString(wide, out, codePage, flags, error);
  return out;
}

}  // namespace MBWC
