// The date-time text of a time value (the console's date-text library).
//
// Thread-safe (localtime_r); never throws. The local time zone is the
// process's (TZ); a change of TZ takes effect once tzset() has been called.
#pragma once

#include <cstddef>
#include <cstdint>

// Date and time selectors. 131 (0x83) gives the date as "YYYY-MM-DD", 129
// (0x81) the time as "HH:MM:SS"; joined by one space the text is 19
// characters long. Other selector values give the same form.
constexpr int kDateTextDateYmd = 131;
constexpr int kDateTextTimeHms = 129;

// Writes the local date and time of `time` (seconds since 1970-01-01 UTC)
// into buffer as "YYYY-MM-DD HH:MM:SS", NUL-terminated and cut to size - 1
// bytes. A time the C library cannot render as a local date (a year beyond
// its range) gives an empty text. Nothing is written when buffer is null or
// size is 0.
void _qxGetDateTimeStringA(int64_t time, char* buffer, size_t size, int dateFormat,
                           int timeFormat);
