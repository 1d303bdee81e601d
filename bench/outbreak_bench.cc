// One outbreak check (zelNO_doProcess) end to end, in one run:
//  - the virus window holds 1,000 or 100,000 detections in a real
//    zel-dbsvc; every channel is on (mail with the full list to aiosmtpd,
//    pager to a modem simulator, event log to the syslog socket, trap to
//    snmptrapd); wall time, time per detection, and the peak heap and
//    resident-set growth as multiples of the list file's size;
//  - the script baseline on the same store and mail server: the sqlite3
//    program counts the window and writes the same fixed-width list, and
//    curl sends it as a mail (smtp:// upload).
// Every figure is wall time: most of the work runs in other processes.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <ctime>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "common/lifecycle.h"
#include "platform/profile.h"
#include "platform/registry.h"
#include "platform/root.h"
#include "support/dbsvc_launcher.h"
#include "support/heap_peak.h"
#include "support/modem_sim.h"
#include "support/peers.h"
#include "support/process_figures.h"
#include "support/test_root.h"
#include "zelnotify.h"

namespace {

using zel::test::DbServiceLauncher;

constexpr char kAlertKey[] = "SOFTWARE\\Quillon\\Corvane\\service\\Outbreak_Alert";
constexpr int64_t kDetections = 100000;
// Every list column: computer, name, location, action, date, scan type.
constexpr uint32_t kFullList = 1 | 2 | 4 | 8 | 16 | 32;
constexpr int kEveryChannel = ZEL_CHANNEL_MAIL | ZEL_CHANNEL_PAGER | ZEL_CHANNEL_EVENTLOG |
                              ZEL_CHANNEL_SNMP;

// The check asks the service for its window up to the present, so the
// detections are seeded up to a moment before the run starts.
int64_t g_seededUpTo = 0;

struct Peers {
  zel::test::TestRoot root;
  zel::test::ScopedEnv lcAll{"LC_ALL", "C.UTF-8"};
  std::string home = zel::test::InstallLocalPath(root.path());
  zel::test::SmtpPeer smtp{root.path() + "/smtp"};
  zel::test::TrapReceiver traps{root.path() + "/trapd"};
  zel::test::DatagramSink syslog{root.Path("/dev/log")};
  zel::test::ModemSim modem{0};
  std::unique_ptr<DbServiceLauncher> db;
};
Peers* g_peers = nullptr;

void SetString(const char* name, const std::string& value) {
  zel::platform::RegSetValueA(kAlertKey, name, zel::platform::kRegSz, value.c_str(),
                              static_cast<uint32_t>(value.size() + 1));
}
void SetDword(const char* name, uint32_t value) {
  zel::platform::RegSetValueA(kAlertKey, name, zel::platform::kRegDword, &value, sizeof value);
}

void Configure(Peers& p) {
  std::filesystem::create_directories(p.home + "Private");
  p.root.WriteFile("/etc/zel/transport.conf",
                   "snmp_port = " + std::to_string(p.traps.port()) + "\n");
  SetString("SMTP_Server", "127.0.0.1");
  SetDword("SMTP_Port", static_cast<uint32_t>(p.smtp.port()));
  SetString("SMTP_Send_To", "admin@example.org");
  SetString("SMTP_Send_From", "server@example.org");
  SetString("SMTP_Subject", "Outbreak: %cv detections on %cc computers");
  SetString("SMTP_Message", "Found %cv on %cc");
  SetDword("Virus_Information", kFullList);
  SetString("Pager_Number", "+15550100");
  SetDword("Pager_Port", 1);
  SetString("Outbreak_Alert_Pager_Message", "Virus outbreak");
  SetString("NTEvent_Message", "Event %cv/%cc");
  SetString("SNMP_Server", "127.0.0.1");
  SetString("SNMP_Community", "public");
  SetString("SNMP_Message", "Trap %cv/%cc");
  zel::platform::WritePrivateProfileStringA("INI_OUTBREAK_ALERT_SECTION",
                                            "Outbreak_Alert_SMTP_ShowScanType", "1",
                                            (p.home + "zelscan.ini").c_str());
}

// The last-alert time that leaves `n` detections in the virus window.
int64_t LastAlertFor(int64_t n) { return DbServiceLauncher::NthLogTime("virus_log", kDetections - n); }

int64_t WindowCount(int64_t start) {
  return DbServiceLauncher::SqlCount("SELECT COUNT(*) FROM virus_log WHERE log_time >= ?1",
                                     {start});
}

// One check; true when the virus alert was delivered. The spyware limit is
// out of reach, so the spyware check only counts.
bool Check(int64_t lastAlert) {
  int64_t virus = lastAlert, spyware = time(nullptr);
  zelNO_doProcess(kEveryChannel, 24, 0, 60, INT_MAX, &virus, &spyware, 0);
  return virus > lastAlert;
}

// What a syslog daemon does: takes the entries, so that the socket's queue
// never fills and the event-log channel never waits for room.
void DrainSyslog() {
  std::string entry;
  while (g_peers->syslog.Receive(&entry, std::chrono::milliseconds(0))) {
  }
}

// Where the mail server keeps what it took (SmtpPeer's spool).
std::string Spool() { return g_peers->root.path() + "/smtp/spool"; }

// The bytes of the mails the server has taken so far.
double MailBytes() {
  double bytes = 0;
  for (auto& e : std::filesystem::directory_iterator(Spool()))
    if (e.path().extension() == ".eml") bytes += static_cast<double>(e.file_size());
  return bytes;
}

void RemoveMails() {
  for (auto& e : std::filesystem::directory_iterator(Spool()))
    if (e.path().extension() == ".eml" || e.path().extension() == ".env")
      std::filesystem::remove(e.path());
}

// The size of the list file of a check: one check in debug mode keeps it
// (and the mail's list) as ".log" copies in the temp folder; the larger is
// the list file (the mail's list holds the same columns or fewer).
int64_t ListFileBytes(int64_t lastAlert) {
  SetDword("debug", 1);
  Check(lastAlert);
  SetDword("debug", 0);
  int64_t largest = 0;
  for (auto& e : std::filesystem::directory_iterator(g_peers->home + "temp")) {
    if (e.path().extension() == ".log")
      largest = std::max<int64_t>(largest, static_cast<int64_t>(e.file_size()));
    std::filesystem::remove(e.path());
  }
  RemoveMails();
  DrainSyslog();
  return largest;
}

void BM_OutbreakCheck(benchmark::State& state) {
  const int64_t lastAlert = LastAlertFor(state.range(0));
  const int64_t detections = WindowCount(lastAlert);
  const double listBytes = static_cast<double>(ListFileBytes(lastAlert));
  double heapPeak = 0, rssPeak = 0, mailBytes = 0;
  for (auto _ : state) {
    zel::bench::ResetHeapPeak();
    size_t heapBefore = zel::bench::HeapInUse();
    zel::test::ResetPeakResident();
    int64_t rssBefore = zel::test::ResidentBytes();
    if (!Check(lastAlert)) {
      state.SkipWithError("the alert was not delivered");
      break;
    }
    heapPeak = std::max(heapPeak, static_cast<double>(zel::bench::HeapPeak() - heapBefore));
    rssPeak = std::max(rssPeak, static_cast<double>(zel::test::PeakResidentBytes() - rssBefore));
    state.PauseTiming();
    mailBytes = MailBytes();
    RemoveMails();
    DrainSyslog();
    state.ResumeTiming();
  }
  state.counters["detections"] = static_cast<double>(detections);
  state.counters["list_MB"] = listBytes / 1e6;
  state.counters["mail_MB"] = mailBytes / 1e6;
  state.counters["heap_peak_x_list"] = listBytes > 0 ? heapPeak / listBytes : 0;
  state.counters["rss_peak_x_list"] = listBytes > 0 ? rssPeak / listBytes : 0;
  state.counters["us_per_detection"] = benchmark::Counter(
      static_cast<double>(detections) * state.iterations(),
      benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// sqlite3 counts the window and writes the same mail as the library's: the
// message, then one fixed-width line per detection with the same columns
// (computer, name, date, action text, scan type text, then the path),
// padded and cut by printf and the texts chosen by CASE; curl sends it to
// the same server. The script leaves out what the library does besides
// (record files, counts of rows and computers, the other channels).
std::string ScriptFor(int64_t lastAlert) {
  std::string db = zel::platform::RootedPath("/var/lib/zel/detections.db");
  std::string list = g_peers->root.path() + "/script-list.txt";
  std::string where = " FROM virus_log WHERE log_time >= " + std::to_string(lastAlert) +
                      " AND log_time < " + std::to_string(g_seededUpTo + 1);
  const std::string select =
      "SELECT printf('%-120.120s %-64.64s %-19.19s %-40.40s %-33.33s %s%s%s',"
      " CASE WHEN domain = '' THEN computer ELSE domain || ' ' || computer END,"
      " virus_name,"
      " strftime('%Y-%m-%d %H:%M:%S', log_time, 'unixepoch', 'localtime'),"
      " CASE WHEN (result_flags & 1) <> 0 THEN CASE action1 WHEN 1 THEN 'Passed'"
      "   WHEN 2 THEN 'Deleted' WHEN 3 THEN 'Renamed' WHEN 4 THEN 'Quarantined'"
      "   ELSE 'Unknown result' END"
      "  WHEN (result_flags & 2) <> 0 THEN CASE action2 WHEN 1 THEN"
      "   'First action failed, file passed' WHEN 2 THEN 'First action failed, file deleted'"
      "   WHEN 3 THEN 'First action failed, file renamed' WHEN 4 THEN"
      "   'First action failed, file quarantined' ELSE 'Unknown result' END"
      "  ELSE 'Unable to clean file' END,"
      " CASE scan_type WHEN 0 THEN 'Manual Scan' WHEN 1 THEN 'Real-time Scan'"
      "  WHEN 2 THEN 'Scheduled Scan' WHEN 3 THEN 'Scan Now' WHEN 4 THEN 'Startup Scan'"
      "  ELSE '' END,"
      " folder, file_name, CASE WHEN detail = '' THEN '' ELSE '(' || detail || ')' END)";
  return
      "set -e\n"
      "n=$(sqlite3 -readonly '" + db + "' 'SELECT COUNT(*)" + where + ";')\n"
      "{ printf 'From: server@example.org\\r\\nTo: admin@example.org\\r\\n"
      "Subject: Outbreak: %s detections\\r\\n\\r\\nFound %s\\r\\n\\r\\n' \"$n\" \"$n\"\n"
      "  sqlite3 -readonly '" + db + "' \"" + select + where + " ORDER BY log_time, id;\"\n"
      "} >'" + list + "'\n"
      "curl -sS --url smtp://127.0.0.1:" + std::to_string(g_peers->smtp.port()) +
      " --crlf --mail-from server@example.org --mail-rcpt admin@example.org --upload-file '" + list +
      "'\n";
}

// Runs the script; its error output when it failed, "" when it worked.
std::string RunScript(const std::string& script) {
  const std::string log = g_peers->root.path() + "/script.log";
  if (zel::test::RunProgram({"/bin/sh", "-c", script}, log) == 0) return "";
  std::string error = zel::test::ReadWholeFile(log);
  return error.empty() ? "the script failed" : error;
}

void BM_ScriptBaseline(benchmark::State& state) {
  const int64_t lastAlert = LastAlertFor(state.range(0));
  const int64_t detections = WindowCount(lastAlert);
  const std::string script = ScriptFor(lastAlert);
  double mailBytes = 0;
  for (auto _ : state) {
    if (std::string error = RunScript(script); !error.empty()) {
      state.SkipWithError(error.c_str());
      break;
    }
    state.PauseTiming();
    mailBytes = MailBytes();
    RemoveMails();
    state.ResumeTiming();
  }
  state.counters["detections"] = static_cast<double>(detections);
  state.counters["mail_MB"] = mailBytes / 1e6;
  state.counters["us_per_detection"] = benchmark::Counter(
      static_cast<double>(detections) * state.iterations(),
      benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

// Ours and the script in pairs, one right after the other, so that both
// of a pair see the same load; the wall time of this VM swings by 20 % and
// more between runs. The benchmark's time is ours; the counters give the
// medians of both, the median of the pairs' ratios, and how many of the
// pairs ours won.
void BM_CheckThenScript(benchmark::State& state) {
  const int64_t lastAlert = LastAlertFor(state.range(0));
  const std::string script = ScriptFor(lastAlert);
  using Clock = std::chrono::steady_clock;
  auto ms = [](Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); };
  std::vector<double> ours, theirs, ratios;
  for (auto _ : state) {
    Clock::time_point start = Clock::now();
    if (!Check(lastAlert)) {
      state.SkipWithError("the alert was not delivered");
      break;
    }
    const double ourMs = ms(Clock::now() - start);
    RemoveMails();
    DrainSyslog();
    start = Clock::now();
    if (std::string error = RunScript(script); !error.empty()) {
      state.SkipWithError(error.c_str());
      break;
    }
    const double scriptMs = ms(Clock::now() - start);
    RemoveMails();
    state.SetIterationTime(ourMs / 1000);
    ours.push_back(ourMs);
    theirs.push_back(scriptMs);
    ratios.push_back(ourMs / scriptMs);
  }
  state.counters["ours_median_ms"] = Median(ours);
  state.counters["script_median_ms"] = Median(theirs);
  state.counters["ratio_median"] = Median(ratios);
  state.counters["ours_won"] = static_cast<double>(
      std::count_if(ratios.begin(), ratios.end(), [](double r) { return r < 1; }));
}

// Interleaved so that ours and the script's see the same load.
BENCHMARK(BM_OutbreakCheck)->Arg(1000)->Unit(benchmark::kMillisecond)->Iterations(20)
    ->UseRealTime();
BENCHMARK(BM_ScriptBaseline)->Arg(1000)->Unit(benchmark::kMillisecond)->Iterations(20)
    ->UseRealTime();
BENCHMARK(BM_OutbreakCheck)->Arg(kDetections)->Unit(benchmark::kMillisecond)->Iterations(5)
    ->UseRealTime();
BENCHMARK(BM_ScriptBaseline)->Arg(kDetections)->Unit(benchmark::kMillisecond)->Iterations(5)
    ->UseRealTime();
BENCHMARK(BM_CheckThenScript)->Arg(kDetections)->Unit(benchmark::kMillisecond)->Iterations(9)
    ->UseManualTime();

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  setenv("TZ", "UTC", 1);
  tzset();
  Peers peers;
  g_peers = &peers;
  Configure(peers);
  // 100,000 detections over the 20 hours before now: all in the 24-hour
  // window; a later last alert narrows it.
  g_seededUpTo = time(nullptr) - 1;
  DbServiceLauncher::Seed(DbServiceLauncher::SeedOptions{.kind = "virus",
                                                         .count = kDetections,
                                                         .start = g_seededUpTo - 20 * 3600,
                                                         .span = 20 * 3600});
  peers.db = std::make_unique<DbServiceLauncher>();  // its start adds the index
  // The seeded store goes to disk now, not in the kernel's writeback
  // during the checks.
  sync();
  zel::LibraryLoad();
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  zel::LibraryUnload();
  return 0;
}
