// The cost of reading the shared trace level map: what every trace call pays
// before it decides to drop a filtered-out line.
#include <benchmark/benchmark.h>

#include "platform/level_map.h"
#include "support/test_root.h"

namespace {

using namespace zel::platform;

void BM_LevelMapValueMapped(benchmark::State& state) {
  zel::test::TestRoot root;
  ResetLevelMapForTesting();
  WriteLevelMap(LevelFilterValue(4));
  for (auto _ : state) benchmark::DoNotOptimize(LevelMapValue());
  ResetLevelMapForTesting();
}
BENCHMARK(BM_LevelMapValueMapped)->ThreadRange(1, 2);

// No map: readers see 0 and look for the file at most once a second.
void BM_LevelMapValueMissing(benchmark::State& state) {
  zel::test::TestRoot root;
  ResetLevelMapForTesting();
  for (auto _ : state) benchmark::DoNotOptimize(LevelMapValue());
  ResetLevelMapForTesting();
}
BENCHMARK(BM_LevelMapValueMissing);

}  // namespace

BENCHMARK_MAIN();
