// The times zel-masterd keeps across restarts: the last delivered virus and
// spyware alerts (moved only by zelNO_doProcess) and the last C&C alert,
// in $ZEL_ROOT/var/lib/zel/masterd.state as "key = seconds since 1970" lines.
// The file is replaced atomically (mode 0600), so a crash leaves the old or
// the new times, never a mix. Not thread-safe: one owner.
#pragma once

#include <cstdint>
#include <string>

namespace zel::masterd {

struct AlertTimes {
  int64_t lastVirusAlert = 0;
  int64_t lastSpywareAlert = 0;
  int64_t lastCccaAlert = 0;
  bool operator==(const AlertTimes&) const = default;
};

// $ZEL_ROOT/var/lib/zel/masterd.state.
std::string StatePath();

// Reads the times. A missing file gives zeros and true. A file that cannot
// be read or parsed is false with the reason in *error and *out unchanged.
bool LoadAlertTimes(const std::string& path, AlertTimes* out, std::string* error);

// Replaces the file with `times` (parent directories made 0755). False with
// the reason in *error; the old file then stays as it was.
bool SaveAlertTimes(const std::string& path, const AlertTimes& times, std::string* error);

}  // namespace zel::masterd
