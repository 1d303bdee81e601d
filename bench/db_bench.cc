// The database service through the library, in one run:
//  - a virus count over a window of 1,000,000 detections (dbCountVirus: the
//    whole request through zel-dbsvc, answered from the covering log-time
//    index) against the same SELECT COUNT(*) run by the sqlite3 program on
//    the same store (process start, open, query); the same two over a
//    window of one detection show the fixed cost of a request;
//  - an export of 100,000 virus records into the caller's buffer
//    (dbExportVirus): throughput, and the client's peak heap (and peak
//    resident set) growth as a multiple of the answer's size; against the
//    sqlite3 program writing the same records.
// Times are wall time: the work runs in other processes. The CPU time the
// service (or the sqlite3 program) spends on one export is counted too
// (service_cpu_ms, program_cpu_ms), a figure that other load on the
// machine does not inflate, and how often the client slept waiting for
// the next part of the answer (client_waits: voluntary context switches).
#include <sys/resource.h>
#include <unistd.h>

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
pid_t g_servicePid = -1;

// User plus system CPU time of process `pid` so far, in ms (0 when unknown).
double ProcessCpuMs(pid_t pid) {
  std::string stat = zel::test::ReadWholeFile("/proc/" + std::to_string(pid) + "/stat");
  size_t at = stat.rfind(')');  // the name may hold spaces
  if (at == std::string::npos) return 0;
  // Fields after the name: state is field 3; utime and stime are 14, 15.
  unsigned long long utime = 0, stime = 0;
  if (std::sscanf(stat.c_str() + at + 1, " %*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %llu %llu",
                  &utime, &stime) != 2)
    return 0;
  return static_cast<double>(utime + stime) * 1000.0 / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// Voluntary context switches of this process so far.
double Waits() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return static_cast<double>(u.ru_nvcsw);
}

// CPU time of the finished children waited for so far, in ms.
double ChildrenCpuMs() {
  rusage u{};
  getrusage(RUSAGE_CHILDREN, &u);
  auto ms = [](const timeval& t) { return t.tv_sec * 1000.0 + t.tv_usec / 1000.0; };
  return ms(u.ru_utime) + ms(u.ru_stime);
}

const char kExportColumns[] =
    "computer, domain, scan_type, agent_guid, log_time, virus_name, file_name, detail,"
    " folder, infection_source, action1, action2, result_flags, log_guid";
std::string ExportSql(int64_t start) {
  return std::string("SELECT ") + kExportColumns + " FROM virus_log WHERE log_time >= " +
         std::to_string(start) + " ORDER BY log_time, id;";
}

// Prints how SQLite runs `sql` on the store.
void PrintPlan(const char* what, const std::string& sql) {
  std::string plan = zel::platform::RootedPath("/plan.txt");
  zel::test::RunProgram({"sqlite3", "-readonly",
                         zel::platform::RootedPath("/var/lib/zel/detections.db"),
                         "EXPLAIN QUERY PLAN " + sql},
                        plan);
  std::printf("%s plan: %s", what, zel::test::ReadWholeFile(plan).c_str());
}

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
  double cpuBefore = ProcessCpuMs(g_servicePid);
  double waitsBefore = Waits();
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
  state.counters["client_waits"] =
      (Waits() - waitsBefore) / static_cast<double>(state.iterations());
  state.counters["service_cpu_ms"] =
      (ProcessCpuMs(g_servicePid) - cpuBefore) / static_cast<double>(state.iterations());
}

// The same records, in the same order, written by the sqlite3 program (as
// UTF-8 text, to /dev/null).
void BM_ExportWithSqlite3Program(benchmark::State& state) {
  std::string sql = ExportSql(g_exportStart);
  std::string db = zel::platform::RootedPath("/var/lib/zel/detections.db");
  double cpuBefore = ChildrenCpuMs();
  for (auto _ : state) {
    if (zel::test::RunProgram({"sqlite3", "-readonly", db, sql}) != 0)
      state.SkipWithError("sqlite3 failed");
  }
  state.counters["records"] = static_cast<double>(kExportRows);
  state.counters["program_cpu_ms"] =
      (ChildrenCpuMs() - cpuBefore) / static_cast<double>(state.iterations());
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
  DbServiceLauncher service;  // its start adds what the schema lacks
  g_servicePid = service.process().pid();
  // The seeded store goes to disk now, not in the kernel's writeback
  // during the measurements.
  sync();
  // How SQLite runs them: the count must read a covering index only, the
  // export must not sort.
  PrintPlan("count", CountSql(kStart, kStart + kSpan));
  PrintPlan("export", ExportSql(g_exportStart));
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
