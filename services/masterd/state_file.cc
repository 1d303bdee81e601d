#include "state_file.h"

#include <errno.h>
#include <stdlib.h>

#include <string_view>
#include <system_error>

#include "platform/file_util.h"
#include "platform/root.h"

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
  if (errno != 0 || *end != '\0' || v < 0) return false;
  *out = v;
  return true;
}

std::string_view Trim(std::string_view s) {
  size_t b = s.find_first_not_of(" \t\r");
  if (b == std::string_view::npos) return {};
  return s.substr(b, s.find_last_not_of(" \t\r") - b + 1);
}

}  // namespace

std::string StatePath() { return platform::RootedPath("/var/lib/zel/masterd.state"); }

bool LoadAlertTimes(const std::string& path, AlertTimes* out, std::string* error) {
  std::string text;
  if (!platform::ReadWholeFile(path, &text)) {
    if (errno == ENOENT) {
      *out = AlertTimes();
      return true;
    }
    *error = path + ": " + std::generic_category().message(errno);
    return false;
  }
  AlertTimes t;
  std::string_view rest = text;
  int lineNo = 0;
  while (!rest.empty()) {
    ++lineNo;
    size_t nl = rest.find('\n');
    std::string_view line = Trim(rest.substr(0, nl));
    rest = nl == std::string_view::npos ? std::string_view() : rest.substr(nl + 1);
    if (line.empty() || line[0] == '#') continue;
    size_t eq = line.find('=');
    std::string_view key = Trim(line.substr(0, eq));
    int64_t value = 0;
    int64_t* field = key == kVirusKey     ? &t.lastVirusAlert
                     : key == kSpywareKey ? &t.lastSpywareAlert
                     : key == kCccaKey    ? &t.lastCccaAlert
                                          : nullptr;
    if (eq == std::string_view::npos || field == nullptr ||
        !ParseTime(Trim(line.substr(eq + 1)), &value)) {
      *error = path + ": line " + std::to_string(lineNo) + " is not a \"key = time\" line";
      return false;
    }
    *field = value;
  }
  *out = t;
  return true;
}

bool SaveAlertTimes(const std::string& path, const AlertTimes& times, std::string* error) {
  std::string text = "# zel-masterd: times of the last delivered alerts (seconds since 1970)\n";
  text += std::string(kVirusKey) + " = " + std::to_string(times.lastVirusAlert) + "\n";
  text += std::string(kSpywareKey) + " = " + std::to_string(times.lastSpywareAlert) + "\n";
  text += std::string(kCccaKey) + " = " + std::to_string(times.lastCccaAlert) + "\n";
  platform::MakeDirs(platform::DirName(path), 0755);
  if (!platform::AtomicWriteFile(path, text, 0600)) {
    *error = path + ": " + std::generic_category().message(errno);
    return false;
  }
  return true;
}

}  // namespace zel::masterd
