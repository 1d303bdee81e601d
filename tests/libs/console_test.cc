/*
 * Tests the console helpers: the installation home read from the Local_Path registry value, the
 * tab-separated console event line and its appends to Log/console_events.log under that home, and
 * the resource string table. TestRoot gives each test a private machine root, and
 * TestInstallation, built on it, supplies the home directory and registry that getHomeDir and
 * SendEventLog read, so SetLocalPath changes what both see. The cases cover buffer sizes down to
 * the exact fit, control characters in event texts, file and directory modes, concurrent writers,
 * a symbolic link in place of the event file, and stable resource pointers across locales and
 * threads.
 */
#include "common/console.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <sstream>
#include <thread>
#include <vector>

#include "consoleshare/console_events.h"
#include "support/console_support.h"
#include "support/test_root.h"

namespace {

using zel::test::ScopedEnv;
using zel::test::TestInstallation;
using zel::test::TestRoot;

// Splits on newlines; a final newline adds no empty line, and a last line without one is still
// kept.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Splits on every tab and keeps empty fields, so "a\t\tb" gives three fields and a trailing tab
// gives a final empty one; npos as the length takes the rest of the line.
std::vector<std::string> Fields(const std::string& line) {
  std::vector<std::string> fields;
  size_t start = 0;
  while (true) {
    size_t tab = line.find('\t', start);
    fields.push_back(line.substr(start, tab == std::string::npos ? tab : tab - start));
    if (tab == std::string::npos) return fields;
    start = tab + 1;
  }
}

class ConsoleTest : public ::testing::Test {
 protected:
  TestRoot root_;
  // Declared after root_ because members are built in declaration order, so the installation is
  // made inside an existing root.
  TestInstallation install_{root_};

