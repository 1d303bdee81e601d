// docs/configuration.md names every setting that the code reads or writes.
//
// The names are taken from the sources: string literals passed to the
// registry and profile calls (the key, section and value names), the INI
// section names and registry key paths wherever they appear, and the keys
// the settings-file parsers compare with or list in their tables.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "support/test_root.h"

namespace zel {
namespace {

namespace fs = std::filesystem;

// Calls whose string arguments are setting names (or their defaults).
const char* const kConfigCalls[] = {
    "RegQueryValueA", "RegSetValueA", "RegString",   "RegDword",
    "readINIInt",     "readINIString", "writeINIString", "writeINIInt",
    "GetPrivateProfileIntA", "GetPrivateProfileStringA", "WritePrivateProfileStringA",
    "ReadProfileString", "IniInt", "IniString",
};

bool IsNameChar(char c) { return isalnum(static_cast<unsigned char>(c)) || c == '_'; }

bool IsIdentifier(std::string_view s) {
  if (s.empty() || !isalpha(static_cast<unsigned char>(s[0]))) return false;
  for (char c : s)
    if (!IsNameChar(c)) return false;
  return true;
}

// The string literal starting at text[i] (a '"'); *end is past it.
std::string Literal(std::string_view text, size_t i, size_t* end) {
  std::string out;
  for (++i; i < text.size() && text[i] != '"'; ++i) {
    if (text[i] == '\\' && i + 1 < text.size()) ++i;
    out.push_back(text[i]);
  }
  *end = i + 1;
  return out;
}

// The literals inside the parentheses that open at text[open].
std::vector<std::string> ArgumentLiterals(std::string_view text, size_t open) {
  std::vector<std::string> out;
  int depth = 0;
  for (size_t i = open; i < text.size();) {
    char c = text[i];
    if (c == '"') {
      out.push_back(Literal(text, i, &i));
      continue;
    }
    if (c == '\'') {  // a character literal such as '"'
      i = text.find('\'', i + (text[i + 1] == '\\' ? 3 : 2)) + 1;
      continue;
    }
    if (c == '(') ++depth;
    if (c == ')' && --depth == 0) break;
    ++i;
  }
  return out;
}

struct Found {
  std::string name;
  std::string where;
};

void ScanFile(const fs::path& file, std::vector<Found>* found) {
  std::string text = test::ReadWholeFile(file.string());
  std::string where = file.lexically_relative(test::SourceDir()).string();
  auto add = [&](const std::string& name) { found->push_back({name, where}); };

  for (const char* call : kConfigCalls) {
    std::string_view name(call);
    for (size_t at = text.find(name); at != std::string::npos; at = text.find(name, at + 1)) {
      if (at > 0 && IsNameChar(text[at - 1])) continue;
      size_t open = at + name.size();
      while (open < text.size() && isspace(static_cast<unsigned char>(text[open]))) ++open;
      if (open >= text.size() || text[open] != '(') continue;
      for (const std::string& lit : ArgumentLiterals(text, open))
        if (IsIdentifier(lit)) add(lit);
    }
  }
  // Section names and registry key paths, wherever they are written.
  for (size_t i = text.find('"'); i != std::string::npos; i = text.find('"', i)) {
    if (i > 0 && text[i - 1] == '\'') {
      ++i;
      continue;
    }
    size_t end = 0;
    std::string lit = Literal(text, i, &end);
    i = end;
    if (lit.starts_with("INI_") && lit.ends_with("_SECTION") && IsIdentifier(lit)) add(lit);
    if (lit.starts_with("SOFTWARE\\Quillon\\")) add(lit);
  }
  // Settings files: the parsers compare with their keys or list them.
  if (file.filename() == "settings.cc") {
    for (std::string_view pattern : {"key == \"", "name == \"", "{\""}) {
      for (size_t at = text.find(pattern); at != std::string::npos;
           at = text.find(pattern, at + 1)) {
        size_t end = 0;
        std::string lit = Literal(text, at + pattern.size() - 1, &end);
        if (IsIdentifier(lit) && lit.find('_') != std::string::npos) add(lit);
      }
    }
  }
}

std::vector<Found> ScanSources() {
  std::vector<Found> found;
  const fs::path src = test::SourceDir();
  std::vector<fs::path> roots = {src / "src", src / "services", src / "tools"};
  for (const fs::path& root : roots) {
    if (!fs::exists(root)) continue;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
      std::string ext = entry.path().extension().string();
      if (entry.is_regular_file() && (ext == ".cc" || ext == ".h")) ScanFile(entry.path(), &found);
    }
  }
  ScanFile(src / "libs/qxnotify/settings.cc", &found);
  return found;
}

bool DocNames(const std::string& doc, const std::string& name) {
  for (size_t at = doc.find(name); at != std::string::npos; at = doc.find(name, at + 1)) {
    bool before = at == 0 || !IsNameChar(doc[at - 1]);
    size_t after = at + name.size();
    if (before && (after >= doc.size() || !IsNameChar(doc[after]))) return true;
  }
  return false;
}

TEST(ConfigurationDoc, NamesEverySettingTheCodeUses) {
  std::string doc = test::ReadWholeFile(test::SourceDir() + "/docs/configuration.md");
  ASSERT_FALSE(doc.empty());
  std::vector<Found> found = ScanSources();
  std::set<std::string> names;
  for (const Found& f : found) names.insert(f.name);
  // The scan itself works: names every part of the code has.
  for (const char* known : {"Local_Path", "INI_NOTIFICATION_SECTION", "smtp_timeout_ms",
                            "ccca_period_seconds", "Pager_Number"})
    EXPECT_TRUE(names.count(known)) << known << " was not found in the sources";
  for (const Found& f : found)
    EXPECT_TRUE(DocNames(doc, f.name)) << f.name << " (" << f.where
                                       << ") is not in docs/configuration.md";
}

TEST(ConfigurationDoc, ScannerFindsNamesInCallsAndTables) {
  test::TestRoot root;
  root.WriteFile("/settings.cc",
                 "RegQueryValueA(kKey, \"Value_One\", &type,\n  nullptr, &size);\n"
                 "x.readINIInt(\"INI_X_SECTION\", \"Key_Two\", f('\"'), 0);\n"
                 "if (key == \"conf_key\") {}\n"
                 "{\"table_key\", \"60\", \"meaning\"},\n"
                 "const char* k = \"SOFTWARE\\\\Quillon\\\\Corvane\\\\x\";\n"
                 "Trace(\"Not_A_Setting\");\n");
  std::vector<Found> found;
  ScanFile(root.Path("/settings.cc"), &found);
  std::set<std::string> names;
  for (const Found& f : found) names.insert(f.name);
  EXPECT_EQ(names, (std::set<std::string>{"Value_One", "INI_X_SECTION", "Key_Two", "conf_key",
                                          "table_key", "SOFTWARE\\Quillon\\Corvane\\x"}));
  EXPECT_TRUE(DocNames("a `Key_Two` b", "Key_Two"));
  EXPECT_FALSE(DocNames("Key_Two_Long", "Key_Two"));
}

}  // namespace
}  // namespace zel
