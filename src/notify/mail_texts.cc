#include "notify/mail_texts.h"

#include <climits>
#include <cstring>
#include <new>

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
  // MBToWC counts its capacity in an int.
  if (n > (static_cast<size_t>(INT_MAX) - 1) / 4) return false;
  size_t capacity = 4 * n + 1;
  out->narrow.reset(new (std::nothrow) char[capacity]());
  std::unique_ptr<char16_t[]> wide(new (std::nothrow) char16_t[capacity]());
  if (!out->narrow || !wide) return false;
  MBWC::MBToWC(body, wide.get(), static_cast<int>(capacity), platform::kCodePageAnsi, 0);
  memcpy(out->narrow.get(), body, n);

  if (platform::SystemLanguageId() == platform::kLangJapanese) {
    zel_ConvertSJIStoJIS(out->narrow.get(), capacity);
    out->charset = "iso-2022-jp";
    return true;
  }
  out->utf8.reset(WideToUtf8(wide.get()));
  out->charset = "utf-8";
  return out->utf8 != nullptr;
}

}  // namespace zel
