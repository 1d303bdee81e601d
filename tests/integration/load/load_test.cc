// The library under load, against real peers: eight threads call the four
// direct exports (NodifyByEmail, NotifyByESMTP, NodifyByEventLog,
// NodifyBySNMP) while outbreak checks run one after another against
// zel-dbsvc with seeded detections and C&C alert runs start in between;
// zel-logsvc takes the trace, one connection per trace line. Every
// notification carries a unique tag ("ID=...") in its subject or text; the
// peers (aiosmtpd, snmptrapd, the syslog socket) must each see every tag
// exactly once. After a warm-up round, the process's open descriptors and
// heap bytes in use must be back where they were.
//
// The test prints its figures (notifications per second and channel,
// descriptors, resident set and heap before and after) and records them as
// test properties. ZEL_LOAD_CALLS sets the calls per thread (default 1000;
// 125 under ThreadSanitizer, which runs this program too).
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "ccca/ccca_workers.h"
#include "common/lifecycle.h"
#include "notify/transport.h"
#include "platform/registry.h"
#include "support/registry_values.h"
#include "support/dbsvc_launcher.h"
#include "support/logsvc_launcher.h"
#include "support/peers.h"
#include "support/process_figures.h"
#include "support/test_root.h"
#include "support/transport_check.h"
#include "zelnotify.h"

