// The local date-time text of a log time, "YYYY-MM-DD HH:MM:SS", exactly as
// _qxGetDateTimeStringA (datetext) writes it, for many times in a row.
//
// The local-time conversion is cached per hour of UTC: an hour whose first
// and last second have the same offset from UTC (and whose local fields are
// that offset applied to UTC, which rules out leap-second zones) gets its
// texts by arithmetic; an hour holding a change of offset (daylight saving
// time), a year outside 1000..9999 or a time the C library cannot render
// goes through _qxGetDateTimeStringA itself. The time zone is the one in
// force when the object converts its first time of an hour; make one object
// per parse.
//
// One object per thread; never throws except std::bad_alloc.
#pragma once

#include <cstdint>
#include <string>

namespace zel::ccca {

class LocalTimeText {
 public:
  // The text of `time` (seconds since 1970 UTC) into *out.
  void Format(int64_t time, std::string* out);

 private:
  void LoadHour(int64_t hour);

  int64_t hour_ = INT64_MIN;  // the cached hour (time / 3600, rounded down)
  bool uniform_ = false;      // one offset over the whole hour
  int64_t offset_ = 0;        // seconds east of UTC
};

}  // namespace zel::ccca
