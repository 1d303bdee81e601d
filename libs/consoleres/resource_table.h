// A table of resource texts by number and language, read from the format of
// resources.txt ("ID<TAB>text" lines, UTF-8, "[language N]" sections, English
// first), and the copying of a text into a caller's buffer.
//
// A table is immutable once parsed: safe for concurrent readers. Nothing here
// throws except Parse, which may throw std::bad_alloc.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace zel::consoleres {

constexpr uint16_t kLanguageEnglish = 1033;

class ResourceTable {
 public:
  // Reads every line it can; a line it cannot read (no TAB, a bad number,
  // an empty text, invalid UTF-8, a repeated id, a bad section line) is
  // skipped and described in *errors as "line N: reason" (errors may be
  // null).
  static ResourceTable Parse(std::string_view data, std::vector<std::string>* errors);

  // The text of id in the language, else its English text, else empty. The
  // view stays valid as long as the table.
  std::u16string_view Find(int id, uint16_t language) const;

 private:
  std::map<uint16_t, std::unordered_map<int, std::u16string>> texts_;
};

// Copies text into buffer, NUL-terminated, cut to capacity - 1 units and
// never between the halves of a surrogate pair. Returns buffer; when buffer
// is null or capacity < 1, writes nothing and returns a static empty text.
const char16_t* CopyTextW(std::u16string_view text, char16_t* buffer, int capacity);

// The same for narrow text: converts text to the ANSI code page (characters
// it cannot hold become '?') and cuts it to size - 1 bytes at a character
// boundary. A code page iconv does not know gives an empty text.
const char* CopyTextA(std::u16string_view text, char* buffer, int size);

}  // namespace zel::consoleres