namespace zel::test {
namespace {

using Clock = std::chrono::steady_clock;

#if defined(__SANITIZE_THREAD__)
constexpr int kDefaultCallsPerThread = 125;
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
constexpr int kDefaultCallsPerThread = 125;
#else
constexpr int kDefaultCallsPerThread = 1000;
#endif
#else
constexpr int kDefaultCallsPerThread = 1000;
#endif

constexpr int kThreads = 8;
constexpr int kCccaRuns = 50;
constexpr int kVirusLimit = 5;
constexpr int kSeededViruses = 30;
// Heap bytes that may stay after the load beyond the level the warm-up
// left: room for caches that settle late (the trace's and the transport's
// settings, the resolver). Runs so far stayed within a kilobyte either way;
// a leak of 8 bytes per notification of the full load exceeds it.
constexpr int64_t kHeapTolerance = 64 * 1024;

constexpr char kAlertKey[] = "SOFTWARE\\Quillon\\Corvane\\service\\Outbreak_Alert";
constexpr char kMessageOid[] = "1.3.6.1.4.1.32473.1.1.1.0";
constexpr int32_t kEventId = 0x400502BC;

int CallsPerThread() {
  const char* v = std::getenv("ZEL_LOAD_CALLS");
  int n = v != nullptr ? std::atoi(v) : 0;
  return n > 0 ? n : kDefaultCallsPerThread;
}

// The tag in `text`: "ID=" and the letters, digits and dots after it, or ""
// when there is none.
std::string TagIn(const std::string& text) {
  size_t at = text.find("ID=");
  if (at == std::string::npos) return "";
  size_t end = at + 3;
  while (end < text.size() && (std::isalnum(static_cast<unsigned char>(text[end])) != 0 ||
                               text[end] == '.'))
    ++end;
  return text.substr(at, end - at);
}

// The direct channels, in the order the threads rotate through them.
enum Channel { kMail, kEsmtp, kEvent, kTrap, kChannels };
constexpr const char* kChannelNames[kChannels] = {"NodifyByEmail", "NotifyByESMTP",
                                                  "NodifyByEventLog", "NodifyBySNMP"};
constexpr char kChannelLetters[kChannels] = {'M', 'S', 'E', 'T'};

// The tag of direct call `index` of thread `thread` in round `round`. The
// event-log and trap texts get it through their template's expansion.
std::string DirectTag(const std::string& round, Channel channel, int thread, int index) {
  return "ID=" + round + kChannelLetters[channel] + std::to_string(thread) + "." +
         std::to_string(index);
}

// What one round sent, by peer: the tags that must arrive exactly once.
struct Expected {
  std::vector<std::string> mail, trap, event;
};

// How many mails and traps the peers hold from the rounds checked so far.
struct Arrived {
  size_t mails = 0, traps = 0;
};

// Figures and failures of one round.
struct RoundFigures {
  int threads = 0;
  std::array<int, kChannels> calls{}, failures{};
  std::array<double, kChannels> busySeconds{};  // summed over the threads
  int checks = 0, undeliveredChecks = 0, cccaRuns = 0;
  double directSeconds = 0;
};

// Mismatch between the tags sent and the tags a peer saw.
struct TagReport {
  std::vector<std::string> missing, duplicated, unexpected;
  bool Clean() const { return missing.empty() && duplicated.empty() && unexpected.empty(); }
};

// Every export of the round reported its notification done, and every
// outbreak alert was delivered.
void ExpectAllDone(const RoundFigures& f) {
  for (int c = 0; c < kChannels; ++c)
    EXPECT_EQ(f.failures[c], 0) << kChannelNames[c] << " failed " << f.failures[c] << " of "
                                << f.calls[c] << " calls";
  EXPECT_EQ(f.undeliveredChecks, 0) << "of " << f.checks << " outbreak checks";
}

TagReport Compare(const std::vector<std::string>& sent, const std::vector<std::string>& seen) {
  std::map<std::string, int> counts;
  for (const std::string& t : seen) ++counts[t];
  std::set<std::string> want(sent.begin(), sent.end());
  TagReport r;
  for (const std::string& t : want)
    if (counts.find(t) == counts.end()) r.missing.push_back(t);
  for (const auto& [tag, n] : counts) {
    if (want.count(tag) == 0) r.unexpected.push_back(tag);
    else if (n > 1) r.duplicated.push_back(tag + " x" + std::to_string(n));
  }
  return r;
}

std::string Sample(const std::vector<std::string>& v) {
  std::string out;
  for (size_t i = 0; i < v.size() && i < 10; ++i) out += v[i] + " ";
  if (v.size() > 10) out += "... (" + std::to_string(v.size()) + ")";
  return out;
}

class LoadTest : public ::testing::Test {
 protected:
  LoadTest() : home_(InstallLocalPath(root_.path())) {
    now_ = static_cast<int64_t>(std::time(nullptr));
    triggerTime_ = now_ - 60;
    std::filesystem::create_directories(home_ + "Private");
    root_.WriteFile("/etc/zel/transport.conf",
                    "snmp_port = " + std::to_string(traps_.port()) +
                        "\n"
                        // The syslog reader thread keeps up, but a loaded
                        // machine may hold it off for a while.
                        "event_log_timeout_ms = 60000\n");
    root_.WriteFile(home_.substr(root_.path().size()) + "zelscan.ini", ZelscanIni());
    SetString("SMTP_Server", "127.0.0.1");
    SetDword("SMTP_Port", static_cast<uint32_t>(smtp_.port()));
    SetString("SMTP_Send_To", "admin@example.org");
    SetString("SMTP_Send_From", "server@example.org");
    SetString("SMTP_Message", "Found %cv on %cc");
    SetDword("Virus_Information", 1 | 2);
    SetString("SNMP_Server", "127.0.0.1");
    SetString("SNMP_Community", "public");
    auto at = [](int64_t t) { return std::to_string(t); };
    DbServiceLauncher::Seed({"--kind", "virus", "--count", at(kSeededViruses), "--computers",
                             "6", "--start", at(now_ - 3600), "--span", "3000", "--seed", "3"});
    DbServiceLauncher::Seed({"--kind", "ccca", "--count", "40", "--computers", "9", "--start",
                             at(now_ - 7200), "--span", "7000", "--seed", "4"});
    // The log whose arrival raises the C&C alerts.
    DbServiceLauncher::Seed({"--kind", "ccca", "--count", "1", "--start", at(triggerTime_),
                             "--span", "1", "--seed", "5"});
    dbsvc_ = std::make_unique<DbServiceLauncher>();
    logsvc_ = std::make_unique<LogServiceLauncher>();
    LibraryLoad();
    syslogReader_ = std::thread([this] { ReadSyslog(); });
  }
  ~LoadTest() override {
    stopSyslog_ = true;
    syslogReader_.join();
    LibraryUnload();
  }

