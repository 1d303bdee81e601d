/*
 * Turns log times into local date-time texts by caching, per UTC hour, whether one offset applies
 * throughout. Cached hours are computed arithmetically; every other case goes to the datetext
 * routine.
 */
#include "ccca/ccca_time_text.h"

#include <time.h>

#include "datetext/datetext.h"

namespace zel::ccca {
namespace {

constexpr int64_t kHour = 3600, kDay = 86400;
// Times whose hours are cached: far inside what time_t and the day
// arithmetic below hold.
constexpr int64_t kCachedRange = int64_t{1} << 40;

// Division rounding toward negative infinity, so times before 1970 fall into the right day and
// hour: FloorDiv(-1, 3600) is 0 - 1 = -1.
int64_t FloorDiv(int64_t a, int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

struct Civil {
  int64_t year;
  int month, day, hour, minute, second;
};

// The calendar fields of `t` seconds since 1970 (proleptic Gregorian).
Civil CivilOf(int64_t t) {
  int64_t days = FloorDiv(t, kDay);
  int64_t secs = t - days * kDay;
  // Shifts the day count to start on 0000-03-01 so leap days fall at a year's end, then splits it
  // into 400-year eras of 146097 days. For t = 0, era 4, doe 135080, yoe 369, doy 306 and mp 10
  // give 1970-01-01.
  int64_t z = days + 719468;
  int64_t era = FloorDiv(z, 146097);
  int64_t doe = z - era * 146097;
  int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  int64_t mp = (5 * doy + 2) / 153;
  int day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  int month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  int64_t year = yoe + era * 400 + (month <= 2 ? 1 : 0);
  return {year, month, day, static_cast<int>(secs / kHour), static_cast<int>(secs % kHour / 60),
          static_cast<int>(secs % 60)};
}

// localtime_r of `t` agrees with `offset` applied to UTC.
bool Agrees(const struct tm& local, int64_t t, int64_t offset) {
  Civil c = CivilOf(t + offset);
  return c.year == int64_t{local.tm_year} + 1900 && c.month == local.tm_mon + 1 &&
         c.day == local.tm_mday && c.hour == local.tm_hour && c.minute == local.tm_min &&
         c.second == local.tm_sec;
}

void Put(char* at, int value, int digits) {
  for (int i = digits - 1; i >= 0; --i) {
    at[i] = static_cast<char>('0' + value % 10);
    value /= 10;
  }
}

}  // namespace

void LocalTimeText::LoadHour(int64_t hour) {
  hour_ = hour;
  uniform_ = false;
  // Both ends of the hour are converted; equal offset and daylight flag at each end, plus matching
  // fields, mark the hour uniform.
  time_t first = static_cast<time_t>(hour * kHour), last = first + (kHour - 1);
  struct tm a, b;
  if (localtime_r(&first, &a) == nullptr || localtime_r(&last, &b) == nullptr) return;
  // A failed conversion or an offset change leaves uniform_ false while hour_ is already set, so
  // the hour is not retried.
  if (a.tm_gmtoff != b.tm_gmtoff || a.tm_isdst != b.tm_isdst) return;
  offset_ = a.tm_gmtoff;
  uniform_ = Agrees(a, first, offset_) && Agrees(b, last, offset_);
}

void LocalTimeText::Format(int64_t time, std::string* out) {
  if (time > -kCachedRange && time < kCachedRange) {
    int64_t hour = FloorDiv(time, kHour);
    if (hour != hour_) LoadHour(hour);
    if (uniform_) {
      Civil c = CivilOf(time + offset_);
      // Four year digits fit only this range; other years take the library path.
      if (c.year >= 1000 && c.year <= 9999) {
        char text[19] = {'0', '0', '0', '0', '-', '0', '0', '-', '0', '0',
                         ' ', '0', '0', ':', '0', '0', ':', '0', '0'};
        Put(text, static_cast<int>(c.year), 4);
        Put(text + 5, c.month, 2);
        Put(text + 8, c.day, 2);
        Put(text + 11, c.hour, 2);
        Put(text + 14, c.minute, 2);
        Put(text + 17, c.second, 2);
        // The text has no terminator, so its exact length is given.
        out->assign(text, sizeof text);
        return;
      }
    }
  }
  char buf[64] = {};
  // One byte less than the buffer is passed, so the zeroed last byte always ends the text.
  _qxGetDateTimeStringA(time, buf, sizeof buf - 1, kDateTextDateYmd, kDateTextTimeHms);
  out->assign(buf);
}

}  // namespace zel::ccca
