// The database service through the library, in one run:
//  - a virus count over a window of 1,000,000 detections (dbCountVirus: the
//    whole request through zel-dbsvc, answered from the log-time index)
//    against the same SELECT COUNT(*) run by the sqlite3 program on the
//    same store (process start, open, query);
//  - an export of 100,000 virus records into the caller's buffer
//    (dbExportVirus): throughput, and the client's peak memory growth as a
//    multiple of the answer's size ("peak_x_answer").
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>

#include <benchmark/benchmark.h>

#include "dbclient/db_queries.h"
#include "platform/root.h"
#include "support/dbsvc_launcher.h"
#include "support/peers.h"
#include "support/test_root.h"

namespace {

using zel::test::DbServiceLauncher;

constexpr int64_t kStart = 1700000000;
constexpr int64_t kSpan = 86400;
constexpr int64_t kRows = 1000000;
constexpr int64_t kExportRows = 100000;

int64_t g_exportStart = 0;

struct Texts {
  char date[9];
  char time[7];
};

Texts TextsOf(int64_t t) {
  time_t tt = static_cast<time_t>(t);
  struct tm lt;
  localtime_r(&tt, &lt);
  Texts out;
  snprintf(out.date, sizeof out.date, "%.4d%.2d%.2d", lt.tm_year + 1900, lt.tm_mon + 1, lt.tm_mday);
  snprintf(out.time, sizeof out.time, "%.2d%.2d%.2d", lt.tm_hour, lt.tm_min, lt.tm_sec);
  return out;
}

// Resident-set figures of this process in bytes ("VmRSS", "VmHWM").
int64_t StatusBytes(const char* key) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind(key, 0) == 0) return std::stoll(line.substr(line.find(':') + 1)) * 1024;
  return 0;
}

// Starts the peak-RSS figure afresh at the current RSS.
void ResetPeak() {
  std::ofstream clear("/proc/self/clear_refs");
  clear << "5";
}

void BM_CountThroughService(benchmark::State& state) {
  Texts t = TextsOf(kStart);
  uint32_t count = 0;
  for (auto _ : state) {
    if (!dbCountVirus(t.date, t.time, &count, kStart + kSpan)) state.SkipWithError("query failed");
  }
  state.counters["rows"] = count;
}
BENCHMARK(BM_CountThroughService)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_CountWithSqlite3Program(benchmark::State& state) {
  std::string sql = "SELECT COUNT(*) FROM virus_log WHERE log_time >= " + std::to_string(kStart) +
                    " AND log_time < " + std::to_string(kStart + kSpan) + ";";
  std::string db = zel::platform::RootedPath("/var/lib/zel/detections.db");
  for (auto _ : state) {
    if (zel::test::RunProgram({"sqlite3", "-readonly", db, sql}) != 0)
      state.SkipWithError("sqlite3 failed");
  }
}
BENCHMARK(BM_CountWithSqlite3Program)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_ExportVirus(benchmark::State& state) {
  Texts t = TextsOf(g_exportStart);
  size_t bytes = 0;
  double peakRatio = 0;
  for (auto _ : state) {
    std::string answer;
    ResetPeak();
    int64_t before = StatusBytes("VmRSS:");
    if (!dbExportVirus(&answer, t.date, t.time)) state.SkipWithError("export failed");
    int64_t peak = StatusBytes("VmHWM:") - before;
    bytes = answer.size();
    if (bytes > 0) peakRatio = std::max(peakRatio, static_cast<double>(peak) / bytes);
    benchmark::DoNotOptimize(answer.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
  state.counters["answer_MB"] = bytes / 1e6;
  state.counters["peak_x_answer"] = peakRatio;
}
BENCHMARK(BM_ExportVirus)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  setenv("TZ", "UTC", 1);
  tzset();
  zel::test::TestRoot root;
  zel::test::InstallLocalPath(root.path());
  DbServiceLauncher::Seed({"--kind", "virus", "--count", std::to_string(kRows), "--start",
                           std::to_string(kStart), "--span", std::to_string(kSpan)});
  g_exportStart = DbServiceLauncher::SqlCount(
      "SELECT log_time FROM virus_log ORDER BY log_time LIMIT 1 OFFSET ?1", {kRows - kExportRows});
  // The export answers from that second on: about kExportRows records.
  DbServiceLauncher service;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