  std::string ZelscanIni() const {
    std::string port = std::to_string(smtp_.port());
    return "[INI_NOTIFICATION_SECTION]\n"
           "Enable_ESMTP=0\n"
           "[INI_OUTBREAK_ALERT_CCCA_SECTION]\n"
           "Outbreak_Alert_SMTP_Server=127.0.0.1\n"
           "Outbreak_Alert_SMTP_Port=" + port + "\n"
           "Outbreak_Alert_SMTP_Send_From=ccca@example.org\n"
           "Outbreak_Alert_SMTP_Send_To=admin@example.org\n"
           "Outbreak_Alert_SMTP_Subject=ccca ID=CM%t\n"
           "Outbreak_Alert_SMTP_Message=%c callbacks in %t hours\\n\n"
           "Outbreak_Message_Option=255\n"
           "Outbreak_Alert_NTEvent_Message=ccca ID=CE%t\n"
           "Outbreak_Alert_SNMP_Server=127.0.0.1\n"
           "Outbreak_Alert_SNMP_Community=public\n"
           "Outbreak_Alert_SNMP_Message=ccca ID=CT%t\n";
  }
  void SetString(const char* name, const std::string& value) {
    test::SetRegString(kAlertKey, name, value);
  }
  void SetDword(const char* name, uint32_t value) { test::SetRegDword(kAlertKey, name, value); }

  // Drains the syslog socket while the senders run: its queue holds only a
  // few datagrams (net.unix.max_dgram_qlen), and a full queue holds the
  // sender up.
  void ReadSyslog() {
    while (!stopSyslog_) {
      std::string d;
      if (!syslog_.Receive(&d, milliseconds(50))) continue;
      std::lock_guard<std::mutex> lock(syslogMu_);
      syslogTags_.push_back(TagIn(d));
    }
  }
  size_t SyslogCount() {
    std::lock_guard<std::mutex> lock(syslogMu_);
    return syslogTags_.size();
  }
  // The tags received so far; the collection starts empty again.
  std::vector<std::string> TakeSyslogTags() {
    std::lock_guard<std::mutex> lock(syslogMu_);
    std::vector<std::string> out;
    out.swap(syslogTags_);
    return out;
  }

  // Direct call `index` of thread `thread` on `channel`, tagged with
  // DirectTag; true when the export reported it done.
  static bool Direct(Channel channel, const std::string& round, int thread, int index,
                     int smtpPort) {
    std::string t = std::to_string(thread), i = std::to_string(index);
    std::string tag = DirectTag(round, channel, thread, index);
    switch (channel) {
      case kMail: {
        std::string subject = "load " + tag;
        std::string tmpl = "mail %vc.%vs\\nend";
        const int32_t numbers[4] = {thread, index, 0, 0};
        return NodifyByEmail("127.0.0.1", smtpPort, subject.c_str(), "load@example.org",
                             "admin@example.org", tmpl.data(), 3, numbers, nullptr,
                             0) == QX_OK;
      }
      case kEsmtp: {
        std::string subject = "load " + tag;
        int32_t status = -1;
        return NotifyByESMTP("127.0.0.1", static_cast<uint16_t>(smtpPort), subject.c_str(),
                             "Load Sender", "admin@example.org", "esmtp body\n", nullptr,
                             &status) &&
               status == QX_OK;
      }
      case kEvent: {
        std::string tmpl = "load ID=" + round + "E%vc.%vs";
        const int32_t numbers[4] = {thread, index, 0, 0};
        return NodifyByEventLog(2, kEventId, tmpl.data(), 3, numbers, nullptr, 0) == QX_OK;
      }
      case kTrap: {
        std::string host = "127.0.0.1";
        std::string tmpl = "load ID=" + round + "T%cv.%ct";
        const NotifyStringArgs texts = {t.c_str(), i.c_str(), nullptr, nullptr};
        return NodifyBySNMP(host.data(), 26, "public", tmpl.data(), 2, nullptr, &texts, 0) ==
               QX_OK;
      }
      case kChannels:
        break;
    }
    return false;
  }

