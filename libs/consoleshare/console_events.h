// Console events (SendEventLog, common/console.h), recorded durably in the
// console event file Local_Path + "Log/console_events.log". Log/ is created
// (mode 0750) when missing; the file is created with mode 0640 and is never
// followed through a symbolic link.
//
// One event is one line of eight TAB-separated fields, ending in LF:
//
//   2026-12-13T00:48:21Z <TAB> 45 <TAB> 1 <TAB> text <TAB> text1 <TAB> text2
//   <TAB> text3 <TAB> text4 <LF>
//
// the UTC time of the event, the event id in decimal, the result (1 or 0)
// and the five texts as given (ANSI code page). A null text is an empty
// field; TAB, CR, LF and the other control characters in a text are written
// as one space each, so that an event always stays one line of eight fields.
//
// The line is appended with O_APPEND in a single write() and fsync'd (and,
// when the file is new, its directory too): lines of concurrent writers,
// threads or processes, never interleave, and a recorded event survives a
// crash. Thread-safe; never throws.
#pragma once

#include <cstdint>
#include <string>

namespace zel::consoleshare {

constexpr char kConsoleEventFile[] = "Log/console_events.log";

// The line of one event at utcTime (seconds since 1970), LF included.
std::string FormatConsoleEvent(int64_t utcTime, int id, bool result, const char* text,
                               const char* text1, const char* text2, const char* text3,
                               const char* text4);

// Appends the line of one event, stamped with the present time, to the
// console event file. Returns 0, or an errno value: ENOENT when Local_Path
// is missing or unusable, the system's error when the file cannot be
// written.
int AppendConsoleEvent(int id, bool result, const char* text, const char* text1,
                       const char* text2, const char* text3, const char* text4);

}  // namespace zel::consoleshare
