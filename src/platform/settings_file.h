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
  // False: stop at the first problem. True: note every problem and go on
  // (for readers that keep the default of a line they cannot use).
  bool collectAll = false;
};

// Reads `text` through `visit`. Returns the notes "line N: what" in line
// order; empty when every line was a comment or was taken. The visitor is
// not called for a line without '=' nor for a repeated key.
std::vector<std::string> ReadSettingsText(std::string_view text, const SettingVisitor& visit,
                                          const SettingsSyntax& syntax = {});

enum class SettingsFileStatus { kRead, kMissing, kUnreadable };

// Reads the whole settings file into *text. kMissing when there is no such
// file; kUnreadable with *error = "<path>: <reason>" when it cannot be read
// (a directory, no permission, ...). *text is left as it was unless kRead.
SettingsFileStatus ReadSettingsFile(const std::string& path, std::string* text,
                                    std::string* error);

}  // namespace zel::platform
