// zelctl config check against a machine root that is right except for the
// one setting each case breaks.
#include <gtest/gtest.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/registry.h"
#include "platform/root.h"
#include "support/sysfac_process.h"
#include "support/test_root.h"

namespace zel {
namespace {

using platform::RegValue;

constexpr char kInformation[] = "SOFTWARE\\Quillon\\Corvane\\service\\Information";
constexpr char kAlert[] = "SOFTWARE\\Quillon\\Corvane\\service\\Outbreak_Alert";

// A zelscan.ini that passes the check. Spyware mail is on by default (no Enable_SMTP key), spyware
// SNMP is on and the spyware pager is off. The C&C section has a mail server, a recipient and an
// SNMP host. The C&C case finds its Send_To line by its exact text.
constexpr char kZelscan[] =
    "[INI_OUTBREAK_ALERT_SPYWARE_SECTION]\n"
    "Outbreak_Alert_SMTP_Send_To=spy@example.com\n"
    "Outbreak_Alert_Enable_Pager=0\n"
    "Outbreak_Alert_Enable_SNMP=1\n"
    "[INI_OUTBREAK_ALERT_CCCA_SECTION]\n"
    "Outbreak_Alert_SMTP_Server=127.0.0.1\n"
    "Outbreak_Alert_SMTP_Send_To=cc@example.com\n"
    "Outbreak_Alert_SNMP_Server=localhost\n";

class ConfigCheckTest : public ::testing::Test {
 public:
  void SetUp() override {
    // An ASSERT in SetUp ends the test before the body runs, so a missing binary reports this
    // message instead of a string of failures.
    ASSERT_EQ(access(test::ZelctlPath().c_str(), X_OK), 0) << "build the zelctl target first";
    MakeGoodConfiguration();
  }
  // Files and registry values with nothing wrong; replaces what is there.
  void MakeGoodConfiguration() {
    // Closes the open registry and removes its file, so each case starts from an empty registry.
    // Registry() reopens it on first use.
    registry_.reset();
    unlink(platform::RegistryFilePath().c_str());
    // symlink() fails when the name already exists, so the link from an earlier call is removed
    // first. Without this, the assertion below fails on the second call.
    unlink(root_.Path("/dev/ttyS0").c_str());
    // Ends in '/' because the check appends the INI file names directly to Local_Path.
    local_ = root_.path() + "/opt/zel/";
    root_.WriteFile("/opt/zel/zelscan.ini", kZelscan);
    root_.WriteFile("/opt/zel/Private/zelserver.ini", "[INI_OUTBREAK_ALERT_CCCA_SECTION]\n");
    root_.WriteFile("/etc/zel/masterd.conf", "channels = 15\n");
    SetString(kInformation, "Local_Path", local_);
    SetString(kAlert, "SMTP_Server", "127.0.0.1");
    SetString(kAlert, "SMTP_Send_To", "virus@example.com");
    SetString(kAlert, "SNMP_Server", "127.0.0.1");
    SetString(kAlert, "Pager_Number", "+15550100");
    // Pager_Port 0 makes the check look for the rooted /dev/ttyS0 created below.
    Registry().SetValue(kAlert, "Pager_Port", RegValue::Dword(0));
    // The pager's modem: any character device serves the check.
    platform::MakeDirs(root_.Path("/dev"), 0755);
    // stat follows the link, so the check sees a character device it can open for reading and
    // writing.
    ASSERT_EQ(symlink("/dev/null", root_.Path("/dev/ttyS0").c_str()), 0);
  }
  platform::Registry& Registry() {
    if (!registry_) registry_ = platform::NewFileRegistry(platform::RegistryFilePath());
    return *registry_;
  }
  void SetString(const char* key, const char* name, const std::string& value) {
    // Each char becomes one UTF-16 unit, so the values written here are kept to ASCII.
    ASSERT_EQ(Registry().SetValue(key, name, RegValue::String(std::u16string(value.begin(),
                                                                             value.end()))),
              platform::RegStatus::kOk);
  }
  // Returns zelctl's exit code: 0 when there are no problems, 3 when problems are found, 2 on a
  // usage error.
  int Check(std::string* out) {
    return test::RunProgram({test::ZelctlPath(), "config", "check"}, out);
  }

