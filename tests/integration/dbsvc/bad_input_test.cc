// Requests the database service must refuse: it answers nothing, logs one
// numbered line for each, and goes on serving.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "dbclient/cmd_protocol.h"
#include "dbclient/db_api_header.h"
#include "dbclient/db_queries.h"
#include "dbclient/msg_serializer.h"
#include "dbclient/pipe_server.h"
#include "dbclient/send_and_recv.h"
#include "dbclient/wire.h"
#include "platform/seqpacket.h"
#include "platform/win_error.h"
#include "support/dbsvc_launcher.h"
#include "support/test_root.h"

namespace {

using zel::platform::Deadline;
using zel::platform::SeqPacketConn;
using zel::test::DbServiceLauncher;

class DbServiceBadInput : public ::testing::Test {
 protected:
  void SetUp() override {
    zel::test::InstallLocalPath(root_.path());
    DbServiceLauncher::Seed({"--kind", "virus", "--count", "50"});
    service_ = std::make_unique<DbServiceLauncher>();
  }

  // Sends the request text through the channel (with a proper header) and
  // waits up to two seconds for an answer. True when one came.
  bool Answered(const std::u16string& text, int32_t id) {
    CPipeServer server;
    std::string answer;
    return SendAndRecv(text, id, server, 2, u"") && server.FetchCmd(answer);
  }

  // The service still answers a good request.
  void ExpectStillServing() {
    uint32_t count = 0;
    EXPECT_TRUE(dbCountVirus("20231114", "000000", &count, 1800000000));
    EXPECT_EQ(count, 50u);
  }

  // Sends raw messages to the service, as a client would. The service may
  // refuse and close before the last of them: the rest then meet a closed
  // connection (ERROR_NO_DATA or ERROR_BROKEN_PIPE) and are not sent.
  void SendRaw(const std::vector<std::string>& messages) {
    SeqPacketConn conn;
    ASSERT_EQ(SeqPacketConn::Connect("DbServerNamePipe", &conn), 0u);
    for (const std::string& m : messages) {
      uint32_t err = conn.Send(m.data(), m.size(), Deadline::AfterSeconds(5));
      if (err == zel::platform::kWinNoData || err == zel::platform::kWinBrokenPipe) return;
      ASSERT_EQ(err, 0u);
    }
  }

  bool WaitRefused(int n) {
    return service_->process().WaitForOutput("refused #" + std::to_string(n) + ":",
                                             std::chrono::milliseconds(10000));
  }

  zel::test::TestRoot root_;
  std::unique_ptr<DbServiceLauncher> service_;
};

TEST_F(DbServiceBadInput, MalformedRequestTextsGetNoAnswer) {
  struct Case {
    const char* what;
    std::u16string text;
  } cases[] = {
      {"unknown command", u"DB_DROP_EVERYTHING\t4242\t0\t0"},
      {"request id not a number", u"DB_COUNT_VIRUS\tx4242\t1700000000\t1700003600\t0"},
      {"start not a number", u"DB_COUNT_VIRUS\t4242\t17000abc\t1700003600\t0"},
      {"negative time", u"DB_COUNT_VIRUS\t4242\t-5\t1700003600\t0"},
      {"time over 32 bits", u"DB_COUNT_VIRUS\t4242\t99999999999\t1700003600\t0"},
      {"missing field", u"DB_COUNT_VIRUS\t4242\t1700000000"},
      {"extra field", u"DB_EXPORT_VIRUS\t4242\t1700000000\t0\t7"},
      {"SQL in a number", u"DB_COUNT_VIRUS\t4242\t0 OR 1=1\t1700003600\t0"},
      {"spyware selector out of range",
       u"DB_QUERY_SPYWARE_LOG_NATIVE\t4242\t0\t1\t9\t-1\t\t0\tROOT\t"
       u"00000000-0000-0000-0000-000000000000"},
  };
  int refused = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_FALSE(Answered(c.text, 4242));
    EXPECT_TRUE(WaitRefused(++refused)) << service_->Output();
  }
  ExpectStillServing();
}

TEST_F(DbServiceBadInput, BrokenHeadersAndMissingCallbacksAreRefused) {
  std::string text = zel::dbclient::Utf16LeBytes(u"DB_COUNT_VIRUS\t777\t0\t1800000000\t0", true);
  CMsgSerializer header(u"NULL");
  ASSERT_TRUE(CDbApiHeader::FillInContent(header, u""));
  std::string stream(reinterpret_cast<const char*>(header.GetData()), header.GetUsedBytes());
  auto u32 = [](uint32_t v) {
    std::string s(4, '\0');
    zel::dbclient::PutU32Le(reinterpret_cast<uint8_t*>(s.data()), v);
    return s;
  };
  std::string magic = u32(0x0E1A0703);

  // Without the header; with a length that lies; then a well-formed request
  // whose callback socket does not exist.
  SendRaw({text});
  EXPECT_TRUE(WaitRefused(1)) << service_->Output();
  SendRaw({magic, u32(static_cast<uint32_t>(stream.size()) + 10), stream, text});
  EXPECT_TRUE(WaitRefused(2)) << service_->Output();
  SendRaw({magic, u32(static_cast<uint32_t>(stream.size())), stream, text});
  EXPECT_TRUE(WaitRefused(3)) << service_->Output();
  EXPECT_NE(service_->Output().find("DbCln_777"), std::string::npos) << service_->Output();
  // A client that connects and goes away without a word.
  SendRaw({});
  EXPECT_TRUE(WaitRefused(4)) << service_->Output();
  ExpectStillServing();
}

TEST_F(DbServiceBadInput, StopsCleanlyAndAStoppedServiceFailsQueries) {
  // SIGTERM ends the service with status 0; then queries fail rather than
  // read a count of 0.
  EXPECT_EQ(service_->Stop(), 0) << service_->Output();
  uint32_t count = 99;
  SetDbQueryTimeoutForTesting(1);
  EXPECT_FALSE(dbCountVirus("20231114", "000000", &count, 1800000000));
  SetDbQueryTimeoutForTesting(0);
  EXPECT_EQ(count, 99u) << "untouched on failure";
}

}  // namespace
