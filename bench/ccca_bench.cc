// The C&C alert's listing path: 100,000 CCCA log lines parsed into the log
// cache (items/s = lines per second; the goal is at least 500,000), and the
// cache written as the fixed-width listing (bytes/s). Traces are filtered
// out by the level map, as on a production server.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>

#include "ccca/ccca_export.h"
#include "ccca/ccca_log_cache.h"
#include "common/lifecycle.h"
#include "platform/level_map.h"
#include "support/console_support.h"
#include "support/test_root.h"

namespace {

constexpr int kLines = 100000;

struct Setup {
  Setup() {
    zel::platform::ResetLevelMapForTesting();
    zel::platform::WriteLevelMap(zel::platform::LevelFilterValue(5));
    zel::LibraryLoad();
    for (int i = 0; i < kLines; ++i) {
      answer += "log-" + std::to_string(i) + "\t" + std::to_string(1700000000 + i) +
                "\tendpoint-" + std::to_string(i % 500) + "\tcorp.example.org\t10.1." +
                std::to_string(i % 250) + "." + std::to_string(i % 200) +
                "\thttp://callback.example.net/path/" + std::to_string(i) +
                "\tlist\t1\t2\t0\tsvchost.exe\t1\t2\t" + std::to_string(i % 7) + "\n";
    }
  }
  ~Setup() { zel::LibraryUnload(); }
  zel::test::TestRoot root;
  zel::test::TestInstallation install{root};
  std::string answer;
};

Setup& Shared() {
  static Setup setup;
  return setup;
}

void BM_ParseCccaLines(benchmark::State& state) {
  Setup& s = Shared();
  for (auto _ : state) {
    CCCAOutAlertLogCache cache;
    int32_t count = 0;
    ParseAndWriteCCCALogResult(cache, s.answer.c_str(), &count, 0);
    if (count != kLines) state.SkipWithError("lines lost");
    benchmark::DoNotOptimize(cache.data());
  }
  state.SetItemsProcessed(state.iterations() * kLines);
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(s.answer.size()));
}
BENCHMARK(BM_ParseCccaLines)->Unit(benchmark::kMillisecond);

void BM_WriteCccaListing(benchmark::State& state) {
  Setup& s = Shared();
  CCCAOutAlertLogCache cache;
  int32_t count = 0;
  ParseAndWriteCCCALogResult(cache, s.answer.c_str(), &count, 0);
  const std::string file = s.install.home() + "listing.tmp";
  for (auto _ : state) {
    if (!WriteCCCAExportFile(cache, file.c_str(), 0xFF)) state.SkipWithError("not written");
  }
  state.SetItemsProcessed(state.iterations() * kLines);
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(kLines) * 719);
}
BENCHMARK(BM_WriteCccaListing)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
