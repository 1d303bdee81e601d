#include "settings.h"

#include <errno.h>

#include <cstring>

#include "platform/file_util.h"
#include "platform/root.h"

namespace zel::logsvc {
namespace {

std::string_view Trim(std::string_view s) {
  size_t first = s.find_first_not_of(" \t\r");
  if (first == std::string_view::npos) return {};
  size_t last = s.find_last_not_of(" \t\r");
  return s.substr(first, last - first + 1);
}

// A decimal number of at most 19 digits within [min, max].
bool ParseNumber(std::string_view text, uint64_t min, uint64_t max, uint64_t* out) {
  if (text.empty() || text.size() > 19) return false;
  uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + static_cast<uint64_t>(c - '0');
  }
  if (value < min || value > max) return false;
  *out = value;
  return true;
}

}  // namespace

std::string SettingsPath() { return zel::platform::RootedPath("/etc/zel/logsvc.conf"); }

bool ParseSettings(std::string_view content, Settings* out, std::string* error) {
  Settings parsed = *out;
  bool seenMaxBytes = false, seenKeep = false;
  size_t lineNo = 0;
  while (!content.empty()) {
    size_t eol = content.find('\n');
    std::string_view line = Trim(content.substr(0, eol));
    content = eol == std::string_view::npos ? std::string_view() : content.substr(eol + 1);
    ++lineNo;
    if (line.empty() || line.front() == '#') continue;
    std::string where = "line " + std::to_string(lineNo) + ": ";
    size_t eq = line.find('=');
    if (eq == std::string_view::npos) {
      *error = where + "expected \"name = value\"";
      return false;
    }
    std::string_view name = Trim(line.substr(0, eq));
    std::string_view value = Trim(line.substr(eq + 1));
    uint64_t number = 0;
    if (name == "max_bytes") {
      if (seenMaxBytes) {
        *error = where + "max_bytes given twice";
        return false;
      }
      seenMaxBytes = true;
      if (!ParseNumber(value, 0, kMaxMaxBytes, &number) || (number != 0 && number < kMinMaxBytes)) {
        *error = where + "max_bytes must be 0 or a number from " + std::to_string(kMinMaxBytes) +
                 " to " + std::to_string(kMaxMaxBytes);
        return false;
      }
      parsed.maxBytes = number;
    } else if (name == "keep") {
      if (seenKeep) {
        *error = where + "keep given twice";
        return false;
      }
      seenKeep = true;
      if (!ParseNumber(value, 0, kMaxKeep, &number)) {
        *error = where + "keep must be a number from 0 to " + std::to_string(kMaxKeep);
        return false;
      }
      parsed.keep = static_cast<unsigned>(number);
    } else {
      *error = where + "unknown setting \"" + std::string(name) + "\"";
      return false;
    }
  }
  *out = parsed;
  return true;
}

bool LoadSettings(const std::string& path, Settings* out, std::string* error) {
  std::string content;
  errno = 0;
  if (!zel::platform::ReadWholeFile(path, &content)) {
    if (errno == ENOENT) return true;
    *error = path + ": " + strerror(errno != 0 ? errno : EIO);
    return false;
  }
  std::string why;
  if (!ParseSettings(content, out, &why)) {
    *error = path + ": " + why;
    return false;
  }
  return true;
}

}  // namespace zel::logsvc