  // One round: `calls` direct notifications on each of `threadCount` threads,
  // outbreak checks one after another until the threads are done (at least
  // `minChecks`), and C&C alert runs for the hours in [firstHour,
  // firstHour + cccaRuns) started as the direct calls progress. Returns
  // when every sender is done and no C&C worker runs; fills *expected.
  RoundFigures RunRound(const std::string& round, int threadCount, int calls, int minChecks,
                        int firstHour, int cccaRuns, Expected* expected) {
    RoundFigures f;
    f.threads = threadCount;
    const int total = threadCount * calls;
    std::atomic<int> done{0};
    std::array<std::atomic<int>, kChannels> failures{};
    std::array<std::atomic<int64_t>, kChannels> busyNs{};
    std::vector<std::thread> threads;
    const int port = smtp_.port();
    auto start = Clock::now();
    for (int t = 0; t < threadCount; ++t) {
      threads.emplace_back([&, t] {
        for (int i = 0; i < calls; ++i) {
          Channel c = static_cast<Channel>((t + i) % kChannels);
          auto begin = Clock::now();
          if (!Direct(c, round, t, i, port)) ++failures[c];
          busyNs[c] += std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - begin)
                           .count();
          ++done;
        }
      });
    }
    std::atomic<int> checks{0}, undelivered{0};
    std::thread outbreak([&] {
      while (checks < minChecks || done < total) {
        std::string n = std::to_string(checks.load());
        SetString("SMTP_Subject", "outbreak ID=" + round + "OM" + n + " %cv");
        SetString("NTEvent_Message", "outbreak ID=" + round + "OE" + n);
        SetString("SNMP_Message", "outbreak ID=" + round + "OT" + n);
        int64_t lastVirus = 0, lastSpyware = 0;
        zelNO_doProcess(ZEL_CHANNEL_MAIL | ZEL_CHANNEL_EVENTLOG | ZEL_CHANNEL_SNMP, 24,
                        kVirusLimit, 60, 1 << 30, &lastVirus, &lastSpyware, 0);
        if (lastVirus == 0) ++undelivered;
        ++checks;
      }
    });
    std::thread ccca([&] {
      for (int j = 0; j < cccaRuns; ++j) {
        // Spread over the direct calls: run j starts once j/runs of them
        // are done, and after the first outbreak check, which records
        // where zelscan.ini is (a run before it finds no settings).
        WaitUntil([&] { return checks.load() > 0 && done.load() >= total * j / cccaRuns; },
                  milliseconds(600000));
        SendOutbreakAlertForCCCA(ZEL_CHANNEL_MAIL | ZEL_CHANNEL_EVENTLOG | ZEL_CHANNEL_SNMP,
                                 now_, static_cast<uint32_t>((firstHour + j) * 3600),
                                 triggerTime_);
      }
    });
    for (std::thread& t : threads) t.join();
    f.directSeconds = std::chrono::duration<double>(Clock::now() - start).count();
    outbreak.join();
    ccca.join();
    EXPECT_TRUE(ccca::WaitForCCCAWorkers(std::chrono::minutes(5))) << "C&C workers still run";

    for (int c = 0; c < kChannels; ++c) {
      f.calls[c] = 0;
      f.failures[c] = failures[c];
      f.busySeconds[c] = static_cast<double>(busyNs[c].load()) / 1e9;
    }
    for (int t = 0; t < threadCount; ++t) {
      for (int i = 0; i < calls; ++i) {
        Channel c = static_cast<Channel>((t + i) % kChannels);
        ++f.calls[c];
        (c == kMail || c == kEsmtp ? expected->mail : c == kEvent ? expected->event
                                                                  : expected->trap)
            .push_back(DirectTag(round, c, t, i));
      }
    }
    f.checks = checks;
    f.undeliveredChecks = undelivered;
    f.cccaRuns = cccaRuns;
    for (int n = 0; n < f.checks; ++n) {
      expected->mail.push_back("ID=" + round + "OM" + std::to_string(n));
      expected->event.push_back("ID=" + round + "OE" + std::to_string(n));
      expected->trap.push_back("ID=" + round + "OT" + std::to_string(n));
    }
    for (int j = 0; j < cccaRuns; ++j) {
      std::string h = std::to_string(firstHour + j);
      expected->mail.push_back("ID=CM" + h);
      expected->event.push_back("ID=CE" + h);
      expected->trap.push_back("ID=CT" + h);
    }
    return f;
  }

