/*
 * Tests sendNotify, the alert dispatcher. The fixture points zelscan.ini at the test home and
 * clears the global transport settings before and after each test. Each Send passes fixed date and
 * time texts, a window from one hour before the fixed now up to it, and an outbreak kind. The
 * tests then check the result, the registry stamps, files left in home/temp, fields that
 * sendNotify rewrites in the settings, and what a simulated modem received.
 */
#include "outbreak/alert_dispatch.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "outbreak/alert_settings.h"
#include "outbreak/state_files.h"
#include "outbreak_fixture.h"
#include "platform/profile.h"
#include "support/modem_sim.h"
#include "zelnotify.h"

namespace zel::test {
namespace {

class DispatchTest : public OutbreakTest {
 protected:
  // The transport settings are global, so they are reset here and again in the destructor;
  // otherwise a pager number set by one test would carry into the next.
  DispatchTest() {
    SetZelscanPath(home() + "zelscan.ini");
    TransportSettings() = AlertTransportSettings{};
  }
  ~DispatchTest() override { TransportSettings() = AlertTransportSettings{}; }

  // The window runs from one hour before the fixed now to the fixed now, and the last argument is
  // false in every call here.
  bool Send(OutbreakAlertSettings* s, int kind) {
    return sendNotify(s, "20261213", "090000", g_fixedNow - 3600, g_fixedNow, kind, false);
  }
  // Counts entries of any kind under home/temp. A missing directory counts as zero instead of
  // letting directory_iterator throw.
  size_t TempFiles() {
    size_t n = 0;
    if (!std::filesystem::exists(home() + "temp")) return 0;
    for (auto& e : std::filesystem::directory_iterator(home() + "temp")) {
      (void)e;
      ++n;
    }
    return n;
  }
  // strcpy writes into the global Pager_Number without a bound, so any number passed here must fit
  // that field.
  void SetPager(const char* number, int port) {
    strcpy(TransportSettings().Pager_Number, number);
    TransportSettings().Pager_Port = port;
  }
};

// With no channel bit set, sendNotify still reports success and still moves Stamp_Current to now.
// For both kinds, no temporary list copy is left behind.
TEST_F(DispatchTest, NoChannelCountsAsDeliveredAndLeavesNoTemporaryFile) {
  OutbreakAlertSettings s;
  EXPECT_TRUE(Send(&s, kOutbreakVirus));
  EXPECT_EQ(Dword("Stamp_Current"), g_fixedNow) << "the stamps record every attempt";
  EXPECT_EQ(TempFiles(), 0u);
  EXPECT_TRUE(Send(&s, kOutbreakSpyware));
  EXPECT_EQ(TempFiles(), 0u);
}

TEST_F(DispatchTest, DebugModeKeepsTheListCopy) {
  SetDword("debug", 1);
  OutbreakAlertSettings s;
  EXPECT_TRUE(Send(&s, kOutbreakVirus));
  ASSERT_EQ(TempFiles(), 1u);
  for (auto& e : std::filesystem::directory_iterator(home() + "temp")) {
    EXPECT_EQ(e.path().extension(), ".log");
    EXPECT_EQ(e.path().filename().string().substr(0, 3), "zno");
  }
}

// sendNotify rewrites the settings it is given. Bit 32 of listOption survives only while
// ShowScanType is 1 in zelscan.ini. A virus send sets actionLength to 40, the width its list was
// written with, while a spyware send leaves it at 0.
TEST_F(DispatchTest, ScanTypeFlagFollowsTheIniSetting) {
  OutbreakAlertSettings s;
  s.listOption = 1 | 32;
  Send(&s, kOutbreakSpyware);
  EXPECT_EQ(s.actionLength, 0u) << "spyware lists leave the action width alone";
  Send(&s, kOutbreakVirus);
  EXPECT_EQ(s.listOption, 1u) << "a stored flag 32 is ignored";
  // The key goes into the virus section, yet the next spyware send also keeps bit 32.
  platform::WritePrivateProfileStringA(outbreak::kVirusSection,
                                       "Outbreak_Alert_SMTP_ShowScanType", "1",
                                       (home() + "zelscan.ini").c_str());
  Send(&s, kOutbreakSpyware);
  EXPECT_EQ(s.listOption, 1u | 32u);
  Send(&s, kOutbreakVirus);
  EXPECT_EQ(s.actionLength, 40u) << "the width the virus list was written with";
}

// ModemSim(0) answers on port 0. A pager-only alert returns the pager's result, and the modem
// receives the message text unchanged.
TEST_F(DispatchTest, PagerOnlyAlertReportsThePagersResult) {
  ModemSim modem(0);
  SetPager("+15550100", 1);
  OutbreakAlertSettings s;
  s.channels = ZEL_CHANNEL_PAGER;
  strcpy(s.pagerMessage, "Outbreak %cv");
  EXPECT_TRUE(Send(&s, kOutbreakVirus));
  ASSERT_EQ(modem.Texts().size(), 1u);
  EXPECT_EQ(modem.Texts()[0], "Outbreak %cv") << "the pager text is not expanded";
}

TEST_F(DispatchTest, FailedPageIsNotDelivered) {
  // kErrorOnCmgs makes the simulated modem fail the message-send command, so the page fails and
  // sendNotify returns false.
  ModemSim modem(0, ModemSim::Mode::kErrorOnCmgs);
  SetPager("+15550100", 1);
  OutbreakAlertSettings s;
  s.channels = ZEL_CHANNEL_PAGER;
  strcpy(s.pagerMessage, "Outbreak");
  EXPECT_FALSE(Send(&s, kOutbreakVirus));

  SetPager("", 1);
  EXPECT_FALSE(Send(&s, kOutbreakVirus)) << "a pager without a number delivers nothing";
}

TEST_F(DispatchTest, SpywareSettingsFromZelscanIni) {
  const std::string ini = home() + "zelscan.ini";
  auto put = [&](const char* key, const char* value) {
    platform::WritePrivateProfileStringA(outbreak::kSpywareSection, key, value, ini.c_str());
  };
  OutbreakAlertSettings s;
  readSpywareAlertSettings(&s);
  EXPECT_EQ(s.channels, 1u | 2u) << "mail and pager are on by default";
  EXPECT_EQ(s.actionLength, 40u);

  put("Outbreak_Alert_Enable_SMTP", "0");
  put("Outbreak_Alert_Enable_Pager", "2");
  put("Outbreak_Alert_Enable_NTEvent", "1");
  put("Outbreak_Alert_Enable_SNMP", "1");
  put("Outbreak_Alert_SMTP_Send_To", "a@example.org");
  put("Outbreak_Alert_SMTP_Subject", "Spyware %cv");
  put("Outbreak_Alert_SMTP_Message", "Found %cv on %cc");
  put("Outbreak_Message_Option", "31");
  put("Outbreak_Alert_Pager_Message", "page");
  put("Outbreak_Alert_NTEvent_Message", "event");
  put("Outbreak_Alert_SNMP_Message", "trap");
  SetDword("Action_Length", 55);
  readSpywareAlertSettings(&s);
  // An enable value of 2 does not turn the pager on, so the mask is NTEvent 4 plus SNMP 8.
  // Action_Length comes from the registry DWORD, not from the INI section.
  EXPECT_EQ(s.channels, 4u | 8u);
  EXPECT_STREQ(s.sendTo, "a@example.org");
  EXPECT_STREQ(s.subject, "Spyware %cv");
  EXPECT_STREQ(s.message, "Found %cv on %cc");
  EXPECT_EQ(s.listOption, 31u);
  EXPECT_EQ(s.actionLength, 55u);
  EXPECT_STREQ(s.pagerMessage, "page");
  EXPECT_STREQ(s.eventMessage, "event");
  EXPECT_STREQ(s.snmpMessage, "trap");
}

}  // namespace
}  // namespace zel::test
