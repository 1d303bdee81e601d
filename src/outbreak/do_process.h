// The outbreak check driver: zelNO_doProcess (include/zelnotify.h) runs
// the virus check and then the spyware check on the caller's thread, and
// moves the caller's last-alert time of a kind only after a delivered
// alert. One check at a time (the settings records are not guarded).
#pragma once

#include <cstddef>

// Reads "Local_Path" into buffer (size bytes), emptied first; false when
// the key or value is missing or the value does not fit.
bool getLocalPath(char* buffer, size_t size);
