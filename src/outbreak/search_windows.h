// The time windows of the outbreak counts and their queries. Each search
// takes the present time from AlertNow(), works out where the window
// starts (the later of "now minus the window length" and the last alert),
// writes that start as local date "YYYYMMDD" and time "HHMMSS" texts into
// the caller's buffers (at least 9 and 7 bytes), and asks the database
// service for the count. Called on the outbreak check's thread.
//
// Virus windows run from the last alert time itself (when later than now -
// H hours, strictly) to now; the alert time becomes now. Spyware windows
// run from one second after the last alert (when now - 1 - M minutes is
// not later) to now - 1 second; the alert time becomes that end. So
// consecutive spyware windows neither overlap nor leave gaps.
#pragma once

#include <cstdint>

// "DB_COUNT_VIRUS" from the start on, or "DB_GET_ACT_FAILED_VIRUS_LOG_COUNT"
// over [windowStart, windowEnd] when actFailed. Returns the query's success.
bool searchVirus(int hours, uint32_t* count, char* startDate, char* startTime,
                 int64_t* alertTime, bool actFailed, int64_t* windowStart, int64_t* windowEnd);

// "DB_COUNT_SPYWARE" from the start up to the window end.
bool searchSpyware(int minutes, uint32_t* count, char* startDate, char* startTime,
                   int64_t* windowStart, int64_t* alertTime);

// Distinct sources with virus detections from the virus window's start on
// ("DB_COUNT_UNIQUE_VIRUSONLY_SRC"); the count stays 0 when the query
// fails, and untouched when the local time cannot be had.
void searchVirusUniqueSource(int hours, uint32_t* count, char* startDate, char* startTime,
                             int64_t* alertTime);

// Distinct sources with spyware detections from the start of the spyware
// window (minutes, as searchSpyware) on ("DB_COUNT_UNIQUE_SPYWARELOG_SRC").
void searchSpywareUniqueSource(int minutes, uint32_t* count, char* startDate, char* startTime,
                               int64_t* alertTime);
