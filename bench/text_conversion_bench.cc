// Conversions on the mail and trap paths: a mail body of a few kilobytes
// widened from the ANSI code page and encoded as UTF-8, and the cached
// resource texts of the detection list.
#include <benchmark/benchmark.h>

#include <string>

#include "common/console.h"
#include "common/mbwc.h"
#include "common/text_conversion.h"
#include "support/test_root.h"

namespace {

std::string MailBody(size_t bytes) {
  std::string body;
  while (body.size() < bytes) body += "Outbreak alert: 12 detections on caf\xC3\xA9-01.\r\n";
  return body;
}

void BM_MBToWString(benchmark::State& state) {
  zel::test::ScopedEnv lang("LANG", "en_US.UTF-8");
  std::string body = MailBody(static_cast<size_t>(state.range(0)));
  for (auto _ : state) {
    std::u16string wide;
    benchmark::DoNotOptimize(MBWC::MBToWString(body.c_str(), wide, 0, 0));
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * body.size()));
}
BENCHMARK(BM_MBToWString)->Arg(256)->Arg(4096)->Arg(65536);

void BM_WideToUtf8(benchmark::State& state) {
  std::u16string wide = MBWC::MBToWString(
      MailBody(static_cast<size_t>(state.range(0))).c_str(), nullptr, 65001, 0);
  for (auto _ : state) {
    zel::MallocPtr<char> utf8(WideToUtf8(wide.c_str()));
    benchmark::DoNotOptimize(utf8.get());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * wide.size() * 2));
}
BENCHMARK(BM_WideToUtf8)->Arg(256)->Arg(4096)->Arg(65536);

void BM_GetResourceString(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(getResourceString(6599));
}
BENCHMARK(BM_GetResourceString)->Threads(1)->Threads(2);

}  // namespace

BENCHMARK_MAIN();
