// The "key = value" reader: how lines split, what is noted, and reading the
// file itself.
#include "platform/settings_file.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/test_root.h"

namespace zel::platform {
namespace {

// Takes the keys "a" and "b" with any value except "bad", and records what
// it was given as "number:key=value".
struct Recorder {
  std::vector<std::string> seen;
  SettingVisitor visitor() {
    return [this](const SettingLine& l, std::string* why) {
      seen.push_back(std::to_string(l.number) + ":" + std::string(l.key) + "=" +
                     std::string(l.value));
      if (l.key != "a" && l.key != "b") return *why = "unknown key", false;
      if (l.value == "bad") return *why = std::string(l.key) + " is bad", false;
      return true;
    };
  }
};

TEST(SettingsFile, SplitsLines) {
  struct Case {
    const char* text;
    std::vector<std::string> seen;
  } cases[] = {
      {"", {}},
      {"\n\n  \t\r\n", {}},
      {"# a = 1\n; b = 2\n  # indented comment\n", {}},
      {"a=1", {"1:a=1"}},
      {"a = 1\r\nb = 2\r\n", {"1:a=1", "2:b=2"}},
      {" \ta\t =  x y \t\r\n", {"1:a=x y"}},
      {"a = x = y\n", {"1:a=x = y"}},   // the first '=' ends the key
      {"a =\n", {"1:a="}},              // an empty value is the visitor's to judge
      {"\n# c\n\nb = 7", {"4:b=7"}},    // numbers count every line
      {"a = 1 # not a comment\n", {"1:a=1 # not a comment"}},
  };
  for (const Case& c : cases) {
    Recorder r;
    EXPECT_TRUE(ReadSettingsText(c.text, r.visitor()).empty()) << c.text;
    EXPECT_EQ(r.seen, c.seen) << c.text;
  }
}

TEST(SettingsFile, NotesProblemsWithTheirLine) {
  struct Case {
    const char* text;
    bool collectAll;
    std::vector<std::string> notes;
    size_t visited;
  } cases[] = {
      {"a = 1\nno equals\nb = 2\n", false, {"line 2: expected \"key = value\""}, 1},
      {"a = 1\nno equals\nb = 2\n", true, {"line 2: expected \"key = value\""}, 2},
      {"c = 1\n", false, {"line 1: unknown key"}, 1},
      {"= 1\n", false, {"line 1: unknown key"}, 1},
      {"a = bad\nb = bad\n", false, {"line 1: a is bad"}, 1},
      {"a = bad\nb = bad\n", true, {"line 1: a is bad", "line 2: b is bad"}, 2},
      // A refused line does not count as taken; a taken one may not come again.
      {"a = bad\na = 1\n", false, {"line 1: a is bad"}, 1},
      {"a = bad\na = 1\na = 2\n", true, {"line 1: a is bad", "line 3: a given twice"}, 2},
      {"a = 1\n\na = 1\nb = 2\n", false, {"line 3: a given twice"}, 1},
      {"a = 1\n a  = 2\n", true, {"line 2: a given twice"}, 1},
  };
  for (const Case& c : cases) {
    Recorder r;
    SettingsSyntax syntax;
    syntax.collectAll = c.collectAll;
    EXPECT_EQ(ReadSettingsText(c.text, r.visitor(), syntax), c.notes) << c.text;
    EXPECT_EQ(r.seen.size(), c.visited) << c.text;
  }
}

TEST(SettingsFile, NoteForALineWithoutEqualsIsTheCallers) {
  Recorder r;
  SettingsSyntax syntax;
  syntax.noEquals = "no '='";
  EXPECT_EQ(ReadSettingsText("secret text\n", r.visitor(), syntax),
            std::vector<std::string>{"line 1: no '='"});
}

TEST(SettingsFile, ReadsTheFileOrTellsWhyNot) {
  test::TestRoot root;
  std::string text = "kept", error;
  EXPECT_EQ(ReadSettingsFile(root.Path("/etc/zel/none.conf"), &text, &error),
            SettingsFileStatus::kMissing);
  EXPECT_EQ(text, "kept");

  root.WriteFile("/etc/zel/x.conf", "a = 1\n");
  EXPECT_EQ(ReadSettingsFile(root.Path("/etc/zel/x.conf"), &text, &error),
            SettingsFileStatus::kRead);
  EXPECT_EQ(text, "a = 1\n");

  text = "kept";
  EXPECT_EQ(ReadSettingsFile(root.Path("/etc/zel"), &text, &error),
            SettingsFileStatus::kUnreadable);
  EXPECT_EQ(text, "kept");
  EXPECT_EQ(error.rfind(root.Path("/etc/zel") + ": ", 0), 0u) << error;
}

}  // namespace
}  // namespace zel::platform
