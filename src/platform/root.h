// The machine root: every path the platform layer touches lies under the
// directory named by the environment variable ZEL_ROOT (unset or empty: the
// real system paths). Tests, demos and installs differ only in that prefix.
// Thread-safe as long as nobody changes ZEL_ROOT while other threads run.
#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>

namespace zel::platform {

// $ZEL_ROOT without a trailing slash, or "" for the real system.
std::string MachineRoot();

// The absolute system path `abs` ("/var/lib/zel/registry.reg") under the
// machine root.
std::string RootedPath(std::string_view abs);

// Well-known places under the machine root.
std::string PipePath(std::string_view pipeName);    // /run/zel/pipe/NAME
std::string EventPath(std::string_view eventName);  // /run/zel/event/NAME

// Creates `path` and every missing parent with `mode` (umask applies).
// True when the directory exists afterwards.
bool MakeDirs(const std::string& path, mode_t mode);

}  // namespace zel::platform
