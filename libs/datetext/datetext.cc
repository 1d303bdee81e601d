#include "datetext/datetext.h"

#include <time.h>

#include <cstdio>
#include <cstring>

void _qxGetDateTimeStringA(int64_t time, char* buffer, size_t size, int /*dateFormat*/,
                           int /*timeFormat*/) {
  if (buffer == nullptr || size == 0) return;
  buffer[0] = '\0';
  time_t t = static_cast<time_t>(time);
  struct tm local;
  if (localtime_r(&t, &local) == nullptr) return;
  // The year is widened first: tm_year + 1900 overflows an int for the
  // largest years localtime_r accepts. Years past 9999 take more digits; the
  // text is cut to the buffer below in any case.
  char text[96];
  snprintf(text, sizeof text, "%.4lld-%.2d-%.2d %.2d:%.2d:%.2d",
           static_cast<long long>(local.tm_year) + 1900,
           local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
  size_t n = strnlen(text, size - 1);
  memcpy(buffer, text, n);
  buffer[n] = '\0';
}
