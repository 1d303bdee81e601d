/*
 * Tests how searchVirus, searchSpyware and their unique-source forms place a search window. Each
 * call uses the fixed now, a length in hours or minutes and the last alert time to set the window
 * start. The start is written as local date and time texts, and the last-alert time is updated.
 * Each table row traces one placement rule.
 */
#include "outbreak/search_windows.h"

#include <gtest/gtest.h>

#include <string>

#include "outbreak_fixture.h"

namespace zel::test {
namespace {

// The texts and bounds come out whether or not the query answers; no
// database service runs here, so every query fails.
class SearchWindowsTest : public OutbreakTest {};

// A lastAlert of 0 means never alerted; start is the expected window start in seconds since 1970.
struct VirusCase {
  const char* name;
  int64_t now;
  int hours;
  int64_t lastAlert;
  const char* date;
  const char* time;
  int64_t start;
};

// The virus start is whichever is later, now minus H hours or the last alert. An alert ten minutes
// ago gives 10:20:00 against a 24-hour bound. An alert exactly H hours back gives the bound
// itself, and one second later moves the start by that second.
TEST_F(SearchWindowsTest, VirusWindowStart) {
  const int64_t now = Utc(2026, 12, 13, 10, 30, 0);
  const VirusCase cases[] = {
      {"never alerted", now, 24, 0, "20261212", "103000", now - 24 * 3600},
      {"alert 10 min ago", now, 24, now - 600, "20261213", "102000", now - 600},
      {"alert at now - H: strict", now, 2, now - 7200, "20261213", "083000", now - 7200},
      {"alert one second later", now, 2, now - 7199, "20261213", "083001", now - 7199},
      {"year end", Utc(2027, 1, 1, 1, 0, 0), 3, 0, "20261231", "220000",
       Utc(2026, 12, 31, 22, 0, 0)},
      {"more than a day", now, 50, 0, "20261211", "083000", now - 50 * 3600},
      {"month end", Utc(2026, 3, 1, 0, 10, 5), 1, 0, "20260228", "231005",
       Utc(2026, 2, 28, 23, 10, 5)},
  };
  for (const VirusCase& c : cases) {
    g_fixedNow = c.now;
    // The count is preset to 99 so the cases show that a failed query writes 0 rather than leaving
    // the value alone.
    uint32_t count = 99;
    char date[9] = {}, time[7] = {};
    int64_t alert = c.lastAlert, start = 0, end = 0;
    searchVirus(c.hours, &count, date, time, &alert, false, &start, &end);
    EXPECT_STREQ(date, c.date) << c.name;
    EXPECT_STREQ(time, c.time) << c.name;
    EXPECT_EQ(start, c.start) << c.name;
    EXPECT_EQ(end, c.now) << c.name;
    EXPECT_EQ(alert, c.now) << c.name << ": the alert time becomes now";
    EXPECT_EQ(count, 0u) << c.name;
  }
}

// A failed query returns false whichever value the sixth argument has.
TEST_F(SearchWindowsTest, VirusCountFailsWithoutService) {
  uint32_t count = 0;
  char date[9] = {}, time[7] = {};
  int64_t alert = 0, start = 0, end = 0;
  EXPECT_FALSE(searchVirus(24, &count, date, time, &alert, false, &start, &end));
  EXPECT_FALSE(searchVirus(24, &count, date, time, &alert, true, &start, &end));
}

struct SpywareCase {
  const char* name;
  int minutes;
  int64_t lastAlert;
  const char* date;
  const char* time;
  int64_t start;
};

// The spyware window ends one second before now, at 10:29:59. It starts M minutes before that end,
// or at the second after the last alert if that is later: an alert ten minutes ago gives 10:20:01,
// and an alert at 10:00:59 rolls the start to 10:01:00. The alert time then becomes the window
// end, not now.
TEST_F(SearchWindowsTest, SpywareWindowStart) {
  const int64_t now = Utc(2026, 12, 13, 10, 30, 0);
  g_fixedNow = now;
  const int64_t end = now - 1;
  const SpywareCase cases[] = {
      {"never alerted", 30, 0, "20261213", "095959", end - 30 * 60},
      {"alert 10 min ago, long window", 600, now - 600, "20261213", "102001", now - 599},
      {"alert exactly at end - M: inclusive", 5, end - 300, "20261213", "102500", end - 299},
      {"alert at hh:mm:59", 600, Utc(2026, 12, 13, 10, 0, 59), "20261213", "100100",
       Utc(2026, 12, 13, 10, 1, 0)},
      {"more than an hour", 150, 0, "20261213", "075959", end - 150 * 60},
  };
  for (const SpywareCase& c : cases) {
    uint32_t count = 99;
    char date[9] = {}, time[7] = {};
    int64_t alert = c.lastAlert, start = 0;
    searchSpyware(c.minutes, &count, date, time, &start, &alert);
    EXPECT_STREQ(date, c.date) << c.name;
    EXPECT_STREQ(time, c.time) << c.name;
    EXPECT_EQ(start, c.start) << c.name;
    EXPECT_EQ(alert, end) << c.name << ": the alert time becomes the window end";
    EXPECT_EQ(count, 0u) << c.name;
  }
}

// The virus unique-source form starts at an alert ten minutes back (10:20:00) and sets the alert
// time to now. Whatever the query would return, a failed query leaves the count at 0.
TEST_F(SearchWindowsTest, UniqueSourceWindowsFollowTheirCounts) {
  const int64_t now = g_fixedNow;
  uint32_t count = 5;
  char date[9] = {}, time[7] = {};
  int64_t alert = now - 600;
  searchVirusUniqueSource(24, &count, date, time, &alert);
  EXPECT_STREQ(time, "102000");
  EXPECT_EQ(alert, now);
  EXPECT_EQ(count, 0u) << "a failed query leaves 0";

  // The spyware form uses the spyware window in minutes and starts one
  // second after the last spyware alert, as the spyware count does.
  alert = now - 600;
  searchSpywareUniqueSource(30, &count, date, time, &alert);
  EXPECT_STREQ(date, "20261213");
  EXPECT_STREQ(time, "102001");
  alert = 0;
  searchSpywareUniqueSource(30, &count, date, time, &alert);
  // With no earlier alert, the 30-minute window ends at 10:29:59 and so starts at 09:59:59.
  EXPECT_STREQ(time, "095959");
}

// Nine hours ahead of UTC, the same instant is written as 18:30:00, while start stays in UTC
// seconds at now minus 3600.
TEST_F(SearchWindowsTest, LocalTimeZoneShapesTheTexts) {
  ScopedEnv tz("TZ", "JST-9");
  tzset();
  uint32_t count = 0;
  char date[9] = {}, time[7] = {};
  int64_t alert = 0, start = 0, end = 0;
  searchVirus(1, &count, date, time, &alert, false, &start, &end);
  EXPECT_STREQ(date, "20261213");
  EXPECT_STREQ(time, "183000");
  EXPECT_EQ(start, g_fixedNow - 3600);
}

}  // namespace
}  // namespace zel::test
