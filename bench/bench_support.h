// What the comparing benchmarks share: a console reporter that keeps every
// run's items per second, and the closing line that sets our rate against
// a baseline measured in the same run (the machine may be loaded by others,
// so only the ratio of two rates taken together means much). Not
// thread-safe: Google Benchmark reports from the main thread.
#pragma once

#include <benchmark/benchmark.h>

#include <map>
#include <string>
#include <vector>

namespace zel::bench {

class RateReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override;
  // items_per_second of the benchmark function `name` ("BM_SendEMail",
  // without the arguments Google Benchmark adds to the run's name); 0 when
  // it did not run or set no item count.
  double Rate(const std::string& name) const;

 private:
  std::map<std::string, double> rates_;
};

// One side of a comparison: the benchmark function and its label.
struct RateSide {
  const char* benchmark;  // "BM_SendEMail"
  const char* label;      // "SendEMail"
};

// Prints "<ours>: R <unit>/s, <baseline>: R <unit>/s, ratio Nx<note>" with
// `digits` decimals for the rates (above 1: ours is faster). Prints nothing
// and returns false when either side has no rate.
bool PrintRatio(const RateReporter& reporter, RateSide ours, RateSide baseline, const char* unit,
                int digits, const char* note = "");

// Runs the benchmarks the command line selects (after
// benchmark::Initialize) with a RateReporter, then prints their ratio line.
// False when the line could not be printed.
bool RunAndCompare(RateSide ours, RateSide baseline, const char* unit, int digits,
                   const char* note = "");

}  // namespace zel::bench
