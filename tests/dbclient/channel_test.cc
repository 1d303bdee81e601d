/*
 * Exercises the request and answer channel end to end against an in-process fake database service.
 * Each request is tab-joined text built with CCmdProtocol and sent by SendAndRecv along with a
 * callback pipe name derived from the request id; the answer is then pulled from the CPipeServer
 * with FetchCmd. The fake service records every request it decoded, so the tests Stop it and then
 * read Requests to check the header, the text and the callback name. The cases cover answer
 * framing across buffer sizes, time-outs, a missing service, concurrent callers, a busy callback
 * name and a peer with other credentials.
 */
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "dbclient/cmd_protocol.h"
#include "dbclient/msg_serializer.h"
#include "dbclient/pipe_server.h"
#include "dbclient/send_and_recv.h"
#include "dbclient/service_side.h"
#include "platform/codepage.h"
#include "platform/process.h"
#include "platform/root.h"
#include "platform/win_error.h"
#include "support/fake_dbservice.h"
#include "support/seqpacket_peer.h"
#include "support/test_root.h"

namespace {

using zel::test::FakeAnswer;
using zel::test::FakeDbService;

// Builds a deterministic byte string whose values stay in 0..250 because of the modulo 251.
// Different seeds shift the sequence, so reordered, duplicated or truncated chunks show up as a
// mismatch; for example i = 1 with seed 1 gives 132.
std::string Pattern(size_t n, int seed) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 131 + seed) % 251);
  return s;
}

// Uses lstat, so a dangling link or a leftover socket file still counts as present; the tests use
// it to prove a callback pipe file was removed.
bool Exists(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

// Each test gets its own fixture instance and so a fresh TestRoot.
class Channel : public ::testing::Test {
 protected:
  // One request in the calling order of the query operations.
  bool Run(int32_t id, uint32_t timeout, std::string* answer, std::u16string_view param = u"p") {
    // The text is always "DB_COUNT_VIRUS\t<id>\t<param>\t0". The server is local, so its callback
    // pipe lives only for this call, and the && makes FetchCmd run only after SendAndRecv has
    // succeeded.
    CCmdProtocol cmd;
    cmd.Append(u"DB_COUNT_VIRUS").Append(id).Append(param).Append(uint32_t{0});
    CPipeServer server;
    return SendAndRecv(cmd.GetText(), id, server, timeout, u"") && server.FetchCmd(*answer);
  }
  // The same with an observer of the bytes, the answer kept in *answer or
  // (answer null) not kept at all.
  bool RunSeen(int32_t id, std::string* answer, std::string* seen) {
    CCmdProtocol cmd;
    cmd.Append(u"DB_COUNT_VIRUS").Append(id).Append(u"p").Append(uint32_t{0});
    CPipeServer server;
    // The lambda copies the pointer and appends each chunk as it is delivered, so seen ends up
    // holding the whole answer in arrival order.
    auto onBytes = [seen](std::string_view bytes) { seen->append(bytes); };
    // A null answer selects the FetchCmd overload that only feeds the observer and keeps no copy.
    return SendAndRecv(cmd.GetText(), id, server, 5, u"") &&
           (answer != nullptr ? server.FetchCmd(*answer, onBytes) : server.FetchCmd(onBytes));
  }

  zel::test::TestRoot root_;
};

TEST_F(Channel, HeaderCarriesThisProcessAndItsLengthFollowsTheFormula) {
  FakeDbService service(FakeDbService::Answer({"1"}));
  ASSERT_EQ(service.Start(), 0u);
  std::string answer;
  ASSERT_TRUE(Run(1234, 5, &answer));
  EXPECT_EQ(answer, "1");
  service.Stop();
  auto requests = service.Requests();
  ASSERT_EQ(requests.size(), 1u);
  const zel::dbclient::DbRequest& req = requests[0].request;
  ASSERT_TRUE(req.hasHeader) << "magic 03 07 1A 0E and N matching the stream";
  EXPECT_EQ(req.header.m_dwVersion, 1u);
  EXPECT_EQ(req.header.m_dwProcessId, zel::platform::ProcessId());
  EXPECT_EQ(req.header.m_dwThreadId, zel::platform::ThreadId());
  std::u16string exe;
  // Converts the executable path to UTF-16 with code page 0, so it compares like for like with the
  // module path carried in the header.
  zel::platform::ToWide(0, zel::platform::ExecutablePath(), &exe);
  EXPECT_EQ(req.header.m_strModulePath, exe);
  EXPECT_EQ(req.header.m_strExtra, u"");

  CMsgSerializer stream;
  ASSERT_TRUE(stream.Load(req.headerStream.data(), static_cast<uint32_t>(req.headerStream.size())));
  EXPECT_EQ(stream.GetName(), u"NULL");
  // Fixed part of 80 bytes plus the id and the module path in UTF-16, each with its NUL. For
  // example, a 20-character id and a 30-character path give 80 + 42 + 62 = 184 bytes.
  size_t n = 80 + 2 * (stream.GetId().size() + 1) + 2 * (exe.size() + 1);
  EXPECT_EQ(req.headerStream.size(), n);
  // The stream ends with the empty m_strExtra: a four-byte length of 2 followed by one UTF-16 NUL.
  EXPECT_EQ(req.headerStream.substr(n - 6), std::string("\x02\0\0\0\0\0", 6));
  EXPECT_EQ(req.text, u"DB_COUNT_VIRUS\t1234\tp\t0");
}

TEST_F(Channel, RequestIdWithBitThirtyOneIsTheSameNegativeNumberInTextAndPipeName) {
  FakeDbService service(FakeDbService::Answer({"ok"}));
  ASSERT_EQ(service.Start(), 0u);
  // The packing puts 0x8001 in the high half and 0x1234 in the low half, giving 0x80011234. Read
  // as int32 that is 2147553844 - 4294967296 = -2147413452, and both the text and the pipe name
  // must use this signed form.
  int32_t id = static_cast<int32_t>(makeRequestId(0x8001, 0x1234));
  std::string answer;
  ASSERT_TRUE(Run(id, 5, &answer));
  EXPECT_EQ(answer, "ok");
  service.Stop();
  auto requests = service.Requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].request.text, u"DB_COUNT_VIRUS\t-2147413452\tp\t0");
  EXPECT_EQ(requests[0].callbackName, "DbCln_-2147413452");
  EXPECT_FALSE(Exists(zel::platform::PipePath("DbCln_-2147413452"))) << "removed afterwards";
}

