// The console's resource texts by number (the console's resource library):
// the text of an id in the system language (platform SystemLanguageId), or
// in English where that language has none; an unknown id gives an empty
// text. The texts are compiled into the library from resources.txt.
//
// Thread-safe; nothing here throws.
#pragma once

#include <string_view>

// Writes the text of id in the ANSI code page into buffer, NUL-terminated and
// cut to size - 1 bytes at a character boundary. Returns buffer; when buffer
// is null or size < 1 nothing is written and a static empty text is returned.
const char* cgi_GetMultiByteString(int id, char* buffer, int size);

// The UTF-16 form: capacity in UTF-16 units, the text cut to capacity - 1
// units, never inside a surrogate pair. Same return rule.
const char16_t* cgi_GetUnicodeString(int id, char16_t* buffer, int capacity);

namespace zel::consoleres {

// The text of id in the system language as UTF-16, empty for an unknown id.
// The view stays valid for the life of the process.
std::u16string_view ResourceText(int id);

}  // namespace zel::consoleres
