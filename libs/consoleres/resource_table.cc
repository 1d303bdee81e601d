/*
 * Reads resource texts and hands them out. Parse walks the data one line at a time and tracks the
 * current section's language, which is English until a "[language N]" line changes it. Each
 * "id<TAB>text" line is converted from strict UTF-8 to UTF-16 and stored under that language and
 * id. Find looks in the requested language and then in English. CopyTextW and CopyTextA write a
 * found text into a caller's buffer.
 */
#include "consoleres/resource_table.h"

#include <charconv>
#include <cstring>

#include "platform/codepage.h"

namespace zel::consoleres {
namespace {

// A whole decimal number in [min, max], else false.
template <typename T>
bool ParseNumber(std::string_view s, T* out) {
  // The whole string must be consumed, so "12x", " 12" and "+12" fail; a value outside T's range
  // makes from_chars report out_of_range and also fails.
  if (s.empty()) return false;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), *out);
  return ec == std::errc() && end == s.data() + s.size();
}

void AddError(std::vector<std::string>* errors, size_t lineNo, const std::string& reason) {
  if (errors != nullptr) errors->push_back("line " + std::to_string(lineNo) + ": " + reason);
}

}  // namespace

ResourceTable ResourceTable::Parse(std::string_view data, std::vector<std::string>* errors) {
  ResourceTable table;
  uint16_t language = kLanguageEnglish;
  size_t lineNo = 0;
  while (!data.empty()) {
    // For a last line with no LF, nl is npos: substr takes the rest of the data and remove_prefix
    // empties it, which ends the loop.
    size_t nl = data.find('\n');
    std::string_view line = data.substr(0, nl);
    data.remove_prefix(nl == std::string_view::npos ? data.size() : nl + 1);
    ++lineNo;
    // Removes the CR of a CRLF ending before the empty and '#' checks, so blank CRLF lines are
    // skipped too.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty() || line.front() == '#') continue;

    if (line.front() == '[') {
      constexpr std::string_view kPrefix = "[language ";
      uint16_t id = 0;
      // For "[language 1031]" the number is the text between the 10-character prefix and the final
      // ']'; a bad section line keeps the previous language for the lines after it.
      if (line.substr(0, kPrefix.size()) != kPrefix || line.back() != ']' ||
          !ParseNumber(line.substr(kPrefix.size(), line.size() - kPrefix.size() - 1), &id)) {
        AddError(errors, lineNo, "bad section line, want \"[language N]\"");
        continue;
      }
      language = id;
      continue;
    }

    size_t tab = line.find('\t');
    int id = 0;
    if (tab == std::string_view::npos) {
      AddError(errors, lineNo, "no TAB after the id");
      continue;
    }
    if (!ParseNumber(line.substr(0, tab), &id)) {
      AddError(errors, lineNo, "the id is not a number");
      continue;
    }
    std::string_view text = line.substr(tab + 1);
    if (text.empty()) {
      AddError(errors, lineNo, "empty text for id " + std::to_string(id));
      continue;
    }
    std::u16string wide;
    if (platform::ToWide(platform::kCodePageUtf8, text, &wide, /*strict=*/true) !=
        platform::kConvOk) {
      AddError(errors, lineNo, "text of id " + std::to_string(id) + " is not UTF-8");
      continue;
    }
    // A repeated id in the same language keeps its first text; emplace does not overwrite it.
    if (!table.texts_[language].emplace(id, std::move(wide)).second)
      AddError(errors, lineNo, "id " + std::to_string(id) + " given twice");
  }
  return table;
}

std::u16string_view ResourceTable::Find(int id, uint16_t language) const {
  // When language is already English, English is simply searched twice.
  for (uint16_t lang : {language, kLanguageEnglish}) {
    auto texts = texts_.find(lang);
    if (texts == texts_.end()) continue;
    auto it = texts->second.find(id);
    if (it != texts->second.end()) return it->second;
  }
  return {};
}

const char16_t* CopyTextW(std::u16string_view text, char16_t* buffer, int capacity) {
  if (buffer == nullptr || capacity < 1) return u"";
  // With capacity 1, n is 0 and only the NUL is written.
  size_t n = std::min(text.size(), static_cast<size_t>(capacity) - 1);
  // Never keep the high half of a pair whose low half is cut off.
  if (n > 0 && n < text.size() && text[n - 1] >= 0xD800 && text[n - 1] <= 0xDBFF) --n;
  if (n > 0) std::memcpy(buffer, text.data(), n * sizeof(char16_t));
  buffer[n] = u'\0';
  return buffer;
}

const char* CopyTextA(std::u16string_view text, char* buffer, int size) {
  if (buffer == nullptr || size < 1) return "";
  std::string narrow;
  size_t n = 0;
  try {
    // A failed conversion leaves n at 0, so the caller gets an empty text; the cut leaves room for
    // the NUL.
    if (platform::FromWide(platform::kCodePageAnsi, text, &narrow) == platform::kConvOk)
      n = platform::CutAtCharBoundary(narrow.data(), narrow.size(), static_cast<size_t>(size) - 1);
  } catch (...) {
    n = 0;  // no memory: an empty text rather than an exception
  }
  std::memcpy(buffer, narrow.data(), n);
  buffer[n] = '\0';
  return buffer;
}

}  // namespace zel::consoleres
