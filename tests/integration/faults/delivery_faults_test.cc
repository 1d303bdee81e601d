// Faults on the way out and beside it: an SNMP host that does not
// resolve, no room for temporary files (the fault-injecting maker), and a
// log service that is absent or stalled. The alert is delivered by what
// still works, or stays pending; the trace or its notice says why.
#include <gtest/gtest.h>

#include <errno.h>

#include <mutex>
#include <ostream>
#include <string>
#include <vector>

#include "common/debug_notice.h"
#include "common/log_write.h"
#include "common/trace.h"
#include "common/trace_state.h"
#include "fault_fixture.h"
#include "platform/seqpacket.h"
#include "support/fake_dbservice.h"
#include "support/modem_sim.h"
#include "support/peers.h"
#include "support/tempfile_doubles.h"
#include "zelnotify.h"

namespace zel::test {
namespace {

class DeliveryFault : public FaultFixture {
 protected:
  DeliveryFault() : service_(&VirusOutbreak) { EXPECT_EQ(service_.Start(), 0u); }
  ~DeliveryFault() override { service_.Stop(); }

  void MailTo(int port, uint32_t listOption) {
    SetString(kAlertKey, "SMTP_Server", "127.0.0.1");
    SetDword("SMTP_Port", static_cast<uint32_t>(port));
    SetString(kAlertKey, "SMTP_Send_To", "admin@example.com");
    SetString(kAlertKey, "SMTP_Send_From", "alerts@example.com");
    SetString(kAlertKey, "SMTP_Subject", "Virus outbreak");
    SetString(kAlertKey, "SMTP_Message", "%v detections");
    SetDword("Virus_Information", listOption);
  }

