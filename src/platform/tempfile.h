// GetTempFileNameA(dir, prefix, 0): creates a new empty file
// "<dir>/<prefix><4 upper-case hex digits>.tmp" exclusively, mode 0600, and
// returns its path. The prefix is cut to its first three characters, as
// Windows does. Empty string (errno set) when no name could be had: the
// directory is missing or not writable, or all 65535 names are taken.
// Thread- and process-safe (O_EXCL).
#pragma once

#include <string>

namespace zel::platform {

std::string CreateTempFile(const std::string& dir, const std::string& prefix);

}  // namespace zel::platform