TEST_F(Channel, AnswersOfAnyShapeArriveWholeAndInOrder) {
  struct Case {
    const char* what;
    std::vector<std::string> messages;
    std::string want;
    // Zero leaves the default capacity, because reserve(0) changes nothing.
    size_t reserve = 0;  // the capacity the caller's string has beforehand
  } cases[] = {
      {"several messages", {"alpha", "beta", "gamma"}, "alphabetagamma"},
      {"one message larger than m_buf", {Pattern(700000, 1)}, Pattern(700000, 1)},
      {"exactly m_buf", {Pattern(512000, 2)}, Pattern(512000, 2)},
      {"messages crossing m_buf",
       {Pattern(300000, 3), Pattern(300000, 4), "end"},
       Pattern(300000, 3) + Pattern(300000, 4) + "end"},
      {"large after small", {"head", Pattern(600000, 5), "tail"},
       "head" + Pattern(600000, 5) + "tail"},
      {"many messages, the answer in several pieces",
       {Pattern(300000, 6), Pattern(300000, 7), Pattern(300000, 8), Pattern(300000, 9)},
       Pattern(300000, 6) + Pattern(300000, 7) + Pattern(300000, 8) + Pattern(300000, 9)},
      {"reserved room taken first, then pieces",
       {Pattern(300000, 1), Pattern(300000, 2), Pattern(700000, 3), "end"},
       Pattern(300000, 1) + Pattern(300000, 2) + Pattern(700000, 3) + "end", 400000},
      {"reserved room for the whole answer",
       {Pattern(300000, 4), Pattern(700000, 5)},
       Pattern(300000, 4) + Pattern(700000, 5), 1000000},
      {"empty message ends the answer", {"abc", "", "def"}, "abc"},
      {"closed without writing", {}, ""},
  };
  // Each case starts its own service and runs once with the plain fetch and twice with an
  // observer. The "empty message" case shows that an empty write ends the answer, so "def" is
  // never delivered.
  for (const Case& c : cases) {
    FakeDbService service(FakeDbService::Answer(c.messages));
    ASSERT_EQ(service.Start(), 0u);
    // The "stale" preset proves FetchCmd replaces the caller's contents rather than appending to
    // them; the "closed without writing" case must come out empty.
    std::string answer = "stale";
    answer.reserve(c.reserve);
    EXPECT_TRUE(Run(7, 5, &answer)) << c.what;
    // Compares with EXPECT_TRUE, so a failure prints only the sizes and not strings of several
    // hundred kilobytes.
    EXPECT_TRUE(answer == c.want) << c.what << ": " << answer.size() << " bytes, want "
                                  << c.want.size();
    // An observer sees the same bytes in the same order, whether the
    // answer is kept or not.
    for (bool keep : {true, false}) {
      std::string kept, seen;
      kept.reserve(c.reserve);
      EXPECT_TRUE(RunSeen(8, keep ? &kept : nullptr, &seen)) << c.what;
      EXPECT_TRUE(seen == c.want) << c.what << (keep ? " (kept)" : " (not kept)") << ": "
                                  << seen.size() << " bytes seen, want " << c.want.size();
      // The kept copy is checked only when one was asked for.
      EXPECT_TRUE(!keep || kept == c.want) << c.what;
    }
  }
}

