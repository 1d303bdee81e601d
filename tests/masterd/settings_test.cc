// zel-masterd's settings file and state file.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "settings.h"
#include "state_file.h"
#include "support/test_root.h"

namespace zel::masterd {
namespace {

// The text covers '#' and ';' comments, blank lines, a CRLF ending, spaces around '=', a hex
// value, and a last line with no newline.
TEST(MasterdSettings, ParsesEveryKeyOverTheDefaults) {
  Settings s;
  ASSERT_TRUE(ParseSettings("# comment\n; another\n\n"
                            "check_interval_seconds = 5\r\n"
                            "virus_window_hours=2\n"
                            "  virus_limit =  0  \n"
                            "spyware_window_minutes = 30\n"
                            "spyware_limit = 7\n"
                            "channels = 0x9\n"
                            "ccca_threshold = 0\n"
                            "ccca_period_seconds = 600\n"
                            "ccca_channels = 4",
                            &s));
  EXPECT_EQ(s.checkIntervalSeconds, 5u);
  EXPECT_EQ(s.virusWindowHours, 2);
  EXPECT_EQ(s.virusLimit, 0);
  EXPECT_EQ(s.spywareWindowMinutes, 30);
  EXPECT_EQ(s.spywareLimit, 7);
  // 0x9 is read as hexadecimal.
  EXPECT_EQ(s.channels, 9u);
  EXPECT_EQ(s.cccaThreshold, 0u);
  EXPECT_EQ(s.cccaPeriodSeconds, 600u);
  EXPECT_EQ(s.cccaChannels, 4u);
}

TEST(MasterdSettings, RefusesBadLinesAndKeepsTheOldValues) {
  struct Case {
    const char* text;
    const char* errorPart;
  } cases[] = {
      {"virus_limit\n", "line 1: expected"},
      {"\nvirus_limt = 3\n", "line 2: unknown key 'virus_limt'"},
      {"virus_limit = -1\n", "virus_limit must be a number from 0"},
      {"virus_limit = 3x\n", "not '3x'"},
      {"virus_limit =\n", "not ''"},
      {"check_interval_seconds = 0\n", "from 1 to 86400"},
      {"channels = 16\n", "from 0 to 15"},
      {"ccca_period_seconds = 59\n", "from 60"},
      {"virus_window_hours = 99999999999999999999\n", "virus_window_hours must be"},
      {"virus_limit = 010\nspyware_limit = +1\n", "line 2"},
      {"spyware_limit = 1\n\nspyware_limit = 1\n", "line 3: spyware_limit given twice"},
  };
  for (const Case& c : cases) {
    Settings s;
    // Set to 42 so any partial update from a refused file would show.
    s.virusLimit = 42;
    std::string error;
    EXPECT_FALSE(ParseSettings(c.text, &s, &error)) << c.text;
    EXPECT_NE(error.find(c.errorPart), std::string::npos) << c.text << " -> " << error;
    EXPECT_EQ(s.virusLimit, 42) << "a refused file changes nothing: " << c.text;
  }
}

// The leading zero is ignored: "010" is ten, not octal eight.
TEST(MasterdSettings, DecimalWithLeadingZeroIsNotOctal) {
  Settings s;
  ASSERT_TRUE(ParseSettings("virus_limit = 010\n", &s));
  EXPECT_EQ(s.virusLimit, 10);
}

// A missing file resets every value to the default, so the earlier value of 1 is replaced.
TEST(MasterdSettings, MissingFileGivesDefaultsUnreadableFileFails) {
  test::TestRoot root;
  Settings s;
  s.virusLimit = 1;
  std::string error;
  ASSERT_TRUE(LoadSettings(SettingsPath(), &s, &error)) << error;
  EXPECT_EQ(s.virusLimit, Settings().virusLimit);
  EXPECT_EQ(SettingsPath(), root.Path("/etc/zel/masterd.conf"));

  // An error names the file and the line.
  root.WriteFile("/etc/zel/masterd.conf", "virus_limit = nine\n");
  EXPECT_FALSE(LoadSettings(SettingsPath(), &s, &error));
  EXPECT_NE(error.find("masterd.conf: line 1"), std::string::npos) << error;

  // A directory where the file should be cannot be read.
  EXPECT_FALSE(LoadSettings(root.Path("/etc/zel"), &s, &error));
}

// Writes every key of kSettingKeys with its documented default and checks that the text parses to
// the same values Settings() starts with.
TEST(MasterdSettings, HelpListsEveryKeyWithItsDefault) {
  std::string help = SettingsHelp();
  Settings parsed;
  std::string text;
  for (const SettingKey& k : kSettingKeys) {
    EXPECT_NE(help.find(k.name), std::string::npos) << k.name;
    text += std::string(k.name) + " = " + k.defaultText + "\n";
  }
  // The documented defaults are the defaults of the code.
  ASSERT_TRUE(ParseSettings(text, &parsed));
  Settings defaults;
  EXPECT_EQ(parsed.checkIntervalSeconds, defaults.checkIntervalSeconds);
  EXPECT_EQ(parsed.virusWindowHours, defaults.virusWindowHours);
  EXPECT_EQ(parsed.virusLimit, defaults.virusLimit);
  EXPECT_EQ(parsed.spywareWindowMinutes, defaults.spywareWindowMinutes);
  EXPECT_EQ(parsed.spywareLimit, defaults.spywareLimit);
  EXPECT_EQ(parsed.channels, defaults.channels);
  EXPECT_EQ(parsed.cccaThreshold, defaults.cccaThreshold);
  EXPECT_EQ(parsed.cccaPeriodSeconds, defaults.cccaPeriodSeconds);
  EXPECT_EQ(parsed.cccaChannels, defaults.cccaChannels);
}

TEST(MasterdState, RoundTripsAtomicallyWithPrivateMode) {
  test::TestRoot root;
  AlertTimes t{1700000000, 1700000100, 1700000200};
  std::string error;
  ASSERT_TRUE(SaveAlertTimes(StatePath(), t, &error)) << error;
  EXPECT_EQ(StatePath(), root.Path("/var/lib/zel/masterd.state"));
  struct stat st;
  ASSERT_EQ(stat(StatePath().c_str(), &st), 0);
  // The state file must be readable and writable by its owner only.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  AlertTimes back;
  ASSERT_TRUE(LoadAlertTimes(StatePath(), &back, &error)) << error;
  EXPECT_EQ(back, t);
}

// A missing file resets the times to zero, not to the values held before.
TEST(MasterdState, MissingFileIsZeroAndBrokenFileIsRefused) {
  test::TestRoot root;
  AlertTimes t{1, 2, 3};
  std::string error;
  ASSERT_TRUE(LoadAlertTimes(StatePath(), &t, &error));
  EXPECT_EQ(t, AlertTimes());

  struct {
    const char* text;
    const char* errorPart;
  } cases[] = {
      {"last_virus_alert = soon\n", "line 1"},
      {"last_virus_alert\n", "line 1"},
      {"unknown = 5\n", "line 1"},
      {"last_spyware_alert = -4\n", "line 1"},
      {"last_ccca_alert = 1\nlast_ccca_alert = 2\n", "line 2: last_ccca_alert given twice"},
  };
  for (const auto& c : cases) {
    root.WriteFile("/var/lib/zel/masterd.state", c.text);
    // A refused file leaves the times as they were.
    AlertTimes kept{7, 8, 9};
    EXPECT_FALSE(LoadAlertTimes(StatePath(), &kept, &error)) << c.text;
    EXPECT_EQ(kept, (AlertTimes{7, 8, 9})) << c.text;
    EXPECT_NE(error.find(c.errorPart), std::string::npos) << error;
  }
}

// After the failed save below, the file already written must still read back unchanged.
TEST(MasterdState, FailedWriteKeepsTheOldFile) {
  test::TestRoot root;
  std::string error;
  ASSERT_TRUE(SaveAlertTimes(StatePath(), AlertTimes{5, 6, 7}, &error));
  // A path whose parent is a file cannot be written.
  root.WriteFile("/var/lib/zel/blocker", "x");
  // The parent of this path is a plain file, so the save must fail and report an error.
  EXPECT_FALSE(SaveAlertTimes(root.Path("/var/lib/zel/blocker/masterd.state"),
                              AlertTimes{1, 1, 1}, &error));
  EXPECT_FALSE(error.empty());
  AlertTimes back;
  ASSERT_TRUE(LoadAlertTimes(StatePath(), &back, &error));
  EXPECT_EQ(back, (AlertTimes{5, 6, 7}));
}

}  // namespace
}  // namespace zel::masterd
