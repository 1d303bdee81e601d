/*
 * Tests zelNO_doProcess. It stores the channel mask, builds the zelscan.ini path from the
 * installation's Local_Path, then reads the Outbreak_Alert registry values into the global
 * virus-alert settings and transport settings before counting detections. The fixture clears both
 * globals and the zelscan path around each test, because they persist beyond a single call.
 */
#include "outbreak/do_process.h"

#include <gtest/gtest.h>

#include <string>

#include "outbreak/alert_settings.h"
#include "outbreak_fixture.h"
#include "zelnotify.h"

namespace zel::test {
namespace {

class DoProcessTest : public OutbreakTest {
 protected:
  DoProcessTest() {
    VirusAlertSettings() = OutbreakAlertSettings{};
    TransportSettings() = AlertTransportSettings{};
  }
  ~DoProcessTest() override {
    VirusAlertSettings() = OutbreakAlertSettings{};
    TransportSettings() = AlertTransportSettings{};
    SetZelscanPath("");
  }
};

// With the key deleted, the call returns 0 and leaves both counts as they were passed in. The
// channel mask 9 and the zelscan path are still set, so both are stored before the key is read.
TEST_F(DoProcessTest, MissingAlertKeyChecksNothing) {
  install_.registry().DeleteKey(outbreak::kOutbreakAlertKey);
  int64_t virus = 111, spyware = 222;
  EXPECT_EQ(zelNO_doProcess(9, 24, 0, 60, 0, &virus, &spyware, 0), 0);
  EXPECT_EQ(virus, 111);
  EXPECT_EQ(spyware, 222);
  EXPECT_EQ(VirusAlertSettings().channels, 9u) << "the channel mask is stored first";
  EXPECT_EQ(ZelscanPath(), home() + "zelscan.ini");
}

TEST_F(DoProcessTest, ReadsTheAlertSettings) {
  SetString("SMTP_Server", "mail.example.org");
  SetDword("SMTP_Port", 2525);
  SetString("SMTP_Send_To", "admin@example.org");
  SetString("SMTP_Send_From", "server@example.org");
  SetString("SMTP_Subject", "Outbreak %cv");
  SetString("SMTP_Message", "Body");
  SetDword("Virus_Information", 31);
  SetString("Pager_Number", "+15550100");
  SetDword("Pager_Port", 3);
  SetString("Outbreak_Alert_Pager_Message", "page");
  SetDword("Action_Length", 44);
  SetString("NTEvent_Message", "event");
  SetString("SNMP_Server", "127.0.0.1");
  SetString("SNMP_Community", "public");
  SetString("SNMP_Message", "trap");
  int64_t virus = 0, spyware = 0;
  // No database service: both counts fail, so nothing is sent.
  EXPECT_EQ(zelNO_doProcess(1, 24, 0, 60, 0, &virus, &spyware, 0), 0);
  EXPECT_EQ(virus, 0);
  EXPECT_EQ(spyware, 0);
  // Registry values are split between two globals: recipient, subject, message, list option,
  // action width and per-channel texts go into the virus-alert settings, and servers, ports,
  // sender, pager number and community go into the transport settings.
  const OutbreakAlertSettings& v = VirusAlertSettings();
  const AlertTransportSettings& t = TransportSettings();
  EXPECT_STREQ(t.SMTP_Server, "mail.example.org");
  EXPECT_EQ(t.SMTP_Port, 2525);
  EXPECT_STREQ(v.sendTo, "admin@example.org");
  EXPECT_STREQ(t.SMTP_Send_From, "server@example.org");
  EXPECT_STREQ(v.subject, "Outbreak %cv");
  EXPECT_STREQ(v.message, "Body");
  EXPECT_EQ(v.listOption, 31u);
  EXPECT_STREQ(t.Pager_Number, "+15550100");
  EXPECT_EQ(t.Pager_Port, 3);
  EXPECT_STREQ(v.pagerMessage, "page");
  EXPECT_EQ(v.actionLength, 44u);
  EXPECT_STREQ(v.eventMessage, "event");
  EXPECT_STREQ(t.SNMP_Server, "127.0.0.1");
  EXPECT_STREQ(t.SNMP_Community, "public");
  EXPECT_STREQ(v.snmpMessage, "trap");
}

// A value too long for its field is not copied, and the field keeps what it held. The 70-character
// server keeps the first server, the short pager number replaces the old one, and the
// 300-character community stays at its earlier empty value.
TEST_F(DoProcessTest, ValuesThatDoNotFitKeepTheEarlierOnes) {
  SetString("SMTP_Server", "first.example.org");
  int64_t virus = 0, spyware = 0;
  zelNO_doProcess(0, 24, 0, 60, 0, &virus, &spyware, 0);
  SetString("SMTP_Server", std::string(70, 'x'));
  SetString("Pager_Number", "+1");
  SetString("SNMP_Community", std::string(300, 'c'));
  zelNO_doProcess(0, 24, 0, 60, 0, &virus, &spyware, 0);
  EXPECT_STREQ(TransportSettings().SMTP_Server, "first.example.org");
  EXPECT_STREQ(TransportSettings().Pager_Number, "+1");
  EXPECT_STREQ(TransportSettings().SNMP_Community, "") << "a community that does not fit";
}

// Without Local_Path, the zelscan path is the bare file name. getLocalPath returns false and
// empties the caller's buffer, which is preset to junk here to show that it is cleared.
TEST_F(DoProcessTest, MissingLocalPathMakesThePathsRelative) {
  install_.SetLocalPath(nullptr);
  int64_t virus = 0, spyware = 0;
  zelNO_doProcess(0, 24, 0, 60, 0, &virus, &spyware, 0);
  EXPECT_EQ(ZelscanPath(), "zelscan.ini");
  char buffer[260] = "junk";
  EXPECT_FALSE(getLocalPath(buffer, sizeof buffer));
  EXPECT_STREQ(buffer, "");
}

}  // namespace
}  // namespace zel::test
