// 200 mails to a local aiosmtpd: SendEMail against the `curl` command
// sending the same 200 mails to the same server in the same run. Prints
// the ratio of the two at the end (above 1: SendEMail is faster).
#include <benchmark/benchmark.h>

#include <cstdio>

#include "bench_support.h"
#include "notify/transport.h"
#include "support/peers.h"
#include "support/test_root.h"

namespace {

constexpr int kMails = 200;
const char* kBody =
    "Virus outbreak alert\n\nDetections: 42\nComputers: 7\nWindow: the last hour\n"
    "See the management console for the list.\n";

struct Shared {
  zel::test::TestRoot root;
  zel::test::SmtpPeer peer{root.path() + "/smtp"};
  std::string messageFile = root.path() + "/message.eml";
  Shared() {
    // The same mail as SendEMail builds, for curl to upload as it is.
    std::string msg =
        "Date: Thu, 13 Feb 2025 10:00:00 +0000\r\n"
        "Message-ID: <bench.1@example.com>\r\n"
        "From: alerts@example.com\r\n"
        "To: admin@example.com\r\n"
        "Subject: Virus outbreak\r\n"
        "MIME-Version: 1.0\r\n"
        "Content-Type: text/plain; charset=utf-8\r\n"
        "Content-Transfer-Encoding: 7bit\r\n\r\n";
    for (const char* p = kBody; *p; ++p) msg += *p == '\n' ? std::string("\r\n") : std::string(1, *p);
    root.WriteFile("/message.eml", msg);
  }
};
Shared* shared;

void BM_SendEMail(benchmark::State& state) {
  for (auto _ : state) {
    if (SendEMail("127.0.0.1", uint16_t(shared->peer.port()), "Virus outbreak",
                  "alerts@example.com", "admin@example.com", kBody, nullptr, "utf-8", nullptr,
                  nullptr) != QX_OK)
      state.SkipWithError("SendEMail failed");
  }
  state.SetItemsProcessed(state.iterations());
}

void BM_CurlCommand(benchmark::State& state) {
  std::string url = "smtp://127.0.0.1:" + std::to_string(shared->peer.port());
  for (auto _ : state) {
    if (zel::test::RunProgram({"curl", "-s", "-S", url, "--mail-from", "alerts@example.com",
                               "--mail-rcpt", "admin@example.com", "-T", shared->messageFile}) != 0)
      state.SkipWithError("curl failed");
  }
  state.SetItemsProcessed(state.iterations());
}

BENCHMARK(BM_SendEMail)->Iterations(kMails)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_CurlCommand)->Iterations(kMails)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  Shared s;
  shared = &s;
  zel::bench::RunAndCompare({"BM_SendEMail", "SendEMail"}, {"BM_CurlCommand", "curl command"},
                            "mails", 1);
  printf("mails received by the server: %zu\n", s.peer.Mails().size());
  shared = nullptr;
}
