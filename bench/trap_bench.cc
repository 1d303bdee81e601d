// Traps per second: SendSNMPTrap against running the net-snmp `snmptrap`
// command once per trap (what a script would do), both to the same UDP
// receiver in the same run. The receiver only counts datagrams. After the
// runs the program prints how many times faster SendSNMPTrap is. Rates
// are per wall-clock second (the command does its work in a child).
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <thread>

#include "bench_support.h"
#include "notify/transport.h"
#include "support/peers.h"
#include "support/test_root.h"

namespace {

// Loopback UDP sink: a background thread counts each datagram it receives, whatever its content.
class CountingReceiver {
 public:
  CountingReceiver() {
    fd_ = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    // Asks for an 8 MiB receive buffer so that bursts of traps are less likely to be dropped
    // before the thread reads them.
    int size = 8 << 20;
    setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
    // The zeroed port lets the kernel pick a free one, and getsockname reads back which port it
    // chose.
    bind(fd_, reinterpret_cast<sockaddr*>(&a), len);
    getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
    thread_ = std::thread([this] {
      char buf[65536];
      while (!stop_) {
        pollfd p{fd_, POLLIN, 0};
        // The 50 ms poll timeout lets the thread see stop_ within that time, so the destructor's
        // join returns.
        if (poll(&p, 1, 50) > 0 && recv(fd_, buf, sizeof buf, 0) > 0) ++count_;
      }
    });
  }
  ~CountingReceiver() {
    stop_ = true;
    thread_.join();
    close(fd_);
  }
  int port() const { return port_; }
  long count() const { return count_; }

 private:
  int fd_;
  int port_;
  std::atomic<bool> stop_{false};
  std::atomic<long> count_{0};
  std::thread thread_;
};

struct Shared {
  zel::test::TestRoot root;
  CountingReceiver receiver;
  Shared() {
    root.WriteFile("/etc/zel/transport.conf",
                   "snmp_port = " + std::to_string(receiver.port()) + "\n");
  }
};
// Set by main only while the runs take place, and every benchmark dereferences it.
Shared* shared;

const char* kText = "Virus outbreak: 42 detections on 7 computers in the last hour";

void BM_SendSNMPTrap(benchmark::State& state) {
  long before = shared->receiver.count();
  for (auto _ : state) {
    if (SendSNMPTrap("127.0.0.1", 26, "public", kText, nullptr) != QX_OK)
      state.SkipWithError("SendSNMPTrap failed");
  }
  state.SetItemsProcessed(state.iterations());
  // Waits so the receiver thread can drain queued datagrams before "received" is computed, and a
  // late count is not read as a loss.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  state.counters["received"] = double(shared->receiver.count() - before);
}

void BM_SnmptrapCommand(benchmark::State& state) {
  long before = shared->receiver.count();
  std::string target = "127.0.0.1:" + std::to_string(shared->receiver.port());
  for (auto _ : state) {
    // The trap OID ends in 26, matching the 26 that BM_SendSNMPTrap passes, so both benchmarks
    // send comparable traps.
    int rc = zel::test::RunProgram({"snmptrap", "-v", "2c", "-c", "public", "-m", "", target, "",
                                    ".1.3.6.1.4.1.32473.1.0.26", ".1.3.6.1.4.1.32473.1.1.1.0",
                                    "s", kText});
    if (rc != 0) state.SkipWithError("snmptrap failed");
  }
  state.SetItemsProcessed(state.iterations());
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  state.counters["received"] = double(shared->receiver.count() - before);
}

BENCHMARK(BM_SendSNMPTrap)->Unit(benchmark::kMicrosecond)->MinTime(2.0)->UseRealTime();
BENCHMARK(BM_SnmptrapCommand)->Unit(benchmark::kMicrosecond)->MinTime(2.0)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  // Built after Initialize has parsed the flags, and it stays alive on main's stack for every run.
  Shared s;
  shared = &s;
  zel::bench::RunAndCompare({"BM_SendSNMPTrap", "SendSNMPTrap"},
                            {"BM_SnmptrapCommand", "snmptrap command"}, "traps", 0,
                            " (goal >= 20x)");
  shared = nullptr;
}
