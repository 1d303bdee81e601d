// The command channel against plain SOCK_SEQPACKET sockets, in one run:
//  - a 64 MiB answer streamed through CPipeServer::FetchCmd (the whole
//    request: callback pipe, connect, header, request text, answer) against
//    the same bytes copied over a socketpair in the same message size;
//  - one request with a tiny answer against a raw ping-pong on a
//    socketpair.
// The answer buffer is reserved once and reused, as a caller can.
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>

#include <benchmark/benchmark.h>

#include "dbclient/cmd_protocol.h"
#include "dbclient/pipe_server.h"
#include "dbclient/send_and_recv.h"
#include "dbclient/service_side.h"
#include "platform/seqpacket.h"
#include "support/test_root.h"

namespace {

using zel::platform::Deadline;

// 67,108,864 bytes, sent as 131 full kMessage messages plus a last one of 36,864 bytes.
constexpr size_t kBigAnswer = 64u << 20;
constexpr size_t kMessage = 512000;

// A database service built on the service-side module: answers every
// request with `answer` in messages of kMessage bytes.
class BenchService {
 public:
  explicit BenchService(std::string answer) : answer_(std::move(answer)) {
    // The listener is open before the serving thread starts, so a request made right after
    // construction finds it.
    listener_.Listen(zel::dbclient::kDbServerPipeName, 16);
    thread_ = std::thread([this] { Serve(); });
  }
  ~BenchService() {
    // Accept waits at most 50 ms, so the loop sees stop_ soon after any answer in progress ends.
    stop_ = true;
    thread_.join();
  }

 private:
  void Serve() {
    while (!stop_) {
      zel::platform::SeqPacketConn conn;
      if (listener_.Accept(Deadline::AfterMs(50), &conn) != 0) continue;
      zel::dbclient::DbRequest request;
      int32_t id = 0;
      // A request that cannot be read within 10 s, or that carries no request id, gets no answer,
      // and the client's request then fails.
      if (zel::dbclient::ReadDbRequest(conn, Deadline::AfterSeconds(10), &request) != 0 ||
          !zel::dbclient::RequestIdOf(request.text, &id))
        continue;
      // The answer does not go back on this connection but on a channel opened by the request id.
      conn.Close();
      zel::dbclient::AnswerChannel channel;
      if (channel.Open(id) == 0) channel.Write(answer_, kMessage, Deadline::AfterSeconds(60));
    }
  }

  std::string answer_;
  zel::platform::SeqPacketListener listener_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

bool OneRequest(std::string* answer) {
  // The same id goes into the command text and to SendAndRecv; the service reads it back to open
  // the answer channel.
  int32_t id = static_cast<int32_t>(makeRequestId());
  CCmdProtocol cmd;
  cmd.Append(u"DB_EXPORT_VIRUS").Append(id).Append(int32_t{0}).Append(uint32_t{0});
  CPipeServer server;
  // FetchCmd runs only after SendAndRecv succeeds.
  return SendAndRecv(cmd.GetText(), id, server, 60, u"") && server.FetchCmd(*answer);
}

void BM_FetchCmd64MiB(benchmark::State& state) {
  zel::test::TestRoot root;
  BenchService service(std::string(kBigAnswer, 'a'));
  std::string answer;
  // Reserved once, so iterations time the transfer rather than the string's growth.
  answer.reserve(kBigAnswer);
  for (auto _ : state) {
    if (!OneRequest(&answer) || answer.size() != kBigAnswer) state.SkipWithError("request failed");
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kBigAnswer);
}
BENCHMARK(BM_FetchCmd64MiB)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_SocketpairCopy64MiB(benchmark::State& state) {
  int fds[2];
  // SEQPACKET keeps message boundaries, like the channel itself.
  socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, fds);
  zel::platform::SeqPacketConn sender(zel::platform::UniqueFd(fds[0]), {});
  zel::platform::SeqPacketConn receiver(zel::platform::UniqueFd(fds[1]), {});
  sender.ReserveBuffers(kMessage);
  receiver.ReserveBuffers(kMessage);
  std::string source(kBigAnswer, 'a');
  std::string sink(kBigAnswer, '\0');
  for (auto _ : state) {
    std::thread writer([&] {
      // std::min shortens the last message, for example to 36,864 bytes.
      for (size_t at = 0; at < kBigAnswer; at += kMessage)
        sender.Send(source.data() + at, std::min(kMessage, kBigAnswer - at), Deadline::Never());
    });
    size_t at = 0;
    while (at < kBigAnswer) {
      receiver.WaitReadable(Deadline::Never());
      size_t got = 0;
      // A failed Receive adds nothing; the loop waits for readability again.
      if (receiver.Receive(sink.data() + at, sink.size() - at, &got) == 0) at += got;
    }
    writer.join();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kBigAnswer);
}
BENCHMARK(BM_SocketpairCopy64MiB)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_RequestTinyAnswer(benchmark::State& state) {
  zel::test::TestRoot root;
  // The explicit length keeps the trailing NUL, so a correct answer is exactly two bytes.
  BenchService service(std::string("4\0", 2));
  std::string answer;
  for (auto _ : state) {
    if (!OneRequest(&answer) || answer.size() != 2) state.SkipWithError("request failed");
  }
}
BENCHMARK(BM_RequestTinyAnswer)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_RawPingPong(benchmark::State& state) {
  int fds[2];
  socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, fds);
  std::thread echo([fd = fds[1]] {
    char buf[256];
    while (true) {
      ssize_t n = recv(fd, buf, sizeof buf, 0);
      // recv returns 0 once the other end is shut down, which ends the echo thread.
      if (n <= 0) break;
      send(fd, "4\0", 2, MSG_NOSIGNAL);
    }
  });
  char request[96];
  memset(request, 'r', sizeof request);
  char reply[8];
  for (auto _ : state) {
    send(fds[0], request, sizeof request, MSG_NOSIGNAL);
    benchmark::DoNotOptimize(recv(fds[0], reply, sizeof reply, 0));
  }
  // Shutdown wakes the echo's blocking recv so join can return; the descriptors close only after
  // the thread is done.
  shutdown(fds[0], SHUT_RDWR);
  echo.join();
  close(fds[0]);
  close(fds[1]);
}
BENCHMARK(BM_RawPingPong)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
