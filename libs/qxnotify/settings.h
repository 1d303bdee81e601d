// The transport's own settings: $ZEL_ROOT/etc/zel/transport.conf, lines of
// "key = value" (platform/settings_file.h); '#' or ';' starts a comment
// line. A missing file, an unknown key, a bad value or a key given again
// leaves the value before it (README.md lists the keys).
// CurrentSettings() re-reads the file only when its stamp (inode, size,
// modification time) changed; it is thread-safe and never fails.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace qx {

enum class StartTls { kTry, kRequire };

struct Settings {
  int smtpConnectTimeoutMs = 30000;
  int smtpTimeoutMs = 120000;
  StartTls smtpStartTls = StartTls::kTry;
  std::string smtpCaFile;  // system path, to be put under the machine root
  std::string smtpCaPath;
  std::string smtpHeloName;       // "" = the host name
  std::string smtpDefaultSender;  // "" = zelnotify@<host name>
  int snmpVersion = 2;            // 1 or 2 (2c)
  std::vector<uint32_t> snmpEnterpriseOid = {1, 3, 6, 1, 4, 1, 32473, 1};
  uint16_t snmpPort = 162;
  int eventLogTimeoutMs = 5000;
  int pagerStepTimeoutMs = 10000;
  int pagerSendTimeoutMs = 60000;
  bool diagnostics = false;
};

// Parses the file's text over the defaults. Each line that cannot be used
// adds a note ("line 3: cannot use 'x'") to *problems when it is not null.
Settings ParseSettings(std::string_view text, std::vector<std::string>* problems = nullptr);

// The settings in force for the current machine root.
std::shared_ptr<const Settings> CurrentSettings();

// Where the file is: $ZEL_ROOT/etc/zel/transport.conf.
std::string SettingsPath();

// Dotted OID text ("1.3.6.1") to numbers; false when malformed (fewer than
// two arcs, empty arcs, non-digits, more than 128 arcs).
bool ParseOid(std::string_view text, std::vector<uint32_t>* out);

}  // namespace qx
