/*
 * Checks _qxGetDateTimeStringA, which writes a count of seconds since 1970 as local "YYYY-MM-DD
 * hh:mm:ss" text into a caller's buffer of a given size. Each test fixes TZ through
 * ScopedTimeZone, so the expected text never depends on the machine's own zone. The tests cover
 * zone offsets and daylight saving, cutting the text to the buffer, and times no calendar can
 * show.
 */
#include "datetext/datetext.h"

#include <gtest/gtest.h>
#include <time.h>

#include <cstring>
#include <limits>

#include "support/test_root.h"

namespace {

using zel::test::ScopedEnv;

// Sets TZ for one scope and makes the C library read it, and read it again
// once the previous TZ is back.
class ScopedTimeZone {
 public:
  explicit ScopedTimeZone(const char* tz) : env_("TZ", tz) { tzset(); }

 private:
  struct Retzset {
    ~Retzset() { tzset(); }
  } retzset_;      // destroyed last, after env_ restored TZ
  ScopedEnv env_;
};

// The buffer starts zeroed and only 63 of its 64 bytes are offered by default, so the returned
// string always ends inside the buffer, even when the call writes nothing.
std::string DateText(int64_t t, size_t size = 63) {
  char buffer[64] = {};
  _qxGetDateTimeStringA(t, buffer, size, kDateTextDateYmd, kDateTextTimeHms);
  return buffer;
}

TEST(DateText, LocalTimeInAFixedZone) {
  // 2147483648 is one past the largest 32-bit second count, so that row needs 64-bit time. Under
  // the EST5EDT rule, 1720000000 falls in July: 09:46:40 UTC less four daylight hours gives
  // 05:46:40. 1704067200 is midnight UTC on 1 January 2024, and less five hours that is 19:00 the
  // day before.
  struct Case {
    const char* tz;
    int64_t time;
    const char* want;
  } cases[] = {
      {"UTC0", 0, "1970-01-01 00:00:00"},
      {"UTC0", 86399, "1970-01-01 23:59:59"},
      {"UTC0", -1, "1969-12-31 23:59:59"},
      {"UTC0", 2147483648LL, "2038-01-19 03:14:08"},
      {"UTC0", 4102444800LL, "2100-01-01 00:00:00"},
      {"JST-9", 0, "1970-01-01 09:00:00"},
      {"EST5EDT,M3.2.0,M11.1.0", 1720000000, "2024-07-03 05:46:40"},  // daylight saving
      {"EST5EDT,M3.2.0,M11.1.0", 1704067200, "2023-12-31 19:00:00"},
  };
  for (const auto& c : cases) {
    // A new ScopedTimeZone is made for each case; the previous one restored TZ and re-read it at
    // the end of the prior iteration.
    ScopedTimeZone tz(c.tz);
    EXPECT_EQ(DateText(c.time), c.want) << c.tz << " " << c.time;
  }
}

TEST(DateText, CutToTheBufferAndNeverOverrun) {
  ScopedTimeZone tz("UTC0");
  // The size counts the terminator. 20 holds all 19 characters, 19 drops the last digit, 11 ends
  // exactly after the date, and 1 leaves only the terminator.
  EXPECT_EQ(DateText(0, 20), "1970-01-01 00:00:00");
  EXPECT_EQ(DateText(0, 19), "1970-01-01 00:00:0");
  EXPECT_EQ(DateText(0, 11), "1970-01-01");
  EXPECT_EQ(DateText(0, 1), "");

  // With size 0 the buffer must keep its "###", and a null buffer must not be written at all.
  char buffer[4] = "###";
  _qxGetDateTimeStringA(0, buffer, 0, kDateTextDateYmd, kDateTextTimeHms);
  EXPECT_STREQ(buffer, "###");
  _qxGetDateTimeStringA(0, nullptr, 64, kDateTextDateYmd, kDateTextTimeHms);

  // Part of a larger buffer as the detection list uses it: 4096 bytes.
  std::string big(4096, '#');
  _qxGetDateTimeStringA(1720000000, big.data(), big.size(), kDateTextDateYmd, kDateTextTimeHms);
  // Only the text up to the written terminator is compared. The zone is UTC here, so the hour is
  // 09, not the 05 of the EST5EDT row.
  EXPECT_STREQ(big.c_str(), "2024-07-03 09:46:40");
}

TEST(DateText, TimesBeyondTheCalendarGiveAnEmptyText) {
  ScopedTimeZone tz("UTC0");
  // Both extremes of int64_t lie far outside any year the text can show, so the "#" must be
  // replaced by an empty string.
  for (int64_t t : {std::numeric_limits<int64_t>::max(), std::numeric_limits<int64_t>::min()}) {
    char buffer[64] = "#";
    _qxGetDateTimeStringA(t, buffer, sizeof buffer, kDateTextDateYmd, kDateTextTimeHms);
    EXPECT_STREQ(buffer, "") << t;
  }
}

}  // namespace
