// transport.conf parsing and the change check of the settings cache.
#include "settings.h"

#include <gtest/gtest.h>

#include <thread>

#include "support/test_root.h"

namespace qx {
namespace {

TEST(Settings, DefaultsWithoutFile) {
  // Empty text yields the built-in defaults checked here.
  Settings s = ParseSettings("");
  EXPECT_EQ(s.smtpStartTls, StartTls::kTry);
  EXPECT_EQ(s.snmpVersion, 2);
  EXPECT_EQ(s.snmpPort, 162);
  EXPECT_EQ(s.snmpEnterpriseOid, (std::vector<uint32_t>{1, 3, 6, 1, 4, 1, 32473, 1}));
  EXPECT_FALSE(s.diagnostics);
}

TEST(Settings, EveryKey) {
  std::vector<std::string> problems;
  // Lines starting with "#" or ";" are comments. CRLF ends are accepted, and blanks around key,
  // "=" and value are trimmed. The OID may start with a dot, although ParseOid itself refuses one.
  Settings s = ParseSettings(
      "# comment\n"
      "; another\n"
      "smtp_connect_timeout_ms = 1500\r\n"
      "smtp_timeout_ms=9000\n"
      "  smtp_starttls =  require  \n"
      "smtp_ca_file = /etc/zel/ca.pem\n"
      "smtp_ca_path = /etc/zel/ca.d\n"
      "smtp_helo_name = mail.example.com\n"
      "smtp_default_sender = alerts@example.com\n"
      "snmp_version = 1\n"
      "snmp_enterprise_oid = .1.3.6.1.4.1.99.7\n"
      "snmp_port = 1162\n"
      "event_log_timeout_ms = 250\n"
      "pager_step_timeout_ms = 400\n"
      "pager_send_timeout_ms = 800\n"
      "diagnostics = 1\n",
      &problems);
  EXPECT_TRUE(problems.empty());
  EXPECT_EQ(s.smtpConnectTimeoutMs, 1500);
  EXPECT_EQ(s.smtpTimeoutMs, 9000);
  EXPECT_EQ(s.smtpStartTls, StartTls::kRequire);
  EXPECT_EQ(s.smtpCaFile, "/etc/zel/ca.pem");
  EXPECT_EQ(s.smtpCaPath, "/etc/zel/ca.d");
  EXPECT_EQ(s.smtpHeloName, "mail.example.com");
  EXPECT_EQ(s.smtpDefaultSender, "alerts@example.com");
  EXPECT_EQ(s.snmpVersion, 1);
  EXPECT_EQ(s.snmpEnterpriseOid, (std::vector<uint32_t>{1, 3, 6, 1, 4, 1, 99, 7}));
  EXPECT_EQ(s.snmpPort, 1162);
  EXPECT_EQ(s.eventLogTimeoutMs, 250);
  EXPECT_EQ(s.pagerStepTimeoutMs, 400);
  EXPECT_EQ(s.pagerSendTimeoutMs, 800);
  EXPECT_TRUE(s.diagnostics);
}

TEST(Settings, BadLinesKeepDefaults) {
  std::vector<std::string> problems;
  Settings s = ParseSettings(
      "smtp_timeout_ms = -5\n"
      "smtp_starttls = off\n"
      "snmp_port = 0\n"
      "snmp_port = 70000\n"
      "snmp_version = 3\n"
      "snmp_enterprise_oid = 1..3\n"
      "no equals sign\n"
      "unknown_key = 1\n",
      &problems);
  // There is one problem per line: a negative timeout, an unknown STARTTLS word, port 0, port
  // 70000, version 3, an OID with an empty arc, a line without "=", and an unknown key.
  EXPECT_EQ(problems.size(), 8u);
  // A default-constructed Settings supplies the values each bad line must leave alone.
  Settings d;
  EXPECT_EQ(s.smtpTimeoutMs, d.smtpTimeoutMs);
  EXPECT_EQ(s.smtpStartTls, d.smtpStartTls);
  EXPECT_EQ(s.snmpPort, d.snmpPort);
  EXPECT_EQ(s.snmpVersion, d.snmpVersion);
  EXPECT_EQ(s.snmpEnterpriseOid, d.snmpEnterpriseOid);
}

TEST(Settings, RepeatedKeyKeepsItsFirstValue) {
  std::vector<std::string> problems;
  Settings s = ParseSettings("snmp_port = 1000\nsnmp_port = 2000\n", &problems);
  EXPECT_EQ(s.snmpPort, 1000);
  // The second value is ignored and reported with its line number.
  EXPECT_EQ(problems, std::vector<std::string>{"line 2: snmp_port given twice"});
}

TEST(Settings, OidText) {
  std::vector<uint32_t> oid;
  EXPECT_TRUE(ParseOid("1.3.6", &oid));
  // An OID needs at least two arcs, none of them empty and all digits, each within 32 bits.
  // 99999999999 exceeds 4294967295.
  for (const char* bad : {"", "1", "1.", ".1.3", "1.x", "1.3.99999999999"})
    EXPECT_FALSE(ParseOid(bad, &oid)) << bad;
}

TEST(Settings, CacheFollowsTheFileAndTheRoot) {
  // With the test root in place and no transport.conf written yet, the cache gives the default
  // port 162.
  zel::test::TestRoot root;
  EXPECT_EQ(CurrentSettings()->snmpPort, 162);
  root.WriteFile("/etc/zel/transport.conf", "snmp_port = 1000\n");
  EXPECT_EQ(CurrentSettings()->snmpPort, 1000);
  auto same = CurrentSettings();
  EXPECT_EQ(CurrentSettings().get(), same.get()) << "unchanged file is not read again";
  // Same size, new content: the stamp's inode or time tells.
  std::this_thread::sleep_for(std::chrono::milliseconds(10));
  root.WriteFile("/etc/zel/transport.conf", "snmp_port = 2000\n");
  EXPECT_EQ(CurrentSettings()->snmpPort, 2000);
  {
    // A second root hides the file, so the defaults come back while it exists. The cache thus
    // follows the root as well as the file.
    zel::test::TestRoot other;
    EXPECT_EQ(CurrentSettings()->snmpPort, 162);
  }
}

}  // namespace
}  // namespace qx
