#include "notify/mail_texts.h"

#include <climits>
#include <cstring>
#include <new>
#include <string>
#include <string_view>

#include "common/mbwc.h"
#include "platform/codepage.h"
#include "zelshare/zelshare.h"

namespace zel {

namespace {

// Well-formed UTF-8 (RFC 3629): no overlong form, no surrogate, nothing
// above U+10FFFF, no cut sequence. Exactly the texts that UTF-8 to UTF-16
// and back returns unchanged; any other byte would become U+FFFD.
bool IsWellFormedUtf8(std::string_view text) {
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const auto* end = p + text.size();
  auto cont = [](unsigned char c) { return (c & 0xC0) == 0x80; };
  while (p < end) {
    unsigned char c = *p;
    if (c < 0x80) {
      ++p;
      continue;
    }
    size_t left = static_cast<size_t>(end - p);
    if (c >= 0xC2 && c <= 0xDF) {
      if (left < 2 || !cont(p[1])) return false;
      p += 2;
    } else if (c >= 0xE0 && c <= 0xEF) {
      // E0 needs A0..BF (no overlong), ED needs 80..9F (no surrogate).
      unsigned char lo = c == 0xE0 ? 0xA0 : 0x80, hi = c == 0xED ? 0x9F : 0xBF;
      if (left < 3 || p[1] < lo || p[1] > hi || !cont(p[2])) return false;
      p += 3;
    } else if (c >= 0xF0 && c <= 0xF4) {
      // F0 needs 90..BF (no overlong), F4 needs 80..8F (up to U+10FFFF).
      unsigned char lo = c == 0xF0 ? 0x90 : 0x80, hi = c == 0xF4 ? 0x8F : 0xBF;
      if (left < 4 || p[1] < lo || p[1] > hi || !cont(p[2]) || !cont(p[3])) return false;
      p += 4;
    } else {
      return false;
    }
  }
  return true;
}

// True when the conversion to UTF-8 through UTF-16 would give `text` back
// byte for byte, so that it can be skipped.
bool IsItsOwnUtf8Form(std::string_view text) {
  uint32_t codePage = platform::AnsiCodePage();
  if (platform::IsAscii(text)) return platform::KeepsAscii(codePage);
  return codePage == platform::kCodePageUtf8 && IsWellFormedUtf8(text);
}

}  // namespace

std::string PrepareMailSubject(const char* subject) {
  char buffer[kMailSubjectBufferSize] = {};
  if (subject != nullptr) {
    size_t keep = platform::CutAtCharBoundary(subject, strlen(subject),
                                              kMailSubjectBufferSize - 1);
    memcpy(buffer, subject, keep);
  }
  zel_Rfc2047SubjectConvert(buffer, sizeof buffer);
  return buffer;
}

std::string PrepareMailSender(const char* sender) {
  std::string text = sender == nullptr ? "" : sender;
  if (text.find('@') != std::string::npos) return text;
  return "\"" + text + "\"";
}

bool PrepareMailBody(const char* body, MailBody* out) {
  if (body == nullptr) body = "";
  size_t n = strlen(body);
  // The converters count in an int.
  if (n > (static_cast<size_t>(INT_MAX) - 1) / 4) return false;
  if (platform::SystemLanguageId() == platform::kLangJapanese) {
    // ISO-2022-JP escapes grow the text in place: room for four times it.
    size_t capacity = 4 * n + 1;
    out->jis.reset(new (std::nothrow) char[capacity]());
    if (!out->jis) return false;
    memcpy(out->jis.get(), body, n);
    zel_ConvertSJIStoJIS(out->jis.get(), capacity);
    out->narrow = out->jis.get();
    out->charset = "iso-2022-jp";
    return true;
  }
  out->narrow = body;
  out->charset = "utf-8";
  // Most bodies are ASCII or already UTF-8: no conversion, no copy.
  if (IsItsOwnUtf8Form(std::string_view(body, n))) return true;
  // A text the code page cannot convert is sent empty.
  std::u16string wide;
  try {
    MBWC::MBToWString(body, wide, platform::kCodePageAnsi, 0, nullptr);
  } catch (const std::bad_alloc&) {
    return false;
  }
  out->utf8.reset(WideToUtf8(wide.c_str()));
  return out->utf8 != nullptr;
}

}  // namespace zel
