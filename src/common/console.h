// The console library's contract, as this library uses it. The
// implementation lives in libs/consoleshare (resource texts in
// libs/consoleres). All functions are thread-safe and never throw.
#pragma once

#include <cstdint>

#include "consoleshare/output_stream_converter.h"

// Console events; only the outbreak alert event is raised by this library.
enum ZelEventID : int {
  ZelEventOutbreakAlert = 45,
};

// The installation directory (registry value "Local_Path"), NUL-terminated
// and ending in '/', written into buffer (at most size bytes with the NUL).
// On failure the buffer holds an empty text (when size > 0): the value is
// missing, empty, not an absolute path, or too long for the buffer (it is
// never cut). The result is 0 on success and a Windows error number
// otherwise (2 missing, 13 bad value, 87 no buffer, 122 too long); this
// library ignores it.
int getHomeDir(char* buffer, unsigned long size);

// Records a console event durably: one line in the console event file
// Local_Path + "Log/console_events.log" (format in
// consoleshare/console_events.h). Texts may be null. A failure (no
// Local_Path, the file cannot be written) leaves the event unrecorded.
void SendEventLog(ZelEventID id, const char* text, bool result, const char* text1,
                  const char* text2, const char* text3, const char* text4);

// The resource text with number id in the ANSI code page; "" for an
// unknown id. The text stays valid for the life of the process.
const char* getResourceString(int id);
