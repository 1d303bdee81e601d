// What a trace costs its caller: a trace that the shared level map filters
// out (one shared-memory read, no formatting; goal: 20 ns or less median)
// beside a trace that passes and goes to a running zel-logsvc (one
// connection and one message per trace), and a trace with no log service
// at all. Run with --benchmark_repetitions=10 for the median.
#include <benchmark/benchmark.h>

#include "common/trace.h"
#include "platform/level_map.h"
#include "support/logsvc_launcher.h"
#include "support/test_root.h"

namespace {

using namespace zel::platform;

// Filter on, threshold rank 4 (the map value 65540): level 8 is dropped.
// The machine root and the map are made once for every thread count: a
// thread that made its own would pull the map from under the others.
struct FilteredSetup {
  FilteredSetup() {
    ResetLevelMapForTesting();
    WriteLevelMap(LevelFilterValue(4));
    LevelMapValue();  // map it before timing
  }
  zel::test::TestRoot root;
};

void BM_TraceFilteredOut(benchmark::State& state) {
  static FilteredSetup setup;
  int i = 0;
  for (auto _ : state)
    benchmark::DoNotOptimize(TraceA(8, "src/outbreak/do_process.cc", 120,
                                    "%s - count %d of %s", "zelNO_doProcess", ++i, "virus"));
}
BENCHMARK(BM_TraceFilteredOut)->ThreadRange(1, 2);

void BM_TraceWFilteredOut(benchmark::State& state) {
  zel::test::TestRoot root;
  ResetLevelMapForTesting();
  WriteLevelMap(LevelFilterValue(4));
  LevelMapValue();
  int i = 0;
  for (auto _ : state)
    benchmark::DoNotOptimize(
        TraceW('D', u"src/ccca/ccca_alert.cc", 77, u"%s - %d", u"CCCAWorker", ++i));
  ResetLevelMapForTesting();
}
BENCHMARK(BM_TraceWFilteredOut);

// A passing trace, delivered to a running log service.
void BM_TraceToLogService(benchmark::State& state) {
  zel::test::TestRoot root;
  ResetLevelMapForTesting();
  TraceInit("zeldebug.ini", "qxdbg20.dll", "ZelNotify", true);
  zel::test::LogServiceLauncher service;
  int i = 0;
  int64_t sent = 0;
  for (auto _ : state)
    sent += TraceA(69, "src/outbreak/do_process.cc", 120, "%s - count %d of %s",
                   "zelNO_doProcess", ++i, "virus");
  state.counters["delivered"] = static_cast<double>(sent) / static_cast<double>(state.iterations());
  ResetLevelMapForTesting();
}
BENCHMARK(BM_TraceToLogService)->UseRealTime();

// A passing trace with no log service: the connect fails at once.
void BM_TraceWithoutLogService(benchmark::State& state) {
  zel::test::TestRoot root;
  ResetLevelMapForTesting();
  for (auto _ : state) benchmark::DoNotOptimize(TraceA(69, "f.cc", 1, "lost %d", 1));
  ResetLevelMapForTesting();
}
BENCHMARK(BM_TraceWithoutLogService);

}  // namespace

BENCHMARK_MAIN();
