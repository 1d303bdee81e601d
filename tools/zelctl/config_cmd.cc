// zelctl config check: reads the configuration the way the library and
// zel-masterd read it and says what is wrong: missing INI files, enabled
// mail without a server or recipients, an SNMP host that does not resolve,
// a stored secret that does not decrypt, a pager without its serial device,
// and settings files that do not parse. Read-only, except that loading the
// key table records "InstallDateTime" when it is missing, as the library's
// own load does.
#include <errno.h>
#include <netdb.h>
#include <stdio.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <optional>
#include <string>
#include <vector>

#include "command.h"
#include "common/secret_key_table.h"
#include "common/stored_secret.h"
#include "common/wiped_string.h"
#include "platform/profile.h"
#include "platform/registry.h"
#include "platform/root.h"
#include "reg_values.h"
#include "settings.h"

namespace zelctl {
namespace {

// 3 keeps "problems found" apart from 1 and 2 in the command table's exit codes.
constexpr int kProblemsFound = 3;

constexpr char kConfigUsage[] =
    "usage: zelctl config check\n"
    "  Checks the configuration under the machine root and prints one line per\n"
    "  finding (\"ok:\" or \"problem:\"):\n"
    "   - zel-masterd's settings ($ZEL_ROOT/etc/zel/masterd.conf)\n"
    "   - Local_Path and the INI files Local_Path + zelscan.ini and\n"
    "     Local_Path + Private/zelserver.ini\n"
    "   - the outbreak alert key SOFTWARE\\Quillon\\Corvane\\service\\Outbreak_Alert\n"
    "   - for each enabled alert (virus and spyware, C&C): mail server and\n"
    "     recipients, SNMP host (it must resolve), pager number and serial\n"
    "     device $ZEL_ROOT/dev/ttyS<Pager_Port>\n"
    "   - stored secrets (ESMTP_Pwd, SNMP_Community) must decrypt\n"
    "  No secret is printed.\n"
    "  exit codes: 0 no problem, 3 problems found, 2 usage error\n";

// Prints each finding at once and counts the problems. The count decides both the summary line and
// the exit code.
class Findings {
 public:
  void Ok(const std::string& what) { printf("ok:      %s\n", what.c_str()); }
  void Problem(const std::string& what) {
    printf("problem: %s\n", what.c_str());
    ++problems_;
  }
  int problems() const { return problems_; }

