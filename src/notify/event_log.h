// Outbreak alerts bound for the event log: one call writes one entry under
// the event source "Quillon Halvard Server" through the transport library's
// event-source functions (libqxnotify.so, loaded from the executable's
// directory after an integrity check). Thread-safe; each report loads,
// uses and unloads the library on its own.
#pragma once

#include <cstdint>

// Returns the status of ReportEventLogEx (0 = reported), or -1 when no
// event source could be opened (library missing or refused included).
int32_t SendSysEventLogbyType(uint32_t eventType, int32_t eventId, const char* message);