  // home() already ends in '/', so the names are joined without a separator.
  std::string EventFile() const { return install_.home() + "Log/console_events.log"; }
};

TEST_F(ConsoleTest, HomeDirFromLocalPath) {
  const std::string home = install_.home();  // ends in '/'
  const std::string bare = home.substr(0, home.size() - 1);
  // The size counts the terminator: a home of 11 characters needs 12 bytes, and its bare
  // 10-character form needs 12 too since the slash is added; one byte less fails with 122 and
  // nothing is cut.
  struct Case {
    const char* name;
    const char* localPath;  // null: value missing
    unsigned long size;
    int wantRc;
    std::string want;
  } cases[] = {
      {"trailing slash kept", home.c_str(), 260, 0, home},
      {"slash added", bare.c_str(), 260, 0, home},
      {"exact fit", home.c_str(), home.size() + 1, 0, home},
      {"slash added, exact fit", bare.c_str(), home.size() + 1, 0, home},
      {"one byte short: never cut", home.c_str(), home.size(), 122, ""},
      {"slash does not fit", bare.c_str(), bare.size() + 1, 122, ""},
      {"missing", nullptr, 260, 2, ""},
      {"empty", "", 260, 13, ""},
      {"relative", "opt/zel", 260, 13, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    install_.SetLocalPath(c.localPath);
    // The buffer is filled with '#' so the check below shows that even a failing call leaves an
    // empty string.
    std::vector<char> buffer(c.size, '#');
    EXPECT_EQ(getHomeDir(buffer.data(), c.size), c.wantRc);
    EXPECT_EQ(std::string(buffer.data()), c.want);
  }
}

TEST_F(ConsoleTest, HomeDirRefusesOtherTypesAndMissingBuffers) {
  // A DWORD in place of the string value is refused with 13 and the buffer is still cleared.
  install_.registry().SetValue("SOFTWARE\\Quillon\\Corvane\\service\\Information", "Local_Path",
                               zel::platform::RegValue::Dword(7));
  char buffer[260] = "#";
  EXPECT_EQ(getHomeDir(buffer, sizeof buffer), 13);
  EXPECT_STREQ(buffer, "");

  install_.SetLocalPath(install_.home().c_str());
  // A null buffer fails with a nonzero code even though the path is valid again.
  EXPECT_NE(getHomeDir(nullptr, 260), 0);
  buffer[0] = '#';
  EXPECT_NE(getHomeDir(buffer, 0), 0);
  EXPECT_EQ(buffer[0], '#') << "a zero-size buffer is never written";
}

TEST(ConsoleEventFormat, OneLineOfEightFields) {
  // Time 0 prints as the epoch in UTC, the result as 1 or 0, and null texts as empty fields, so
  // each line has eight fields and a final newline.
  struct Case {
    const char* texts[5];
    bool result;
    const char* want;
  } cases[] = {
      {{nullptr, nullptr, nullptr, nullptr, nullptr}, true,
       "1970-01-01T00:00:00Z\t45\t1\t\t\t\t\t\n"},
      {{"outbreak", "a", "", "b", nullptr}, false,
       "1970-01-01T00:00:00Z\t45\t0\toutbreak\ta\t\tb\t\n"},
      // Control characters cannot split the line or add fields.
      {{"two\nlines", "tab\there", "cr\r", "del\x7F", "caf\xC3\xA9"}, true,
       "1970-01-01T00:00:00Z\t45\t1\ttwo lines\ttab here\tcr \tdel \tcaf\xC3\xA9\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.want);
    EXPECT_EQ(zel::consoleshare::FormatConsoleEvent(0, 45, c.result, c.texts[0], c.texts[1],
                                                    c.texts[2], c.texts[3], c.texts[4]),
              c.want);
  }
  // A nonzero time uses the same 20-character UTC form, and the second argument is printed as
  // given.
  EXPECT_EQ(zel::consoleshare::FormatConsoleEvent(1781311701, 7, true, "x", nullptr, nullptr,
                                                  nullptr, nullptr),
            "2026-06-13T00:48:21Z\t7\t1\tx\t\t\t\t\n");
}

TEST_F(ConsoleTest, SendEventLogAppendsDurableLines) {
  ASSERT_FALSE(zel::test::ReadWholeFile(EventFile()).size());
  // The times taken before and after the two calls bound the timestamps parsed back from the file.
  time_t before = time(nullptr);
  SendEventLog(ZelEventOutbreakAlert, nullptr, true, nullptr, nullptr, nullptr, nullptr);
  SendEventLog(ZelEventOutbreakAlert, "second", false, "1", nullptr, nullptr, "4");
  time_t after = time(nullptr);

  std::vector<std::string> lines = Lines(zel::test::ReadWholeFile(EventFile()));
  ASSERT_EQ(lines.size(), 2u);
  for (const auto& line : lines) {
    std::vector<std::string> fields = Fields(line);
    ASSERT_EQ(fields.size(), 8u) << line;
    ASSERT_EQ(fields[0].size(), 20u) << fields[0];  // YYYY-MM-DDTHH:MM:SSZ
    struct tm tm = {};
    const char* end = strptime(fields[0].c_str(), "%Y-%m-%dT%H:%M:%SZ", &tm);
    ASSERT_TRUE(end != nullptr && *end == '\0') << fields[0];
    // timegm reads the fields as UTC, matching the trailing Z.
    time_t t = timegm(&tm);
    EXPECT_GE(t, before);
    EXPECT_LE(t, after);
    EXPECT_EQ(fields[1], "45");
  }
  // substr(20) skips the timestamp; the rest holds the id 45 for ZelEventOutbreakAlert, the result
  // flag and the five texts, null ones empty.
  EXPECT_EQ(lines[0].substr(20), "\t45\t1\t\t\t\t\t");
  EXPECT_EQ(lines[1].substr(20), "\t45\t0\tsecond\t1\t\t\t4");

  struct stat st;
  ASSERT_EQ(stat(EventFile().c_str(), &st), 0);
  // The event file is created with mode 0640, and the Log directory gives no permissions to
  // others.
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  ASSERT_EQ(stat((install_.home() + "Log").c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  EXPECT_EQ(st.st_mode & 0007, 0u) << "Log/ is not open to everyone";
}

TEST_F(ConsoleTest, ConcurrentEventsNeverInterleave) {
  // Four threads write 50 lines each; all 200 must be whole lines of eight fields with the full
  // 300-character text, so no write is split or mixed with another.
  constexpr int kThreads = 4, kEach = 50;
  const std::string text(300, 'x');
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&text] {
      for (int i = 0; i < kEach; ++i)
        SendEventLog(ZelEventOutbreakAlert, text.c_str(), true, nullptr, nullptr, nullptr,
                     nullptr);
    });
  for (auto& th : threads) th.join();
  std::vector<std::string> lines = Lines(zel::test::ReadWholeFile(EventFile()));
  ASSERT_EQ(lines.size(), static_cast<size_t>(kThreads * kEach));
  for (const auto& line : lines) {
    std::vector<std::string> fields = Fields(line);
    ASSERT_EQ(fields.size(), 8u);
    EXPECT_EQ(fields[3], text);
  }
}

TEST_F(ConsoleTest, EventIsNotRecordedWithoutAUsableLocalPath) {
  install_.SetLocalPath(nullptr);
  // Without a Local_Path value the append fails and SendEventLog does not even create the Log
  // directory.
  EXPECT_NE(zel::consoleshare::AppendConsoleEvent(45, true, nullptr, nullptr, nullptr, nullptr,
                                                  nullptr),
            0);
  SendEventLog(ZelEventOutbreakAlert, nullptr, true, nullptr, nullptr, nullptr, nullptr);
  EXPECT_FALSE(std::filesystem::exists(install_.home() + "Log"));

  // A symbolic link in place of the event file is not followed.
  install_.SetLocalPath(install_.home().c_str());
  std::filesystem::create_directories(install_.home() + "Log");
  std::string target = root_.Path("/elsewhere");
  // The link points at a path that does not exist; the append must return ELOOP and leave that
  // path uncreated.
  ASSERT_EQ(symlink(target.c_str(), EventFile().c_str()), 0);
  EXPECT_EQ(zel::consoleshare::AppendConsoleEvent(45, true, nullptr, nullptr, nullptr, nullptr,
                                                  nullptr),
            ELOOP);
  EXPECT_FALSE(std::filesystem::exists(target));
}

TEST(ResourceStrings, EveryUsedIdHasAStableText) {
  // LC_ALL and LC_CTYPE are cleared so that LANG alone picks the locale in each round.
  ScopedEnv lcAll("LC_ALL", nullptr), lcCtype("LC_CTYPE", nullptr);
  for (const char* lang : {"en_US.UTF-8", "en_US.CP1252", "ja_JP.UTF-8"}) {
    ScopedEnv l("LANG", lang);
    // Every id the code uses must give a non-empty text under each locale, and asking again must
    // return the same pointer.
    for (int id : zel::test::UsedResourceIds()) {
      const char* text = getResourceString(id);
      ASSERT_NE(text, nullptr);
      EXPECT_STRNE(text, "") << lang << " id " << id;
      EXPECT_EQ(getResourceString(id), text) << "the same text is handed out again";
    }
  }
  // Ids not in the table, 0 and negatives included, give an empty string rather than null.
  for (int id : {0, -1, 1, 3022, 5090, 6031, 99999}) EXPECT_STREQ(getResourceString(id), "") << id;
}

TEST(ResourceStrings, ConcurrentCallersGetTheSameText) {
  std::vector<const char*> seen(8, nullptr);
  std::vector<std::thread> threads;
  for (size_t i = 0; i < seen.size(); ++i)
    threads.emplace_back([&seen, i] {
      // Eight threads each ask 100 times for the same id; every thread must end with the same
      // pointer, so all callers share one text.
      for (int round = 0; round < 100; ++round) seen[i] = getResourceString(6599);
    });
  for (auto& th : threads) th.join();
  for (const char* p : seen) EXPECT_EQ(p, seen[0]);
  EXPECT_STREQ(seen[0], "(unknown computer)");
}

}  // namespace
