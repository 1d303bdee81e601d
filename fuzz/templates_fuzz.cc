// Fuzzes the message template expansions with bounded message buffers.
// Input: kind and locale byte, capacity byte, 16 bytes of numbers, then the
// template and up to four text arguments separated by NUL bytes (a missing
// argument is null). Template and message each sit at the end of their own
// allocation, so AddressSanitizer sees any write past them.
#include <stdlib.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "notify/templates.h"

namespace {

using zel::notify::TemplateExpansion;

const char* const kLocales[] = {"C.UTF-8", "ja_JP.SJIS", "en_US.CP1252", "zh_CN.GB18030"};

std::unique_ptr<char[]> CopyExact(const std::string& text) {
  std::unique_ptr<char[]> copy(new char[text.size() + 1]);
  std::memcpy(copy.get(), text.c_str(), text.size() + 1);
  return copy;
}

void Check(bool ok) {
  if (!ok) abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 18) return 0;
  setenv("LC_ALL", kLocales[(data[0] >> 2) & 3], 1);
  size_t capacity = data[1];
  int32_t numbers[4];
  std::memcpy(numbers, data + 2, sizeof numbers);

  std::vector<std::string> parts;
  std::string rest(reinterpret_cast<const char*>(data) + 18, size - 18);
  for (size_t start = 0; parts.size() < 5;) {
    size_t nul = rest.find('\0', start);
    parts.push_back(rest.substr(start, nul == std::string::npos ? nul : nul - start));
    if (nul == std::string::npos) break;
    start = nul + 1;
  }
  auto arg = [&](size_t i) { return i < parts.size() ? parts[i].c_str() : nullptr; };
  NotifyStringArgs texts = {arg(1), arg(2), arg(3), arg(4)};

  TemplateExpansion how;
  switch (data[0] & 3) {
    case 0: how = zel::notify::PlainExpansion(); break;
    case 1: how = zel::notify::NumericExpansion((data[0] & 0x10) ? nullptr : numbers); break;
    case 2: how = zel::notify::TextExpansion((data[0] & 0x10) ? nullptr : &texts); break;
    default:
      how = zel::notify::OutbreakExpansion(numbers[0], numbers[1], (data[0] & 0x10) ? 16 : 1);
      break;
  }

  const std::string& tmpl = parts[0];
  size_t length = zel::notify::ExpandedLength(tmpl.c_str(), how);

  // The whole message, in a buffer of exactly the measured size.
  auto fullTemplate = CopyExact(tmpl);
  std::unique_ptr<char[]> full(new char[length + 1]);
  zel::notify::ExpandTemplate(fullTemplate.get(), full.get(), length + 1, how);
  Check(std::strlen(full.get()) == length);
  Check(std::strlen(fullTemplate.get()) <= tmpl.size());

  // The same message in a buffer of the fuzzed capacity: a prefix of it.
  auto boundedTemplate = CopyExact(tmpl);
  std::unique_ptr<char[]> bounded(capacity > 0 ? new char[capacity] : nullptr);
  zel::notify::ExpandTemplate(boundedTemplate.get(), bounded.get(), capacity, how);
  if (capacity > 0) {
    size_t kept = strnlen(bounded.get(), capacity);
    Check(kept < capacity);
    Check(std::memcmp(bounded.get(), full.get(), kept) == 0);
    if (length < capacity) Check(kept == length);
  }
  Check(std::strcmp(boundedTemplate.get(), fullTemplate.get()) == 0);
  return 0;
}
