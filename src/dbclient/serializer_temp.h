// Where serializers keep the files of streams that outgrow memory, and which
// result files a received stream may name.
//
// The folder is Local_Path + "temp" (registry value "Local_Path" of
// "SOFTWARE\Quillon\Corvane\service\Information"). When that value cannot
// be read: $ZEL_ROOT/var/cache/zel/temp, created 0700 when missing (it
// stands for the system's cache folder of the Windows code). Thread-safe.
#pragma once

#include <string>

namespace zel::dbclient {

// The folder for a new file, without a trailing slash; "" when neither
// folder can be had.
std::string SerializerTempFolder();

// True when `path` is a regular file, not a symbolic link, directly inside
// Local_Path + "temp" or the fallback folder. A stream names its result
// file from outside this process; the file is read and then deleted, so no
// other file may be accepted.
bool IsAcceptedResultFile(const std::string& path);

}  // namespace zel::dbclient
