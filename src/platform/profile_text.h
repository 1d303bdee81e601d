// The text of an INI file as the Windows profile functions read and edit it.
// Pure functions over the file's bytes: no I/O, no locale, thread-safe.
//
// Reading: lines end in LF or CRLF (the last line may lack one); a UTF-8
// byte order mark before the first line is ignored. A line whose first
// non-blank character is '[' and that has a ']' starts a section (the name
// lies between the '[' and the last ']', trimmed); ';' starts a comment; a
// line with '=' is a key (name before the first '=', value after it, both
// trimmed of blanks); any other line is kept but means nothing. Section
// and key names compare case-insensitively (ASCII letters). Only the first
// section of a name is searched, and in it the first key of a name.
// Lines before the first section belong to no section.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zel::platform::profile_text {

// Blanks around names and values: space, tab, CR, VT, FF.
std::string_view Trim(std::string_view s);

// The value of `key` in the first section named `section`, trimmed, with
// one pair of matching surrounding quotes ('"' or '\'') removed. nullopt
// when the section or key is missing. The view points into `text`.
std::optional<std::string_view> FindValue(std::string_view text, std::string_view section,
                                          std::string_view key);

// Every section name once (first spelling, file order), and the key names
// of the first section named `section` (each once, file order).
std::vector<std::string_view> SectionNames(std::string_view text);
std::vector<std::string_view> KeyNames(std::string_view text, std::string_view section);

// True when (section, key, value) can be written without changing the
// structure of the file: no CR or LF anywhere, and a key without '=' that
// does not start with ';' or '[' (it would read back as another line).
bool IsWritable(std::string_view section, std::optional<std::string_view> key,
                std::optional<std::string_view> value);

// Edits `text` as WritePrivateProfileStringA does, keeping every other line,
// its order and its line end:
//  - key and value: sets the first such key of the first such section in
//    place (the text before the value stays), or adds "key=value" after the
//    section's last non-blank line, or appends the section with the key;
//  - key and no value: removes every line of that key in the first section;
//  - no key: removes every section of that name with all its lines.
// New lines take the file's first line end (LF for a file without one).
// Returns true when the text changed. Callers check IsWritable first.
bool Edit(std::string* text, std::string_view section, std::optional<std::string_view> key,
          std::optional<std::string_view> value);

}  // namespace zel::platform::profile_text
