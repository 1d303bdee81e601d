// The log service's settings file, $ZEL_ROOT/etc/zel/logsvc.conf: one
// "name = value" line per setting (platform/settings_file.h); blank lines
// and lines starting with '#' or ';' are ignored; blanks around names and
// values and a CR before the LF are allowed. A missing file gives the
// defaults.
//
//   max_bytes = 10485760   trace.log is rotated before a line would take it
//                          past this size; 0 never rotates (else >= 4096)
//   keep = 5               rotated files kept: trace.log.1 .. trace.log.<keep>
//                          (0..1000; 0 keeps none)
//
// Pure functions apart from reading the file.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace zel::logsvc {

struct Settings {
  uint64_t maxBytes = 10485760;
  unsigned keep = 5;
};

inline constexpr uint64_t kMinMaxBytes = 4096;
inline constexpr uint64_t kMaxMaxBytes = uint64_t{1} << 40;
inline constexpr unsigned kMaxKeep = 1000;

// The settings file under the machine root.
std::string SettingsPath();

// Parses the content of a settings file. False with *error ("line N: what")
// on an unknown or repeated name, a line without '=', or a value that is
// not a decimal number in range; *out is then left as it was.
bool ParseSettings(std::string_view content, Settings* out, std::string* error);

// Reads and parses `path`; a missing file leaves the defaults. False with
// *error naming the file on a file that cannot be read or does not parse.
bool LoadSettings(const std::string& path, Settings* out, std::string* error);

}  // namespace zel::logsvc
