/*
 * Splits settings text into numbered, trimmed key/value lines and hands each line to a visitor,
 * collecting notes for lines without '=', for repeated keys and for values the visitor refuses.
 * Read is the single loop behind both public readers: ReadSettingsText stops at the first note and
 * keeps only it, while ReadSettingsTextNotingAll runs to the end. LoadSettingsFile reads a whole
 * file and treats a missing file as success without calling the parser. It puts the path in front
 * of any reason it reports.
 */
#include "platform/settings_file.h"

#include <errno.h>

#include <algorithm>
#include <system_error>

#include "platform/file_util.h"

namespace zel::platform {
namespace {

// Strips spaces, tabs and CRs from both ends; a string made only of those gives an empty view, so
// such a line counts as blank.
std::string_view Trim(std::string_view s) {
  size_t first = s.find_first_not_of(" \t\r");
  if (first == std::string_view::npos) return {};
  return s.substr(first, s.find_last_not_of(" \t\r") - first + 1);
}

std::string Note(size_t line, std::string_view what) {
  return "line " + std::to_string(line) + ": " + std::string(what);
}

// Stops after the first note unless `collectAll`.
std::vector<std::string> Read(std::string_view text, const SettingVisitor& visit,
                              const SettingsSyntax& syntax, bool collectAll) {
  std::vector<std::string> notes;
  // Keys the visitor accepted, copied as strings. A key it refused is not recorded, so a later
  // line with the same key is visited again instead of being noted as given twice.
  std::vector<std::string> taken;
  size_t lineNo = 0;
  // With collectAll false the loop ends as soon as one note exists, so ReadSettingsText never gets
  // more than one.
  while (!text.empty() && (collectAll || notes.empty())) {
    size_t nl = text.find('\n');
    std::string_view line = Trim(text.substr(0, nl));
    // On a last line without LF, find gives npos and substr(0, npos) takes the rest; text then
    // becomes empty and the loop ends. A trailing LF also leaves text empty, so no extra blank
    // line is numbered.
    text = nl == std::string_view::npos ? std::string_view() : text.substr(nl + 1);
    ++lineNo;
    // Comment markers are checked after trimming, so an indented '#' still starts a comment; a '#'
    // later in the line is part of the value.
    if (line.empty() || line.front() == '#' || line.front() == ';') continue;
    size_t eq = line.find('=');
    if (eq == std::string_view::npos) {
      notes.push_back(Note(lineNo, syntax.noEquals));
      continue;
    }
    // Only the first '=' splits: "a = b=c" gives key "a" and value "b=c", and "= 5" gives an empty
    // key, which is left to the visitor.
    SettingLine setting{lineNo, Trim(line.substr(0, eq)), Trim(line.substr(eq + 1))};
    if (std::find(taken.begin(), taken.end(), setting.key) != taken.end()) {
      notes.push_back(Note(lineNo, std::string(setting.key) + " given twice"));
      continue;
    }
    std::string why;
    if (visit(setting, &why))
      taken.emplace_back(setting.key);
    else
      notes.push_back(Note(lineNo, why));
  }
  return notes;
}

}  // namespace

bool ReadSettingsText(std::string_view text, const SettingVisitor& visit, std::string* error,
                      const SettingsSyntax& syntax) {
  std::vector<std::string> notes = Read(text, visit, syntax, false);
  if (notes.empty()) return true;
  if (error != nullptr) *error = std::move(notes.front());
  return false;
}

std::vector<std::string> ReadSettingsTextNotingAll(std::string_view text,
                                                   const SettingVisitor& visit,
                                                   const SettingsSyntax& syntax) {
  return Read(text, visit, syntax, true);
}

// errno is cleared first so that a read failure which sets no errno reports EIO instead of a stale
// value; ENOENT alone counts as no file.
bool LoadSettingsFile(const std::string& path, const SettingsParser& parse, std::string* error) {
  std::string text;
  errno = 0;
  if (!ReadWholeFile(path, &text)) {
    if (errno == ENOENT) return true;
    *error = path + ": " + std::generic_category().message(errno != 0 ? errno : EIO);
    return false;
  }
  std::string why;
  if (parse(text, &why)) return true;
  *error = path + ": " + why;
  return false;
}

}  // namespace zel::platform
