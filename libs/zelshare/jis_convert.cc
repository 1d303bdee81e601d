// zel_ConvertSJIStoJIS: a mail text in ISO-2022-JP, in place.
#include <string_view>
#include <vector>

#include "zelshare/mail_charset.h"
#include "zelshare/zelshare.h"

namespace zel::zelshare {
namespace {

void ConvertToJis(char* buffer, size_t capacity) {
  size_t length = TerminateText(buffer, capacity);
  std::vector<MailChar> chars;
  if (!ToMailChars(std::string_view(buffer, length), MailCharset::kIso2022Jp, &chars)) return;
  MailTextWriter text;
  for (const MailChar& c : chars) {
    if (text.ClosedLengthWith(c) > capacity - 1) break;
    text.Append(c);
  }
  StoreText(buffer, capacity, text.Take());
}

}  // namespace
}  // namespace zel::zelshare

extern "C" void zel_ConvertSJIStoJIS(char* buffer, size_t capacity) {
  if (buffer == nullptr || capacity == 0) return;
  try {
    zel::zelshare::ConvertToJis(buffer, capacity);
  } catch (...) {
    // Out of memory: the text stays as it was.
  }
}
