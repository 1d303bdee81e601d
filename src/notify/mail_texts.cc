#include "notify/mail_texts.h"

#include <climits>
#include <cstring>
#include <new>
#include <string>

#include "common/mbwc.h"
#include "platform/codepage.h"
#include "zelshare/zelshare.h"

namespace zel {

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
  // A text the code page cannot convert is sent empty.
  std::u16string wide;
  try {
    MBWC::MBToWString(body, wide, platform::kCodePageAnsi, 0, nullptr);
  } catch (const std::bad_alloc&) {
    return false;
  }
  out->utf8.reset(WideToUtf8(wide.c_str()));
  out->charset = "utf-8";
  return out->utf8 != nullptr;
}

}  // namespace zel
