// The database service through the library, in one run:
//  - a virus count over a window of 1,000,000 detections (dbCountVirus: the
//    whole request through zel-dbsvc, answered from the covering log-time
//    index) against the same SELECT COUNT(*) run by the sqlite3 program on
//    the same store (process start, open, query); the same two over a
//    window of one detection show the fixed cost of a request;
//  - an export of 100,000 virus records into the caller's buffer
//    (dbExportVirus): throughput, and the client's peak heap (and peak
//    resident set) growth as a multiple of the answer's size.
// Every figure is wall time: the work runs in other processes.
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>

#include <benchmark/benchmark.h>

#include "dbclient/db_queries.h"
#include "platform/root.h"
#include "support/dbsvc_launcher.h"
#include "support/heap_peak.h"
#include "support/peers.h"
#include "support/process_figures.h"
#include "support/test_root.h"

namespace {

using zel::test::DbServiceLauncher;

constexpr int64_t kStart = 1700000000;
constexpr int64_t kSpan = 86400;
constexpr int64_t kRows = 1000000;
constexpr int64_t kExportRows = 100000;

int64_t g_exportStart = 0;
int64_t g_oneRowStart = 0;

// The window of the count benchmarks: all rows, or one.
int64_t WindowStart(const benchmark::State& state) {
  return state.range(0) == 1 ? g_oneRowStart : kStart;
}
int64_t WindowEnd(const benchmark::State& state) {
  return state.range(0) == 1 ? g_oneRowStart + 1 : kStart + kSpan;
}

std::string CountSql(int64_t start, int64_t end) {
  return "SELECT COUNT(*) FROM virus_log WHERE log_time >= " + std::to_string(start) +
         " AND log_time < " + std::to_string(end) + ";";
}

void BM_CountThroughService(benchmark::State& state) {
  zel::test::DateTimeTexts t = zel::test::LocalDateTimeTexts(WindowStart(state));
  uint32_t count = 0;
  for (auto _ : state) {
    if (!dbCountVirus(t.date, t.time, &count, WindowEnd(state)))
      state.SkipWithError("query failed");
  }
  state.counters["rows"] = count;
}

void BM_CountWithSqlite3Program(benchmark::State& state) {
  std::string sql = CountSql(WindowStart(state), WindowEnd(state));
  std::string db = zel::platform::RootedPath("/var/lib/zel/detections.db");
  for (auto _ : state) {
    if (zel::test::RunProgram({"sqlite3", "-readonly", db, sql}) != 0)
      state.SkipWithError("sqlite3 failed");
  }
}

// Interleaved so that both see the same load; each over 1,000,000 rows
// and over one.
BENCHMARK(BM_CountThroughService)->Arg(kRows)->Arg(1)->Unit(benchmark::kMillisecond)
    ->MinTime(2.0)->UseRealTime();
BENCHMARK(BM_CountWithSqlite3Program)->Arg(kRows)->Arg(1)->Unit(benchmark::kMillisecond)
    ->MinTime(2.0)->UseRealTime();

void BM_ExportVirus(benchmark::State& state) {
  zel::test::DateTimeTexts t = zel::test::LocalDateTimeTexts(g_exportStart);
  size_t bytes = 0;
  double heapRatio = 0, rssRatio = 0;
  for (auto _ : state) {
    std::string answer;
    zel::bench::ResetHeapPeak();
    size_t heapBefore = zel::bench::HeapInUse();
    zel::test::ResetPeakResident();
    int64_t rssBefore = zel::test::ResidentBytes();
    if (!dbExportVirus(&answer, t.date, t.time)) state.SkipWithError("export failed");
    double heapPeak = static_cast<double>(zel::bench::HeapPeak() - heapBefore);
    double rssPeak = static_cast<double>(zel::test::PeakResidentBytes() - rssBefore);
    bytes = answer.size();
    if (bytes > 0) {
      heapRatio = std::max(heapRatio, heapPeak / bytes);
      rssRatio = std::max(rssRatio, rssPeak / bytes);
    }
    benchmark::DoNotOptimize(answer.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
  state.counters["records"] = static_cast<double>(kExportRows);
  state.counters["answer_MB"] = bytes / 1e6;
  state.counters["heap_peak_x_answer"] = heapRatio;
  state.counters["rss_peak_x_answer"] = rssRatio;
}

// The same records, in the same order, written by the sqlite3 program (as
// UTF-8 text, to /dev/null).
void BM_ExportWithSqlite3Program(benchmark::State& state) {
  std::string sql =
      "SELECT computer, domain, scan_type, agent_guid, log_time, virus_name, file_name, detail,"
      " folder, infection_source, action1, action2, result_flags, log_guid FROM virus_log"
      " WHERE log_time >= " + std::to_string(g_exportStart) + " ORDER BY log_time, id;";
  std::string db = zel::platform::RootedPath("/var/lib/zel/detections.db");
  for (auto _ : state) {
    if (zel::test::RunProgram({"sqlite3", "-readonly", db, sql}) != 0)
      state.SkipWithError("sqlite3 failed");
  }
  state.counters["records"] = static_cast<double>(kExportRows);
}

BENCHMARK(BM_ExportVirus)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();
BENCHMARK(BM_ExportWithSqlite3Program)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  setenv("TZ", "UTC", 1);
  tzset();
  zel::test::TestRoot root;
  zel::test::InstallLocalPath(root.path());
  DbServiceLauncher::Seed(
      DbServiceLauncher::SeedOptions{.kind = "virus", .count = kRows, .start = kStart, .span = kSpan});
  // The export answers from that second on: about kExportRows records.
  g_exportStart = DbServiceLauncher::NthLogTime("virus_log", kRows - kExportRows);
  g_oneRowStart = DbServiceLauncher::NthLogTime("virus_log", kRows / 2);
  // How SQLite runs the count: it must read the covering index only.
  std::string plan = zel::platform::RootedPath("/count-plan.txt");
  zel::test::RunProgram({"sqlite3", "-readonly", zel::platform::RootedPath("/var/lib/zel/detections.db"),
                         "EXPLAIN QUERY PLAN " + CountSql(kStart, kStart + kSpan)},
                        plan);
  std::printf("count plan: %s", zel::test::ReadWholeFile(plan).c_str());
  DbServiceLauncher service;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
