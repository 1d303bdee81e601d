// INI reading and editing over arbitrary text. Input: an operation byte,
// then section, key and value separated by NUL bytes, then the file's text
// (which may hold anything). The operation sets the key, deletes the key
// or deletes the section, as WritePrivateProfileStringA would, after
// IsWritable allowed it. Checked afterwards:
//  - the key reads back as written (set) or is gone (deletions);
//  - the same edit a second time changes nothing;
//  - every key of every other section reads as before, and the other
//    sections keep their order.
#include <stdlib.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/profile_text.h"

namespace {

namespace pt = zel::platform::profile_text;

void Check(bool ok) {
  if (!ok) abort();
}

bool SameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i] >= 'A' && a[i] <= 'Z' ? static_cast<char>(a[i] + 32) : a[i];
    char y = b[i] >= 'A' && b[i] <= 'Z' ? static_cast<char>(b[i] + 32) : b[i];
    if (x != y) return false;
  }
  return true;
}

// Splits off the text up to the next NUL (or the end).
std::string_view TakePart(std::string_view* rest) {
  size_t nul = rest->find('\0');
  std::string_view part = rest->substr(0, nul);
  rest->remove_prefix(nul == std::string_view::npos ? rest->size() : nul + 1);
  return part;
}

// Every (section, key, value) as read from `text`, first sections only.
struct Snapshot {
  std::vector<std::string> sections;
  std::vector<std::vector<std::pair<std::string, std::optional<std::string>>>> keys;
};

Snapshot Read(std::string_view text) {
  Snapshot s;
  for (std::string_view section : pt::SectionNames(text)) {
    s.sections.emplace_back(section);
    auto& keys = s.keys.emplace_back();
    for (std::string_view key : pt::KeyNames(text, section)) {
      auto value = pt::FindValue(text, section, key);
      keys.emplace_back(std::string(key), value ? std::optional<std::string>(*value) : std::nullopt);
    }
  }
  return s;
}

// The other sections of `before` appear in `after`, in the same order and
// with the same keys and values.
void CheckOthersKept(const Snapshot& before, const Snapshot& after, std::string_view section) {
  size_t j = 0;
  for (size_t i = 0; i < before.sections.size(); ++i) {
    if (SameName(before.sections[i], pt::Trim(section))) continue;
    while (j < after.sections.size() && SameName(after.sections[j], pt::Trim(section))) ++j;
    Check(j < after.sections.size());
    Check(after.sections[j] == before.sections[i]);
    Check(after.keys[j] == before.keys[i]);
    ++j;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > (1u << 16)) return 0;
  const int op = data[0] % 3;
  std::string_view rest(reinterpret_cast<const char*>(data) + 1, size - 1);
  std::string_view section = TakePart(&rest);
  std::string_view key = TakePart(&rest);
  std::string_view value = TakePart(&rest);
  std::string text(rest);

  std::optional<std::string_view> k, v;
  if (op < 2) k = key;
  if (op == 0) v = value;
  if (!pt::IsWritable(section, k, v)) return 0;

  const Snapshot before = Read(text);
  pt::Edit(&text, section, k, v);
  const std::string edited = text;
  Check(!pt::Edit(&text, section, k, v));
  Check(text == edited);

  switch (op) {
    case 0: {
      // Read back as the reader reads the same line on its own.
      std::string alone = "[" + std::string(section) + "]\n" + std::string(key) + "=" +
                          std::string(value) + "\n";
      auto expected = pt::FindValue(alone, section, key);
      Check(expected.has_value());
      Check(pt::FindValue(text, section, key) == expected);
      break;
    }
    case 1:
      Check(!pt::FindValue(text, section, key).has_value());
      break;
    default:
      for (std::string_view name : pt::SectionNames(text)) Check(!SameName(name, pt::Trim(section)));
      break;
  }
  CheckOthersKept(before, Read(text), section);
  return 0;
}
