// The database service failing in every way a peer can: absent, answering
// after the time-out, connecting back and then silent, never connecting
// back, closing the request early, answering bytes that are no count, and
// answering without end. Each outbreak check returns, names the failure in
// the trace, sends nothing and leaves the caller's last-alert times alone.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "dbclient/pipe_server.h"
#include "fault_fixture.h"
#include "support/fake_dbservice.h"
#include "support/modem_sim.h"
#include "zelnotify.h"

namespace zel::test {
namespace {

constexpr uint64_t kOneGiB = uint64_t{1} << 30;

struct DbFaultCase {
  const char* name;
  bool serviceRuns;
  bool closeEarly;
  std::function<FakeAnswer()> answer;
  // The failure shows as one of these trace texts.
  std::vector<std::string> traces;
};

void PrintTo(const DbFaultCase& c, std::ostream* os) { *os << c.name; }

FakeAnswer Kind(FakeAnswer::Kind kind) {
  FakeAnswer a;
  a.kind = kind;
  return a;
}

const std::vector<DbFaultCase>& Cases() {
  static const std::vector<DbFaultCase> cases = {
      {"Absent", false, false, nullptr,
       {"SendAndRecv - Initial pipe client failed with win32 error code [2]"}},
      {"AnswersAfterTheTimeOut", true, false,
       [] {
         FakeAnswer a;
         a.messages = {Utf16Le("50")};
         a.delay = std::chrono::milliseconds(6000);
         return a;
       },
       {"[CPipeServer::FetchCmd] User define object is signaled!"}},
      {"NeverConnectsBack", true, false, [] { return Kind(FakeAnswer::kNoCallback); },
       {"[CPipeServer::FetchCmd] User define object is signaled!"}},
      {"ConnectsBackThenSilent", true, false, [] { return Kind(FakeAnswer::kConnectAndStall); },
       {"[CPipeServer::FetchCmd] User define object is signaled!"}},
      // Whether the request was still being written when the service hung
      // up decides which of the two the client sees.
      {"ClosesTheRequestEarly", true, true, nullptr,
       {"SendAndRecv - pipe send failed with win32 error code",
        "[CPipeServer::FetchCmd] User define object is signaled!"}},
      {"AnswersWithoutEnd", true, false,
       [] {
         FakeAnswer a = Kind(FakeAnswer::kFlood);
         a.floodBytes = kOneGiB;
         return a;
       },
       {"[CPipeServer::FetchCmd] answer longer than 268435456 bytes refused"}},
  };
  return cases;
}

class DbChannelFault : public FaultFixture, public ::testing::WithParamInterface<DbFaultCase> {};

TEST_P(DbChannelFault, CheckReturnsTracesAndKeepsTheAlertPending) {
  const DbFaultCase& c = GetParam();
  ModemSim modem(0);
  std::unique_ptr<FakeDbService> service;
  if (c.serviceRuns) {
    service = std::make_unique<FakeDbService>(
        [&c](const dbclient::DbRequest&) { return c.answer(); }, c.closeEarly);
    ASSERT_EQ(service->Start(), 0u);
  }
  int64_t virus = 1000, spyware = 2000;
  RunCheck(&virus, &spyware, ZEL_CHANNEL_PAGER);
  EXPECT_EQ(virus, 1000) << "nothing was counted, so nothing was delivered";
  EXPECT_EQ(spyware, 2000);
  EXPECT_TRUE(modem.Texts().empty());
  EXPECT_TRUE(WaitForAnyTrace(c.traces)) << Traces();
  if (service) {
    service->Stop();
    for (const FakeRequestRecord& r : service->Requests()) {
      EXPECT_LT(r.bytesWritten, kOneGiB) << "the client stopped taking the answer";
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Faults, DbChannelFault, ::testing::ValuesIn(Cases()),
                         [](const auto& info) { return std::string(info.param.name); });

// Answers that are not a count read as no detections: the check goes on
// and alerts on nothing, and the window stays open for the next check.
TEST_F(FaultFixture, MalformedCountAnswersAlertOnNothing) {
  ModemSim modem(0);
  const std::vector<std::string> answers = {
      "\xff\xfe\xfd",                  // an odd number of bytes
      Utf16Le("many"),                 // no digits
      std::string("\x00\xd8", 2),      // a lone surrogate
      Utf16Le("\t\t\t"),               // separators only
  };
  for (const std::string& bytes : answers) {
    FakeDbService service(FakeDbService::Answer({bytes}));
    ASSERT_EQ(service.Start(), 0u);
    int64_t virus = 1000, spyware = 2000;
    EXPECT_EQ(RunCheck(&virus, &spyware, ZEL_CHANNEL_PAGER), 1);
    EXPECT_EQ(virus, 1000);
    EXPECT_EQ(spyware, 2000);
    service.Stop();
    EXPECT_EQ(service.Requests().size(), 2u) << "the virus and the spyware count";
  }
  EXPECT_TRUE(modem.Texts().empty());
  EXPECT_TRUE(WaitForTrace("[DbClient] SendAndRecv DB_COUNT_VIRUS")) << Traces();
}

// The count arrives but the detection list does not: the alert goes out
// without its list rather than waiting for it.
TEST_F(FaultFixture, AlertGoesOutWhenTheListQueryHangs) {
  ModemSim modem(0);
  FakeDbService service([](const dbclient::DbRequest& r) {
    FakeAnswer a;
    if (r.text.rfind(u"DB_COUNT_VIRUS\t", 0) == 0) {
      a.messages = {Utf16Le("10")};
    } else if (r.text.rfind(u"DB_EXPORT_VIRUS\t", 0) == 0) {
      a.kind = FakeAnswer::kConnectAndStall;
    } else {
      a.kind = FakeAnswer::kCloseWithoutWriting;
    }
    return a;
  });
  ASSERT_EQ(service.Start(), 0u);
  int64_t virus = 1000, spyware = 2000;
  RunCheck(&virus, &spyware, ZEL_CHANNEL_PAGER);
  service.Stop();
  ASSERT_EQ(modem.Texts().size(), 1u);
  EXPECT_NE(virus, 1000) << "the page was delivered";
  EXPECT_EQ(spyware, 2000);
  EXPECT_TRUE(WaitForTrace("[CPipeServer::FetchCmd] User define object is signaled!")) << Traces();
}

}  // namespace
}  // namespace zel::test