  // Waits until every peer has at least what the rounds so far sent, then
  // checks that each tag of `expected` arrived exactly once. The mail spool
  // and the trap log keep every round in arrival order: `*arrived` counts
  // what earlier rounds left there, which is skipped, and is moved past
  // this round's arrivals.
  void CheckArrivals(const Expected& expected, Arrived* arrived) {
    const size_t wantMails = arrived->mails + expected.mail.size();
    const size_t wantTraps = arrived->traps + expected.trap.size();
    EXPECT_TRUE(smtp_.WaitForMails(wantMails, milliseconds(120000)))
        << smtp_.MailCount() << " of " << wantMails << " mails";
    EXPECT_TRUE(traps_.WaitForTraps(wantTraps, milliseconds(120000)))
        << traps_.Traps().size() << " of " << wantTraps << " traps";
    EXPECT_TRUE(WaitUntil([&] { return SyslogCount() >= expected.event.size(); },
                          milliseconds(120000)))
        << SyslogCount() << " of " << expected.event.size() << " event-log entries";
    // Late duplicates would come right behind the last notification.
    std::this_thread::sleep_for(milliseconds(500));

    std::vector<std::string> seen;
    std::vector<CapturedMail> mails = smtp_.Mails();
    for (size_t n = arrived->mails; n < mails.size(); ++n)
      seen.push_back(TagIn(DecodeEncodedWords(mails[n].Header("Subject"))));
    Report("mail (aiosmtpd)", Compare(expected.mail, seen));
    arrived->mails = mails.size();

    seen.clear();
    std::vector<CapturedTrap> traps = traps_.Traps();
    for (size_t n = arrived->traps; n < traps.size(); ++n)
      seen.push_back(TagIn(traps[n].OctetString(kMessageOid)));
    Report("trap (snmptrapd)", Compare(expected.trap, seen));
    arrived->traps = traps.size();

    Report("event log (syslog socket)", Compare(expected.event, TakeSyslogTags()));
  }
  static void Report(const char* peer, const TagReport& r) {
    EXPECT_TRUE(r.Clean()) << peer << ": missing " << Sample(r.missing) << "; duplicated "
                           << Sample(r.duplicated) << "; unexpected " << Sample(r.unexpected);
  }

  size_t TempFiles() const {
    size_t n = 0;
    std::error_code ec;
    for (auto it = std::filesystem::directory_iterator(home_ + "temp", ec);
         it != std::filesystem::directory_iterator(); ++it)
      ++n;
    return n;
  }

