// Files of "key = value" lines: the settings files of the services and of
// the transport, and the key settings file. One setting a line; blank lines
// and lines whose first non-blank character is '#' or ';' are comments;
// spaces, tabs and a CR before the LF around keys and values are dropped;
// the first '=' ends the key (a value may hold '='). A key that was taken
// once may not come again.
//
// The reader only splits and numbers the lines; what a key means and which
// values it takes is the visitor's. Notes name the line ("line 3: ...") and
// never repeat a value: only a visitor's own words and the key of a
// repeated line, which the visitor has taken before, so files of secrets
// are read through it too. Pure functions apart from reading the file;
// thread-safe.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zel::platform {

struct SettingLine {
  size_t number = 0;       // from 1
  std::string_view key;    // trimmed; may be empty
  std::string_view value;  // trimmed; may be empty
};

// Takes one line. True when the value was used; false with the reason in
// *why, without the line number ("keep must be a number from 0 to 1000").
using SettingVisitor = std::function<bool(const SettingLine& line, std::string* why)>;

struct SettingsSyntax {
  // The note for a line without '='.
  std::string_view noEquals = "expected \"key = value\"";
};

// Reads `text` through `visit` and stops at the first problem: false with
// its note "line N: what" in *error (may be null), true when every line was
// a comment or was taken. The visitor is not called for a line without '='
// nor for a repeated key.
bool ReadSettingsText(std::string_view text, const SettingVisitor& visit, std::string* error,
                      const SettingsSyntax& syntax = {});

// The same, for readers that keep the default of a line they cannot use:
// goes on past every problem and returns the notes in line order.
std::vector<std::string> ReadSettingsTextNotingAll(std::string_view text,
                                                   const SettingVisitor& visit,
                                                   const SettingsSyntax& syntax = {});

// Takes a whole settings text; false with the reason in *why.
using SettingsParser = std::function<bool(std::string_view text, std::string* why)>;

// Reads the file at `path` and hands its text to `parse`. True when `parse`
// took it, or when there is no such file (`parse` is not called). False with
// *error = "<path>: <reason>" when the file cannot be read (a directory, no
// permission...) or `parse` refused it.
bool LoadSettingsFile(const std::string& path, const SettingsParser& parse, std::string* error);

// The same for a parser `parse(text, T*, why)` that fills a T: the file is
// parsed into a default T, which goes to *out only when all went well (a
// missing file gives the default T); on false *out is left as it was.
template <typename T, typename Parse>
bool LoadSettingsFileInto(const std::string& path, T* out, Parse parse, std::string* error) {
  T fresh{};
  if (!LoadSettingsFile(
          path, [&](std::string_view text, std::string* why) { return parse(text, &fresh, why); },
          error))
    return false;
  *out = std::move(fresh);
  return true;
}

}  // namespace zel::platform
