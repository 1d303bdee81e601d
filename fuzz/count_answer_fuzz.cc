// The count answers of the database service are read field by field with
// CCmdProtocol::ExtractNumber. Here the answer is arbitrary UTF-16LE bytes:
// every TAB-separated field is read as a number and compared with the rule
// the header states (cut to 19 characters; blanks, one sign, then digits up
// to the first other character; the low 32 bits), and fields past the end
// read as 0. The same bytes are also read as the count queries read an
// answer: up to the first NUL character.
#include <stdlib.h>

#include <cstdint>
#include <string>
#include <vector>

#include "dbclient/cmd_protocol.h"

namespace {

void Check(bool ok) {
  if (!ok) abort();
}

bool IsBlank(char16_t c) { return c == u' ' || (c >= u'\t' && c <= u'\r'); }

// The number a field should read as, written out from the rule.
int32_t Expected(const std::u16string& field) {
  std::u16string f = field.substr(0, CCmdProtocol::kNumberFieldChars - 1);
  size_t i = 0;
  while (i < f.size() && IsBlank(f[i])) ++i;
  bool negative = false;
  if (i < f.size() && (f[i] == u'-' || f[i] == u'+')) negative = f[i++] == u'-';
  uint32_t value = 0;
  for (; i < f.size() && f[i] >= u'0' && f[i] <= u'9'; ++i)
    value = value * 10u + static_cast<uint32_t>(f[i] - u'0');
  if (negative) value = 0u - value;
  return static_cast<int32_t>(value);
}

std::vector<std::u16string> Fields(const std::u16string& text) {
  std::vector<std::u16string> fields;
  if (text.empty()) return fields;
  size_t start = 0;
  while (true) {
    size_t tab = text.find(u'\t', start);
    fields.push_back(text.substr(start, tab == std::u16string::npos ? tab : tab - start));
    if (tab == std::u16string::npos) break;
    start = tab + 1;
    if (start == text.size()) break;  // a separator at the very end opens no field
  }
  return fields;
}

void CheckAnswer(CCmdProtocol& answer, const std::u16string& text) {
  for (const std::u16string& field : Fields(text)) {
    Check(!answer.AtEnd());
    Check(answer.ExtractNumber() == Expected(field));
  }
  Check(answer.AtEnd());
  for (int i = 0; i < 3; ++i) Check(answer.ExtractNumber() == 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 16)) return 0;
  std::u16string text;
  for (size_t i = 0; i + 1 < size; i += 2)
    text += static_cast<char16_t>(data[i] | (data[i + 1] << 8));
  {
    CCmdProtocol answer(data, static_cast<int>(size));
    CheckAnswer(answer, text);
  }
  {
    // As the count queries read an answer: two NUL bytes appended, then
    // UTF-16 up to the first NUL character (an odd last byte pairs with
    // the first NUL, and the string's own terminator may end the scan).
    std::string bytes(reinterpret_cast<const char*>(data), size);
    bytes.append(2, '\0');
    const char* p = bytes.c_str();
    std::u16string units;
    for (size_t i = 0;; i += 2) {
      char16_t u = static_cast<char16_t>(static_cast<uint8_t>(p[i]) |
                                         (static_cast<uint8_t>(p[i + 1]) << 8));
      if (u == 0) break;
      units += u;
    }
    CCmdProtocol answer(bytes.data(), -1);
    CheckAnswer(answer, units);
  }
  return 0;
}
