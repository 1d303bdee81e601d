// LocalTimeText against the date-text library it stands in for, in zones
// with daylight saving time (whole and half hours), odd offsets, a
// leap-second zone, and at the edges of the years it formats itself.
#include <gtest/gtest.h>

#include <time.h>

#include <cstdint>
#include <string>
#include <vector>

#include "ccca/ccca_time_text.h"
#include "datetext/datetext.h"
#include "support/test_root.h"

namespace zel::test {
namespace {

std::string Reference(int64_t t) {
  char buf[64] = {};
  _qxGetDateTimeStringA(t, buf, 63, kDateTextDateYmd, kDateTextTimeHms);
  return buf;
}

TEST(LocalTimeText, AgreesWithTheDateTextLibrary) {
  std::vector<int64_t> times;
  // 2024 in steps of 599 s (every minute of the hour comes round), and the
  // seconds around the spring and autumn changes of the northern zones.
  for (int64_t t = 1704067200; t < 1735689600; t += 599) times.push_back(t);
  for (int64_t change : {1710054000, 1711846800, 1730613600, 1729990800})
    for (int64_t t = change - 3700; t < change + 3700; ++t) times.push_back(t);
  // Edges: before 1970, the first and last seconds of year 1000 and 9999,
  // years the library formats with more or fewer digits, and far beyond.
  for (int64_t t : {int64_t{-1}, int64_t{0}, int64_t{-2208988800}, int64_t{-30610224001},
                    int64_t{-30610224000}, int64_t{253402300799}, int64_t{253402300800},
                    int64_t{-62135596800}, int64_t{1} << 40, -(int64_t{1} << 40),
                    (int64_t{1} << 40) - 1, int64_t{1} << 50, INT64_MAX, INT64_MIN,
                    int64_t{2147483647}, int64_t{-2147483648}})
    times.push_back(t);
  // Going back and forth between hours.
  for (int i = 0; i < 2000; ++i) times.push_back(1700000000 + (i % 2 == 0 ? i : -i) * 1800);

  for (const char* zone : {"UTC", "America/New_York", "Europe/London", "Australia/Lord_Howe",
                           "Asia/Kathmandu", "Pacific/Chatham", "right/Europe/Berlin",
                           "<+0330>-3:30<+0430>,J79/24,J263/24"}) {
    SCOPED_TRACE(zone);
    ScopedEnv tz("TZ", zone);
    tzset();
    ccca::LocalTimeText text;
    std::string got;
    int wrong = 0;
    for (int64_t t : times) {
      text.Format(t, &got);
      if (got != Reference(t) && ++wrong <= 5)
        ADD_FAILURE() << t << ": " << got << " vs " << Reference(t);
    }
    EXPECT_EQ(wrong, 0);
  }
  tzset();
}

}  // namespace
}  // namespace zel::test