  FakeDbService service_;
};

TEST_F(DeliveryFault, UnresolvableSnmpHostKeepsTheAlertPending) {
  SetString(kAlertKey, "SNMP_Server", "no-such-host.invalid");
  SetString(kAlertKey, "SNMP_Community", "public");
  SetString(kAlertKey, "SNMP_Message", "Virus outbreak");
  int64_t virus = 1000, spyware = 2000;
  RunCheck(&virus, &spyware, ZEL_CHANNEL_SNMP);
  EXPECT_EQ(virus, 1000);
  EXPECT_TRUE(WaitForTrace("sendNotify - SendSNMPTrap = ")) << Traces();
  EXPECT_FALSE(HasTrace("sendNotify - SendSNMPTrap = 0")) << Traces();
}

// --- no room for temporary files -----------------------------------------

struct TempCase {
  const char* name;
  uint32_t listOption;  // Virus_Information: columns of the list in the mail
  bool delivered;
};

void PrintTo(const TempCase& c, std::ostream* os) { *os << c.name; }

class NoRoomForTempFiles : public DeliveryFault, public ::testing::WithParamInterface<TempCase> {};

TEST_P(NoRoomForTempFiles, MailGoesWithoutTheListOrNotAtAll) {
  const TempCase& c = GetParam();
  SmtpPeer peer(root_.path() + "/smtp");
  MailTo(peer.port(), c.listOption);
  FaultyTempFiles temp;
  temp.Fail(-1, ENOSPC);
  int64_t virus = 1000, spyware = 2000;
  {
    ScopedTempFileMaker scoped(&temp);
    RunCheck(&virus, &spyware, ZEL_CHANNEL_MAIL);
  }
  EXPECT_GE(temp.calls(), 1);
  EXPECT_TRUE(WaitForTrace("sendNotify - Failed to create a temporary file in " + home_ +
                           "temp/, err = " + std::to_string(ENOSPC)))
      << Traces();
  if (c.delivered) {
    EXPECT_TRUE(peer.WaitForMails(1));
    EXPECT_NE(virus, 1000);
  } else {
    EXPECT_TRUE(peer.Mails().empty());
    EXPECT_EQ(virus, 1000) << "the mail that needed the list was not sent";
  }
}

INSTANTIATE_TEST_SUITE_P(Faults, NoRoomForTempFiles,
                         ::testing::Values(TempCase{"MessageOnly", 0, true},
                                           TempCase{"MessageWithList", 1, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// A list file that is made but cannot be written: a mail that carries the
// list is not sent with a cut list and zero counts, so the alert stays
// pending; a mail of the message alone still goes.
class UnwritableListFile : public DeliveryFault,
                           public ::testing::WithParamInterface<TempCase> {};

TEST_P(UnwritableListFile, MailThatNeedsTheListIsNotSent) {
  const TempCase& c = GetParam();
  SmtpPeer peer(root_.path() + "/smtp");
  MailTo(peer.port(), c.listOption);
  FaultyTempFiles temp;
  temp.MakeUnwritable(1);  // the list file; the mail's list is made as usual
  int64_t virus = 1000, spyware = 2000;
  {
    ScopedTempFileMaker scoped(&temp);
    RunCheck(&virus, &spyware, ZEL_CHANNEL_MAIL);
  }
  if (c.delivered) {
    EXPECT_TRUE(peer.WaitForMails(1));
    EXPECT_NE(virus, 1000);
  } else {
    EXPECT_TRUE(peer.Mails().empty());
    EXPECT_EQ(virus, 1000);
  }
}

INSTANTIATE_TEST_SUITE_P(Faults, UnwritableListFile,
                         ::testing::Values(TempCase{"MessageOnly", 0, true},
                                           TempCase{"MessageWithList", 1, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// --- log service absent or stalled ----------------------------------------

std::mutex g_noticeMu;
std::vector<std::string> g_notices;

void CollectNotice(unsigned, const char* text) {
  std::lock_guard<std::mutex> lock(g_noticeMu);
  g_notices.emplace_back(text);
}

class LogServiceFault : public DeliveryFault {
 protected:
  LogServiceFault() {
    logService_.Stop();
    {
      std::lock_guard<std::mutex> lock(g_noticeMu);
      g_notices.clear();
    }
    trace::ResetLogServerNoticeForTesting();
    previous_ = trace::SetDebugNoticeSink(&CollectNotice);
  }
  ~LogServiceFault() override { trace::SetDebugNoticeSink(previous_); }

  static std::vector<std::string> Notices() {
    std::lock_guard<std::mutex> lock(g_noticeMu);
    return g_notices;
  }

  trace::DebugNoticeSink previous_ = nullptr;
};

TEST_F(LogServiceFault, AbsentServiceCostsOneNoticeAndTheAlertGoesOut) {
  ModemSim modem(0);
  int64_t virus = 1000, spyware = 2000;
  RunCheck(&virus, &spyware, ZEL_CHANNEL_PAGER);
  ASSERT_EQ(modem.Texts().size(), 1u);
  EXPECT_NE(virus, 1000) << "the alert went out without its traces";
  EXPECT_EQ(Notices(), std::vector<std::string>{"Need to Start LogServer for turn on debug log."});
}

// A log service that listens but never takes a connection: its backlog
// fills and every later trace gives up after the client's busy wait.
TEST_F(LogServiceFault, StalledServiceDoesNotHoldTheCaller) {
  platform::SeqPacketListener stalled;
  ASSERT_EQ(stalled.Listen(trace::kLogServerPipeName, 1), 0u);
  constexpr int kTraces = 6;
  for (int i = 0; i < kTraces; ++i) ZEL_TRACE(73, "trace %d to a stalled log service", i);
  std::vector<std::string> notices = Notices();
  ASSERT_FALSE(notices.empty()) << "the backlog filled and traces were refused";
  for (const std::string& n : notices) {
    EXPECT_TRUE(n.rfind("Initial pipe client failed! err=", 0) == 0 ||
                n.rfind("pipe send failed!. err=", 0) == 0)
        << n;
  }
  // A whole check (a score of traces, each refused after its wait) still
  // sends its alert.
  ModemSim modem(0);
  int64_t virus = 1000, spyware = 2000;
  RunCheck(&virus, &spyware, ZEL_CHANNEL_PAGER);
  ASSERT_EQ(modem.Texts().size(), 1u);
  EXPECT_NE(virus, 1000);
}

}  // namespace
}  // namespace zel::test
