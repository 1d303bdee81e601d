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
      {"a = x = y\n", {"1:a=x = y"}},  // the first '=' ends the key
      {"a =\n", {"1:a="}},             // an empty value is the visitor's to judge
      {"\n# c\n\nb = 7", {"4:b=7"}},   // numbers count every line
      {"a = 1 # not a comment\n", {"1:a=1 # not a comment"}},
  };
  for (const Case& c : cases) {
    Recorder r;
    std::string error;
    EXPECT_TRUE(ReadSettingsText(c.text, r.visitor(), &error)) << c.text << " -> " << error;
    EXPECT_EQ(r.seen, c.seen) << c.text;
  }
}

TEST(SettingsFile, NotesProblemsWithTheirLine) {
  // Every case is read twice: stopping at the first note, and noting all.
  struct Case {
    const char* text;
    std::vector<std::string> notes;
    size_t visitedToFirst, visitedAll;
  } cases[] = {
      {"a = 1\nno equals\nb = 2\n", {"line 2: expected \"key = value\""}, 1, 2},
      {"c = 1\n", {"line 1: unknown key"}, 1, 1},
      {"= 1\n", {"line 1: unknown key"}, 1, 1},
      {"a = bad\nb = bad\n", {"line 1: a is bad", "line 2: b is bad"}, 1, 2},
      // A refused line does not count as taken; a taken one may not come again.
      {"a = bad\na = 1\na = 2\n", {"line 1: a is bad", "line 3: a given twice"}, 1, 2},
      {"a = 1\n\na = 1\nb = 2\n", {"line 3: a given twice"}, 1, 2},
      {"a = 1\n a  = 2\n", {"line 2: a given twice"}, 1, 1},
  };
  for (const Case& c : cases) {
    Recorder first;
    std::string error;
    EXPECT_FALSE(ReadSettingsText(c.text, first.visitor(), &error)) << c.text;
    EXPECT_EQ(error, c.notes.front()) << c.text;
    EXPECT_EQ(first.seen.size(), c.visitedToFirst) << c.text;
    EXPECT_FALSE(ReadSettingsText(c.text, first.visitor(), nullptr)) << c.text;

    Recorder all;
    EXPECT_EQ(ReadSettingsTextNotingAll(c.text, all.visitor()), c.notes) << c.text;
    EXPECT_EQ(all.seen.size(), c.visitedAll) << c.text;
  }
}

TEST(SettingsFile, NoteForALineWithoutEqualsIsTheCallers) {
  Recorder r;
  SettingsSyntax syntax;
  syntax.noEquals = "no '='";
  std::string error;
  EXPECT_FALSE(ReadSettingsText("secret text\n", r.visitor(), &error, syntax));
  EXPECT_EQ(error, "line 1: no '='");
}

TEST(SettingsFile, LoadsTheFileOrTellsWhyNot) {
  test::TestRoot root;
  std::vector<std::string> parsed;
  auto parse = [&parsed](std::string_view text, std::string* why) {
    parsed.emplace_back(text);
    if (text == "refused\n") return *why = "line 1: refused", false;
    return true;
  };
  std::string error;
  EXPECT_TRUE(LoadSettingsFile(root.Path("/etc/zel/none.conf"), parse, &error)) << error;
  EXPECT_TRUE(parsed.empty()) << "a missing file is not parsed";

  root.WriteFile("/etc/zel/x.conf", "a = 1\n");
  EXPECT_TRUE(LoadSettingsFile(root.Path("/etc/zel/x.conf"), parse, &error)) << error;
  EXPECT_EQ(parsed, std::vector<std::string>{"a = 1\n"});

  root.WriteFile("/etc/zel/x.conf", "refused\n");
  EXPECT_FALSE(LoadSettingsFile(root.Path("/etc/zel/x.conf"), parse, &error));
  EXPECT_EQ(error, root.Path("/etc/zel/x.conf") + ": line 1: refused");

  parsed.clear();
  EXPECT_FALSE(LoadSettingsFile(root.Path("/etc/zel"), parse, &error));
  EXPECT_TRUE(parsed.empty());
  EXPECT_EQ(error, root.Path("/etc/zel") + ": Is a directory");
}

}  // namespace
}  // namespace zel::platform