  test::TestRoot root_;
  std::string local_;
  std::unique_ptr<platform::Registry> registry_;
};

TEST_F(ConfigCheckTest, GoodConfigurationHasNoProblem) {
  std::string out;
  EXPECT_EQ(Check(&out), 0) << out;
  EXPECT_NE(out.find("0 problems found"), std::string::npos) << out;
  // "channels = 15" in masterd.conf includes the pager bit, so the virus alert checks the modem
  // and reports it as ok.
  EXPECT_NE(out.find("ok:      virus alert: pager modem at"), std::string::npos) << out;
}

TEST_F(ConfigCheckTest, EachBrokenSettingIsNamed) {
  struct Case {
    const char* name;
    std::function<void(ConfigCheckTest&)> breakIt;
    const char* finding;
  };
  // Each case breaks one thing in a configuration that is otherwise good. The expected finding is
  // a substring of the check's problem line.
  const std::vector<Case> cases = {
      {"mail without a server",
       [](ConfigCheckTest& t) { t.Registry().DeleteValue(kAlert, "SMTP_Server"); },
       "virus alert: mail is enabled but SMTP_Server is empty"},
      {"mail without recipients",
       [](ConfigCheckTest& t) { t.Registry().DeleteValue(kAlert, "SMTP_Send_To"); },
       "virus alert: mail is enabled but SMTP_Send_To is empty"},
      {"C&C mail without recipients",
       [](ConfigCheckTest& t) {
         std::string ini = kZelscan;
         std::string line = "Outbreak_Alert_SMTP_Send_To=cc@example.com";
         // Empties only the C&C recipient. The spyware Send_To line has a different value, so
         // find() cannot match it.
         ini.replace(ini.find(line), line.size(), "Outbreak_Alert_SMTP_Send_To=");
         t.root_.WriteFile("/opt/zel/zelscan.ini", ini);
       },
       "C&C alert: mail is enabled but Outbreak_Alert_SMTP_Send_To is empty"},
      {"unresolvable SNMP host",
       [](ConfigCheckTest& t) { t.SetString(kAlert, "SNMP_Server", "no-such-host.invalid"); },
       "SNMP host 'no-such-host.invalid' (SNMP_Server) does not resolve"},
      {"missing zelscan.ini",
       [](ConfigCheckTest& t) { unlink(t.root_.Path("/opt/zel/zelscan.ini").c_str()); },
       "zelscan.ini: No such file"},
      {"missing zelserver.ini",
       [](ConfigCheckTest& t) {
         unlink(t.root_.Path("/opt/zel/Private/zelserver.ini").c_str());
       },
       "Private/zelserver.ini: No such file"},
      {"undecryptable ESMTP_Pwd",
       [](ConfigCheckTest& t) {
         // Puts a notification section with a prefixed ESMTP_Pwd ahead of the good INI text. The
         // check must report that this value does not decrypt.
         t.root_.WriteFile("/opt/zel/zelscan.ini",
                           std::string("[INI_NOTIFICATION_SECTION]\nESMTP_Pwd=!CRYPTEX!00ff\n") +
                               kZelscan);
       },
       "ESMTP_Pwd (INI_NOTIFICATION_SECTION) cannot be decrypted"},
      {"undecryptable SNMP_Community",
       [](ConfigCheckTest& t) { t.SetString(kAlert, "SNMP_Community", "!CRYPTEX3!00ff"); },
       "SNMP_Community cannot be decrypted"},
      {"missing serial device",
       [](ConfigCheckTest& t) { t.Registry().SetValue(kAlert, "Pager_Port", RegValue::Dword(5)); },
       "ttyS5 (Pager_Port 5) does not exist"},
      {"broken masterd.conf",
       [](ConfigCheckTest& t) { t.root_.WriteFile("/etc/zel/masterd.conf", "channels = 99\n"); },
       "masterd.conf: line 1"},
      {"no Local_Path",
       [](ConfigCheckTest& t) { t.Registry().DeleteValue(kInformation, "Local_Path"); },
       "Local_Path is not set"},
      {"no outbreak alert key",
       [](ConfigCheckTest& t) { t.Registry().DeleteKey(kAlert); },
       "Outbreak_Alert is missing"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MakeGoodConfiguration();
    std::string out;
    // Each case first proves that the rebuilt configuration passes, so the exit code 3 below comes
    // only from the one change.
    ASSERT_EQ(Check(&out), 0) << "baseline:\n" << out;
    c.breakIt(*this);
    EXPECT_EQ(Check(&out), 3) << out;
    EXPECT_NE(out.find("problem: "), std::string::npos) << out;
    EXPECT_NE(out.find(c.finding), std::string::npos) << out;
  }
}

TEST_F(ConfigCheckTest, UsageAndHelp) {
  std::string out;
  EXPECT_EQ(test::RunProgram({test::ZelctlPath(), "config", "check", "--help"}, &out), 0);
  EXPECT_NE(out.find("exit codes: 0 no problem, 3 problems found"), std::string::npos);
  EXPECT_EQ(test::RunProgram({test::ZelctlPath(), "config"}), 2);
  EXPECT_EQ(test::RunProgram({test::ZelctlPath(), "config", "fix"}), 2);
  EXPECT_EQ(test::RunProgram({test::ZelctlPath(), "config", "check", "extra"}), 2);
}

}  // namespace
}  // namespace zel