 private:
  int problems_ = 0;
};

std::string IniString(const std::string& file, const char* section, const char* key,
                      const char* fallback = "") {
  return zel::platform::ReadProfileString(section, key, fallback, file.c_str());
}

int IniInt(const std::string& file, const char* section, const char* key, int fallback) {
  return static_cast<int32_t>(zel::platform::GetPrivateProfileIntA(section, key, fallback,
                                                                   file.c_str()));
}

// The datagram hint limits the lookup to one socket type, and no service is named. Any lookup
// error counts as not resolving.
bool Resolves(const std::string& host) {
  struct addrinfo hints = {};
  hints.ai_socktype = SOCK_DGRAM;
  struct addrinfo* res = nullptr;
  if (getaddrinfo(host.c_str(), nullptr, &hints, &res) != 0) return false;
  freeaddrinfo(res);
  return true;
}

// Mail of one alert: a server and recipients.
void CheckMail(Findings& f, const std::string& alert, const std::string& server,
               const std::string& serverName, const std::string& to, const std::string& toName) {
  // When both values are missing, two problems are reported. Ok is reported only when both are
  // present.
  if (server.empty()) f.Problem(alert + ": mail is enabled but " + serverName + " is empty");
  if (to.empty()) f.Problem(alert + ": mail is enabled but " + toName + " is empty");
  if (!server.empty() && !to.empty()) f.Ok(alert + ": mail to " + to + " through " + server);
}

void CheckSnmpHost(Findings& f, const std::string& alert, const std::string& host,
                   const std::string& hostName) {
  // An empty host is reported without a lookup.
  if (host.empty())
    f.Problem(alert + ": SNMP traps are enabled but " + hostName + " is empty");
  else if (!Resolves(host))
    f.Problem(alert + ": SNMP host '" + host + "' (" + hostName + ") does not resolve");
  else
    f.Ok(alert + ": SNMP host " + host + " resolves");
}

// The device is checked even when the number is empty. A missing Pager_Port means 0, so the device
// is ttyS0 under the machine root. The checks run in order: the device exists, it is a character
// device, and it can be opened for reading and writing.
void CheckPager(Findings& f, const std::string& alert) {
  std::string number = RegString(kOutbreakAlertKey, "Pager_Number").value_or("");
  if (number.empty()) f.Problem(alert + ": the pager is enabled but Pager_Number is empty");
  uint32_t port = RegDword(kOutbreakAlertKey, "Pager_Port").value_or(0);
  std::string device = zel::platform::RootedPath("/dev/ttyS" + std::to_string(port));
  struct stat st;
  if (stat(device.c_str(), &st) != 0)
    f.Problem(alert + ": serial device " + device + " (Pager_Port " + std::to_string(port) +
              ") does not exist");
  else if (!S_ISCHR(st.st_mode))
    f.Problem(alert + ": " + device + " is not a character device");
  else if (access(device.c_str(), R_OK | W_OK) != 0)
    f.Problem(alert + ": " + device + " cannot be opened for reading and writing");
  else
    f.Ok(alert + ": pager modem at " + device);
}

// A stored secret must decrypt: an unprefixed text must unprotect, and a
// prefixed one must change (a scheme that fails leaves the text as it was).
void CheckSecret(Findings& f, const std::string& name, const std::string& stored) {
  // An empty value means no secret is stored, so no finding is made.
  if (stored.empty()) return;
  zel::WipedString original(stored);
  zel::WipedString buffer(stored);
  bool prefixed = IsStoredSecretEncrypted(buffer.s.c_str());
  // Decrypts in place. The text may get shorter, so the string is cut at the first NUL.
  int rc = DecryptStoredSecret(buffer.s.data());
  buffer.s.resize(strlen(buffer.s.c_str()));
  // A negative return always fails. A prefixed value also fails when it comes back unchanged or
  // still prefixed. An unprefixed value passes whenever the return is not negative.
  bool failed = rc < 0 || (prefixed && (buffer.s == original.s ||
                                        IsStoredSecretEncrypted(buffer.s.c_str())));
  if (failed)
    f.Problem(name + " cannot be decrypted on this machine (a stored secret from another "
                     "machine or key set, or a plain text where a stored secret is expected)");
  else
    f.Ok(name + " decrypts");
}

// The strerror text of access's errno goes into the message, which is how a missing file shows "No
// such file".
void CheckFile(Findings& f, const std::string& path, const std::string& what) {
  if (access(path.c_str(), R_OK) == 0)
    f.Ok(what + " " + path);
  else
    f.Problem(what + " " + path + ": " + strerror(errno));
}

int RunConfigCheck() {
  Findings f;
  zel::masterd::Settings s;
  std::string error;
  // A failed load is reported with the loader's own error text, and the other checks still run.
  if (zel::masterd::LoadSettings(zel::masterd::SettingsPath(), &s, &error))
    f.Ok("zel-masterd settings " + zel::masterd::SettingsPath());
  else
    f.Problem(error);

  std::optional<std::string> localPath = RegString(kInformationKey, "Local_Path");
  std::string zelscan, zelserver;
  // An empty Local_Path counts as unset. The INI paths then stay empty, which skips the spyware,
  // C&C and ESMTP_Pwd checks.
  if (!localPath || localPath->empty()) {
    f.Problem("Local_Path is not set in SOFTWARE\\Quillon\\Corvane\\service\\Information");
  } else {
    // The INI paths are still built by appending, so "/opt/zel" gives "/opt/zelzelscan.ini", which
    // the file checks below will then usually report as well.
    if (localPath->back() != '/') f.Problem("Local_Path '" + *localPath + "' does not end in '/'");
    zelscan = *localPath + "zelscan.ini";
    zelserver = *localPath + "Private/zelserver.ini";
    CheckFile(f, zelscan, "INI file");
    CheckFile(f, zelserver, "INI file");
  }

  // Without this key, the virus alert checks are skipped and every value read through reg() comes
  // back empty.
  bool alertKey = zel::platform::GetRegistry().OpenKey(kOutbreakAlertKey) ==
                  zel::platform::RegStatus::kOk;
  if (!alertKey)
    f.Problem(std::string("registry key ") + kOutbreakAlertKey +
              " is missing: every outbreak check fails");
  // A registry value that is missing reads as "", which the mail and SNMP checks report as empty.
  auto reg = [](const char* name) { return RegString(kOutbreakAlertKey, name).value_or(""); };
  std::string smtpServer = reg("SMTP_Server");
  std::string snmpServer = reg("SNMP_Server");

  // Virus alert: the channels zel-masterd passes, settings from the registry.
  if (alertKey) {
    // Bit 1 is mail, 2 is the pager and 8 is SNMP. Bit 4 (event log) has nothing to check.
    // "channels = 15" runs all three.
    if (s.channels & 1)
      CheckMail(f, "virus alert", smtpServer, "SMTP_Server", reg("SMTP_Send_To"), "SMTP_Send_To");
    if (s.channels & 2) CheckPager(f, "virus alert");
    if (s.channels & 8) CheckSnmpHost(f, "virus alert", snmpServer, "SNMP_Server");
  }
  // Spyware alert: enabled channels from zelscan.ini, transport from the registry.
  if (!zelscan.empty()) {
    const char* spy = "INI_OUTBREAK_ALERT_SPYWARE_SECTION";
    // When the INI lacks the key, mail and the pager count as enabled and SNMP as disabled. The
    // spyware alert uses the registry's server and SNMP host but its own recipients from the INI.
    if (IniInt(zelscan, spy, "Outbreak_Alert_Enable_SMTP", 1) == 1)
      CheckMail(f, "spyware alert", smtpServer, "SMTP_Server",
                IniString(zelscan, spy, "Outbreak_Alert_SMTP_Send_To"),
                "Outbreak_Alert_SMTP_Send_To");
    if (IniInt(zelscan, spy, "Outbreak_Alert_Enable_Pager", 1) == 1)
      CheckPager(f, "spyware alert");
    if (IniInt(zelscan, spy, "Outbreak_Alert_Enable_SNMP", 0) == 1)
      CheckSnmpHost(f, "spyware alert", snmpServer, "SNMP_Server");
  }
  // C&C alert: the channels zel-masterd passes, settings from zelscan.ini.
  if (!zelscan.empty() && s.cccaThreshold != 0) {
    const char* cc = "INI_OUTBREAK_ALERT_CCCA_SECTION";
    if (s.cccaChannels & 1)
      CheckMail(f, "C&C alert", IniString(zelscan, cc, "Outbreak_Alert_SMTP_Server"),
                "Outbreak_Alert_SMTP_Server", IniString(zelscan, cc, "Outbreak_Alert_SMTP_Send_To"),
                "Outbreak_Alert_SMTP_Send_To");
    if (s.cccaChannels & 8)
      CheckSnmpHost(f, "C&C alert", IniString(zelscan, cc, "Outbreak_Alert_SNMP_Server"),
                    "Outbreak_Alert_SNMP_Server");
  }

  // Stored secrets, with the key table loaded as the library loads it.
  zel::SecretKeyTable::Load();
  // ESMTP_Pwd is checked whether or not it is prefixed. SNMP_Community is checked only when
  // prefixed, so a plain community passes.
  if (!zelscan.empty())
    CheckSecret(f, "ESMTP_Pwd (INI_NOTIFICATION_SECTION)",
                IniString(zelscan, "INI_NOTIFICATION_SECTION", "ESMTP_Pwd"));
  std::string community = reg("SNMP_Community");
  if (IsStoredSecretEncrypted(community.c_str())) CheckSecret(f, "SNMP_Community", community);
  // Wiped after use so the community does not stay in memory.
  zel::Wipe(community);
  // Unload pairs with the Load above. Both secret checks ran while the table was loaded.
  zel::SecretKeyTable::Unload();

  // "1 problem found" for one problem and "N problems found" otherwise, including "0 problems
  // found".
  printf("%d problem%s found\n", f.problems(), f.problems() == 1 ? "" : "s");
  return f.problems() == 0 ? kOk : kProblemsFound;
}

int RunConfig(const Args& args) {
  // With no arguments, the usage goes to stderr and the exit is 2. With --help, it goes to stdout
  // and the exit is 0.
  if (args.empty() || args[0] == "--help") {
    fputs(kConfigUsage, args.empty() ? stderr : stdout);
    return args.empty() ? Fail(kUsage, "config needs an action") : kOk;
  }
  if (args[0] != "check") {
    fputs(kConfigUsage, stderr);
    return Fail(kUsage, "unknown action '" + args[0] + "'");
  }
  // Only "check --help" is allowed as an extra argument. Anything else after "check" is a usage
  // error.
  if (args.size() == 2 && args[1] == "--help") {
    fputs(kConfigUsage, stdout);
    return kOk;
  }
  if (args.size() != 1) {
    fputs(kConfigUsage, stderr);
    return Fail(kUsage, "config check takes no arguments");
  }
  return RunConfigCheck();
}

Command config{"config", "check the configuration and say what is wrong", RunConfig};

}  // namespace
}  // namespace zelctl