TEST_F(Channel, ServiceThatNeverAnswersOrStallsFailsAfterTheTimeOut) {
  // kNoCallback never connects back, while kConnectAndStall connects but writes nothing. In both
  // cases the request itself is delivered, so only the fetch fails, once the time-out of 1 has run
  // out.
  for (FakeAnswer::Kind kind : {FakeAnswer::kNoCallback, FakeAnswer::kConnectAndStall}) {
    FakeDbService service([kind](const zel::dbclient::DbRequest&) {
      FakeAnswer a;
      a.kind = kind;
      return a;
    });
    ASSERT_EQ(service.Start(), 0u);
    CCmdProtocol cmd;
    cmd.Append(u"DB_COUNT_VIRUS").Append(int32_t{9});
    CPipeServer server;
    ASSERT_TRUE(SendAndRecv(cmd.GetText(), 9, server, 1, u"")) << kind;
    std::string answer;
    EXPECT_FALSE(server.FetchCmd(answer)) << kind;
  }
}

TEST_F(Channel, MissingServiceFailsAtOnceAndRemovesTheCallbackPipe) {
  {
    CPipeServer server;
    EXPECT_FALSE(SendAndRecv(u"DB_COUNT_VIRUS\t5", 5, server, 5, u""));
  }
  EXPECT_FALSE(Exists(zel::platform::PipePath("DbCln_5")));
}

TEST_F(Channel, ConcurrentRequestsEachGetTheirOwnAnswer) {
  FakeDbService service([](const zel::dbclient::DbRequest& r) {
    FakeAnswer a;
    std::string narrow;
    zel::platform::FromWide(zel::platform::kCodePageUtf8, r.text, &narrow);
    a.messages = {"echo:", narrow};
    return a;
  });
  ASSERT_EQ(service.Start(), 0u);
  std::vector<std::thread> threads;
  // Each thread counts only into its own slot, so no counter is shared between threads.
  std::vector<int> failures(6, 0);
  for (int t = 0; t < 6; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 5; ++i) {
        // Every request takes a fresh id. Because the service echoes the request text, each thread
        // can recognise its own answer among the others by its id and param.
        int32_t id = static_cast<int32_t>(makeRequestId());
        std::string param = "t" + std::to_string(t) + "r" + std::to_string(i);
        // Widens byte by byte, which is correct here only because the params are plain ASCII.
        std::u16string wide(param.begin(), param.end());
        std::string answer;
        std::string want = "echo:DB_COUNT_VIRUS\t" + std::to_string(id) + "\t" + param + "\t0";
        if (!Run(id, 10, &answer, wide) || answer != want) ++failures[t];
      }
    });
  }
  for (auto& th : threads) th.join();
  for (int t = 0; t < 6; ++t) EXPECT_EQ(failures[t], 0) << "thread " << t;
  service.Stop();
  // 6 threads times 5 requests gives 30.
  EXPECT_EQ(service.Requests().size(), 30u);
}

TEST_F(Channel, BusyCallbackNameIsRetriedThenGivenUp) {
  zel::platform::SeqPacketListener holder;
  // Holding the name with a listener makes every attempt by Initial to create it fail.
  ASSERT_EQ(holder.Listen("DbCln_5", 1), 0u);
  CPipeServer server;
  EXPECT_FALSE(server.Initial("DbCln_5", 1)) << "held through all five retries";
  // A zero-timeout poll returning 0 shows nothing was queued on the holder, so the retries never
  // connected to it.
  pollfd p{holder.fd(), POLLIN, 0};
  EXPECT_EQ(poll(&p, 1, 0), 0) << "the holder saw no connection";

  // The holder is released after 150 ms, so the second Initial succeeds only if its retries last
  // longer than that.
  std::thread release([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    holder.Close();
  });
  EXPECT_TRUE(server.Initial("DbCln_5", 1)) << "freed during the retries";
  release.join();
}

TEST_F(Channel, ClientWithOtherCredentialsIsRefusedAndTheAnswerStillArrives) {
  CPipeServer server;
  ASSERT_TRUE(server.Initial("DbCln_77", 5));
  std::string path = server.GetPipePath();
  // The path is made reachable for any user, so the refusal under test has to come from the server
  // checking the peer and not from file permissions.
  zel::test::OpenPipePathToEveryone(root_.path(), path);
  pid_t child = zel::test::ForkAsNobody([&] {
    int fd = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    // addr is zero-filled, so the copied path stays NUL-terminated as long as it is shorter than
    // sun_path.
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    memcpy(addr.sun_path, path.data(), path.size());
    if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) return 1;
    return send(fd, "evil", 4, MSG_NOSIGNAL) == 4 ? 0 : 2;
  });
  ASSERT_EQ(zel::test::WaitForChild(child), 0) << "nobody reached the socket";
  std::thread service([] {
    zel::dbclient::AnswerChannel channel;
    // Open is retried every 10 ms while the pipe reports busy, which can happen while the refused
    // connection is still being handled.
    while (channel.Open(77) == zel::platform::kWinPipeBusy)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    channel.WriteMessage("good", zel::platform::Deadline::AfterSeconds(5));
  });
  std::string answer;
  // The answer is only "good", so nothing sent by the foreign peer was mixed into it.
  EXPECT_TRUE(server.FetchCmd(answer));
  EXPECT_EQ(answer, "good");
  service.join();
}

}  // namespace
