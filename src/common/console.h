// The console library's contract, as this library uses it. The
// implementation lives in libs/consoleshare. All functions are thread-safe.
#pragma once

#include <cstdint>

// Console events; only the outbreak alert event is raised by this library.
enum ZelEventID : int {
  ZelEventOutbreakAlert = 45,
};

// The installation directory (registry value "Local_Path"), NUL-terminated
// and ending in '/', written into buffer (at most size bytes with the NUL).
// On failure the buffer holds an empty text. The result is 0 on success and
// non-zero otherwise; this library ignores it.
int getHomeDir(char* buffer, unsigned long size);

// Records a console event durably (a line in the console event file under
// the installation directory's Log/ folder). Texts may be null.
void SendEventLog(ZelEventID id, const char* text, bool result, const char* text1,
                  const char* text2, const char* text3, const char* text4);

// The resource text with number id in the ANSI code page; "" for an
// unknown id. The text stays valid for the life of the process.
const char* getResourceString(int id);

// OutputStreamConverter: declared in libs/consoleshare/output_stream_converter.h.
