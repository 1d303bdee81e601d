/*
 * Builds each count's window from AlertNow() with the C library's local time: the moment is broken
 * down with localtime_r, the window length is subtracted from the hour or minute field, and mktime
 * turns the out-of-range field back into a valid time. The start is then clamped against the
 * caller's last alert time and written as date and time texts. The alert time is advanced before
 * the database query, so it moves on even when the query fails.
 */
#include "outbreak/search_windows.h"

#include <cstdio>
#include <ctime>

#include "common/trace.h"
#include "dbclient/db_queries.h"
#include "outbreak/alert_clock.h"

using zel::outbreak::AlertNow;

namespace {

bool LocalTime(int64_t t, struct tm* out) {
  time_t tt = static_cast<time_t>(t);
  return localtime_r(&tt, out) != nullptr;
}

// The broken-down time normalised, and its time value.
int64_t Normalise(struct tm* tm) {
  // A tm_isdst of -1 lets mktime decide daylight saving itself, and mktime carries fields that are
  // out of range: at 01:30 with hours 3, tm_hour is -2, which comes back as 22:30 of the day
  // before.
  tm->tm_isdst = -1;
  return static_cast<int64_t>(mktime(tm));
}

void WriteDateTime(const struct tm& tm, char* date, char* time) {
  char text[64];
  // Formatted into a wide scratch buffer first and then cut to 8 and 6 characters, so the caller's
  // 9- and 7-byte buffers are never overrun whatever the field widths.
  snprintf(text, sizeof text, "%.4d%.2d%.2d", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday);
  snprintf(date, 9, "%.8s", text);
  snprintf(text, sizeof text, "%.2d%.2d%.2d", tm.tm_hour, tm.tm_min, tm.tm_sec);
  snprintf(time, 7, "%.6s", text);
}

// The start of an hour-based window: now - hours, or the last alert time
// when that is later (strictly). False when the local time cannot be had.
bool HourWindowStart(int64_t now, int hours, int64_t lastAlert, struct tm* start,
                     int64_t* startTime) {
  if (!LocalTime(now, start)) return false;
  start->tm_hour -= hours;
  int64_t t = Normalise(start);
  if (t < lastAlert) {
    if (!LocalTime(lastAlert, start)) return false;
    t = Normalise(start);
  }
  *startTime = t;
  return true;
}

// The start of a minute-based window ending at `end`: end - minutes, or
// one second after the last alert when that is not earlier.
bool MinuteWindowStart(int64_t end, int minutes, int64_t lastAlert, struct tm* start,
                       int64_t* startTime) {
  if (!LocalTime(end, start)) return false;
  start->tm_min -= minutes;
  int64_t t = Normalise(start);
  // With end 1000, minutes 5 and last alert 800, the start is 801, one second after the alert; a
  // last alert at 700 also gives 701, since an equal start moves on too.
  if (t <= lastAlert) {
    if (!LocalTime(lastAlert, start)) return false;
    start->tm_sec += 1;
    t = Normalise(start);
  }
  *startTime = t;
  return true;
}

}  // namespace

bool searchVirus(int hours, uint32_t* count, char* startDate, char* startTime, int64_t* alertTime,
                 bool actFailed, int64_t* windowStart, int64_t* windowEnd) {
  const int64_t now = AlertNow();
  struct tm start {};
  int64_t t = 0;
  if (!HourWindowStart(now, hours, *alertTime, &start, &t)) {
    ZEL_TRACE(5, "[OutBrkAlert] over 2048");
    *count = 0;
    return false;
  }
  WriteDateTime(start, startDate, startTime);
  *alertTime = now;
  *count = 0;
  ZEL_TRACE(5, "[OutBrkAlert] Start to search viruses from %s-%s.(%d)", startDate, startTime,
            actFailed ? 1 : 0);
  *windowStart = t;
  *windowEnd = now;
  // The act-failed query takes the window as time values with both ends; the plain count takes
  // only the start texts, with -1 as its last argument.
  if (actFailed) return dbGetActFailedVirusLogCount(count, *windowStart, *windowEnd);
  return dbCountVirus(startDate, startTime, count, -1);
}

bool searchSpyware(int minutes, uint32_t* count, char* startDate, char* startTime,
                   int64_t* windowStart, int64_t* alertTime) {
  // The window ends one second before now, so the next window, starting one second after this end,
  // begins exactly at this now.
  const int64_t end = AlertNow() - 1;
  struct tm start {};
  struct tm endTm {};
  int64_t t = 0;
  // endTm serves only the trace of the window's end.
  if (!MinuteWindowStart(end, minutes, *alertTime, &start, &t) || !LocalTime(end, &endTm)) {
    ZEL_TRACE(5, "[OutBrkAlert] over 2048");
    *count = 0;
    return false;
  }
  *windowStart = t;
  WriteDateTime(start, startDate, startTime);
  *alertTime = end;
  *count = 0;
  char endDate[9] = {};
  char endTime[7] = {};
  WriteDateTime(endTm, endDate, endTime);
  ZEL_TRACE(5, "[OutBrkAlert] Start to search Spywares from %s-%s to %s-%s", startDate, startTime,
            endDate, endTime);
  ZEL_TRACE(5, "[OutBrkAlert] Start to search Spywares from %d to %d", static_cast<int>(t),
            static_cast<int>(end));
  return dbCountSpyware(startDate, startTime, count, end);
}

void searchVirusUniqueSource(int hours, uint32_t* count, char* startDate, char* startTime,
                             int64_t* alertTime) {
  const int64_t now = AlertNow();
  struct tm start {};
  int64_t t = 0;
  // On failure the count, the texts and the alert time all stay as they were.
  if (!HourWindowStart(now, hours, *alertTime, &start, &t)) {
    ZEL_TRACE(5, "[OutBrkAlert] over 2048");
    return;
  }
  WriteDateTime(start, startDate, startTime);
  *alertTime = now;
  *count = 0;
  ZEL_TRACE(5, "[OutBrkAlert] Start to search viruses from %s-%s.", startDate, startTime);
  dbCountUniqueVirusOnlySrc(startDate, startTime, count);
}

void searchSpywareUniqueSource(int minutes, uint32_t* count, char* startDate, char* startTime,
                               int64_t* alertTime) {
  const int64_t end = AlertNow() - 1;
  struct tm start {};
  int64_t t = 0;
  if (!MinuteWindowStart(end, minutes, *alertTime, &start, &t)) {
    ZEL_TRACE(5, "[OutBrkAlert] over 2048");
    return;
  }
  WriteDateTime(start, startDate, startTime);
  *alertTime = end;
  *count = 0;
  ZEL_TRACE(5, "[OutBrkAlert] Start to search spyware from %s-%s.", startDate, startTime);
  dbCountUniqueSpywareLogSrc(startDate, startTime, count);
}
