/*
 * Keeps each run's items_per_second counter by benchmark function name while still printing the
 * normal console table. RunAndCompare runs the selected benchmarks through a RateReporter, then
 * PrintRatio looks up two of those rates and prints one comparison line.
 */
#include "bench_support.h"

#include <cstdio>

namespace zel::bench {

void RateReporter::ReportRuns(const std::vector<Run>& runs) {
  for (const Run& r : runs) {
    auto it = r.counters.find("items_per_second");
    // Runs of the same function with other arguments or thread counts share the key, so the last
    // one reported wins.
    if (it != r.counters.end()) rates_[r.run_name.function_name] = it->second;
  }
  ConsoleReporter::ReportRuns(runs);
}

double RateReporter::Rate(const std::string& name) const {
  auto it = rates_.find(name);
  return it == rates_.end() ? 0 : it->second;
}

bool PrintRatio(const RateReporter& reporter, RateSide ours, RateSide baseline, const char* unit,
                int digits, const char* note) {
  double a = reporter.Rate(ours.benchmark), b = reporter.Rate(baseline.benchmark);
  // Both rates must be positive, which also keeps a / b from dividing by zero.
  if (a <= 0 || b <= 0) return false;
  printf("%s: %.*f %s/s, %s: %.*f %s/s, ratio %.2fx%s\n", ours.label, digits, a, unit,
         baseline.label, digits, b, unit, a / b, note);
  return true;
}

bool RunAndCompare(RateSide ours, RateSide baseline, const char* unit, int digits,
                   const char* note) {
  RateReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  return PrintRatio(reporter, ours, baseline, unit, digits, note);
}

}  // namespace zel::bench
