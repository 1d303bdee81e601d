/*
 * Reads and writes the alert-time state file as three "key = seconds" lines. It uses the same
 * settings-line reader as the configuration, with its own message for a line that lacks an equals
 * sign. Loading goes through platform::LoadSettingsFileInto with ParseAlertTimes as the parser;
 * saving rebuilds the whole text and replaces the file atomically.
 */
#include "state_file.h"

#include <errno.h>
#include <stdlib.h>

#include <string_view>
#include <system_error>

#include "platform/file_util.h"
#include "platform/root.h"
#include "platform/settings_file.h"

namespace zel::masterd {
namespace {

constexpr char kVirusKey[] = "last_virus_alert";
constexpr char kSpywareKey[] = "last_spyware_alert";
constexpr char kCccaKey[] = "last_ccca_alert";

bool ParseTime(std::string_view text, int64_t* out) {
  std::string s(text);
  if (s.empty()) return false;
  errno = 0;
  char* end = nullptr;
  long long v = strtoll(s.c_str(), &end, 10);
  // Negative values and trailing text are refused: "42" is accepted, while "-1" and "12x" are not.
  if (errno != 0 || *end != '\0' || v < 0) return false;
  *out = v;
  return true;
}

constexpr std::string_view kNotATime = "not a \"key = time\" line";

// The state file's text into *t; false with the first bad line in *why.
bool ParseAlertTimes(std::string_view text, AlertTimes* t, std::string* why) {
  platform::SettingsSyntax syntax;
  syntax.noEquals = kNotATime;
  return platform::ReadSettingsText(
      text,
      [t](const platform::SettingLine& line, std::string* lineWhy) {
        // Unknown keys and unparsable times both report kNotATime for their line.
        int64_t* field = line.key == kVirusKey     ? &t->lastVirusAlert
                         : line.key == kSpywareKey ? &t->lastSpywareAlert
                         : line.key == kCccaKey    ? &t->lastCccaAlert
                                                   : nullptr;
        if (field != nullptr && ParseTime(line.value, field)) return true;
        *lineWhy = kNotATime;
        return false;
      },
      why, syntax);
}

}  // namespace

std::string StatePath() { return platform::RootedPath("/var/lib/zel/masterd.state"); }

bool LoadAlertTimes(const std::string& path, AlertTimes* out, std::string* error) {
  return platform::LoadSettingsFileInto(path, out, ParseAlertTimes, error);
}

bool SaveAlertTimes(const std::string& path, const AlertTimes& times, std::string* error) {
  // The leading '#' line is skipped by the reader when the file is loaded again.
  std::string text = "# zel-masterd: times of the last delivered alerts (seconds since 1970)\n";
  text += std::string(kVirusKey) + " = " + std::to_string(times.lastVirusAlert) + "\n";
  text += std::string(kSpywareKey) + " = " + std::to_string(times.lastSpywareAlert) + "\n";
  text += std::string(kCccaKey) + " = " + std::to_string(times.lastCccaAlert) + "\n";
  // MakeDirs' result is not checked here; only AtomicWriteFile's result decides success, and the
  // errno it leaves supplies the message.
  platform::MakeDirs(platform::DirName(path), 0755);
  if (!platform::AtomicWriteFile(path, text, 0600)) {
    *error = path + ": " + std::generic_category().message(errno);
    return false;
  }
  return true;
}

}  // namespace zel::masterd