  ScopedEnv lcAll_{"LC_ALL", "C.UTF-8"};
  TestRoot root_;
  std::string home_;
  SmtpPeer smtp_{root_.path() + "/smtp"};
  TrapReceiver traps_{root_.path() + "/trapd"};
  DatagramSink syslog_{root_.Path("/dev/log")};
  std::unique_ptr<DbServiceLauncher> dbsvc_;
  std::unique_ptr<LogServiceLauncher> logsvc_;
  int64_t now_ = 0, triggerTime_ = 0;
  std::mutex syslogMu_;
  std::vector<std::string> syslogTags_;  // guarded by syslogMu_
  std::atomic<bool> stopSyslog_{false};
  std::thread syslogReader_;
};

TEST_F(LoadTest, EveryNotificationArrivesOnceAndNothingLeaks) {
  Arrived arrived;
  {
    // Warm-up: every path once or more, so that what is set up once per
    // process (transport settings, net-snmp, libcurl, caches, the trace)
    // is in place before the figures are taken.
    Expected warm;
    ExpectAllDone(RunRound("W", kThreads, 8, 2, 1, 2, &warm));
    CheckArrivals(warm, &arrived);
  }
  ASSERT_FALSE(HasFailure()) << "the warm-up round failed";
  // The baseline of the figures, in the same run: one thread alone, the
  // outbreak checks beside it.
  RoundFigures base;
  {
    Expected single;
    base = RunRound("B", 1, CallsPerThread() / 4, 1, 0, 0, &single);
    ExpectAllDone(base);
    CheckArrivals(single, &arrived);
  }
  ASSERT_FALSE(HasFailure()) << "the baseline round failed";

  const size_t fdsBefore = OpenFdCount();
  const std::vector<std::string> fdListBefore = OpenFdTargets();
  const int64_t rssBefore = ResidentBytes();
  const int64_t heapBefore = HeapInUseBytes();

  const int calls = CallsPerThread();
  RoundFigures f;
  {
    Expected load;
    f = RunRound("L", kThreads, calls, 3, 101, kCccaRuns, &load);
    ExpectAllDone(f);
    CheckArrivals(load, &arrived);
  }
  EXPECT_EQ(TempFiles(), 0u) << "temporary files left in " << home_ << "temp";

  const size_t fdsAfter = OpenFdCount();
  const int64_t rssAfter = ResidentBytes();
  const int64_t heapAfter = HeapInUseBytes();
  EXPECT_EQ(fdsAfter, fdsBefore) << [&] {
    std::string diff;
    std::vector<std::string> now = OpenFdTargets();
    for (const std::string& d : now)
      if (std::find(fdListBefore.begin(), fdListBefore.end(), d) == fdListBefore.end())
        diff += "\n  new: " + d;
    return diff;
  }();
  EXPECT_LE(heapAfter - heapBefore, kHeapTolerance)
      << "heap in use grew from " << heapBefore << " to " << heapAfter << " bytes";

  // The figures for the record: per channel the notifications per second
  // of the round's wall time and the mean time of one call, under load and
  // for the single thread of the baseline round.
  std::printf("load: %d threads x %d calls, %d outbreak checks, %d C&C runs, %.2f s\n", f.threads,
              calls, f.checks, f.cccaRuns, f.directSeconds);
  int baseCalls = 0;
  for (int n : base.calls) baseCalls += n;
  std::printf("baseline: 1 thread x %d calls, %d outbreak checks, %.2f s\n", baseCalls,
              base.checks, base.directSeconds);
  std::printf("  %-16s %8s %10s %10s %10s %10s\n", "channel", "calls", "load/s", "base/s",
              "load ms", "base ms");
  for (int c = 0; c < kChannels; ++c) {
    auto rate = [c](const RoundFigures& r) {
      return r.directSeconds > 0 ? r.calls[c] / r.directSeconds : 0.0;
    };
    auto ms = [c](const RoundFigures& r) {
      return r.calls[c] > 0 ? 1000 * r.busySeconds[c] / r.calls[c] : 0.0;
    };
    std::printf("  %-16s %8d %10.1f %10.1f %10.2f %10.2f\n", kChannelNames[c], f.calls[c],
                rate(f), rate(base), ms(f), ms(base));
    RecordProperty(std::string("rate_") + kChannelNames[c], static_cast<int>(rate(f)));
    RecordProperty(std::string("baseline_rate_") + kChannelNames[c],
                   static_cast<int>(rate(base)));
  }
  std::printf("  open fds   before %zu  after %zu\n", fdsBefore, fdsAfter);
  std::printf("  RSS        before %lld KiB  after %lld KiB\n",
              static_cast<long long>(rssBefore / 1024), static_cast<long long>(rssAfter / 1024));
  std::printf("  heap used  before %lld B  after %lld B  (tolerance %lld B)\n",
              static_cast<long long>(heapBefore), static_cast<long long>(heapAfter),
              static_cast<long long>(kHeapTolerance));
  RecordProperty("fds_before", static_cast<int>(fdsBefore));
  RecordProperty("fds_after", static_cast<int>(fdsAfter));
  RecordProperty("rss_kib_before", static_cast<int>(rssBefore / 1024));
  RecordProperty("rss_kib_after", static_cast<int>(rssAfter / 1024));
  RecordProperty("heap_bytes_growth", static_cast<int>(heapAfter - heapBefore));
  std::printf("  trace lines in trace.log: %zu\n",
              logsvc_->RawLines(logsvc_->LogPath()).size());
}

}  // namespace
}  // namespace zel::test
