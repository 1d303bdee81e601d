// Outbreak alerts bound for the event log: one call writes one entry under
// the event source "Quillon Halvard Server" through the transport library's
// event-source functions (libqxnotify.so, loaded from the executable's
// directory after an integrity check). Thread-safe; each report loads,
// uses and unloads the library on its own.
#pragma once

#include <cstdint>

// The event source of every entry this library writes.
constexpr const char* kZelEventSourceName = "Quillon Halvard Server";

// The category of an event identifier: its bits 16 to 27 (5 for
// 0x400502BC).
constexpr uint16_t EventCategoryOf(int32_t eventId) {
  return static_cast<uint16_t>((static_cast<uint32_t>(eventId) >> 16) & 0xFFF);
}

// Returns the status of ReportEventLogEx (0 = reported), or -1 when no
// event source could be opened (library missing or refused included).
// The message (ANSI code page) is passed on unchanged; null is empty.
int32_t SendSysEventLogbyType(uint32_t eventType, int32_t eventId, const char* message);
