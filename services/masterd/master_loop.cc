/*
 * Runs zel-masterd's rounds. Each RunRound passes copies of the last-alert times to the library's
 * outbreak check, stores what the check returns and saves the state. It then asks DecideCccaAlert
 * and may start a C&C alert. SaveIfChanged compares the times with the last saved copy, so the
 * state file is written only after a change. Run repeats rounds on a steady-clock schedule and
 * sleeps on a condition variable that RequestStop wakes.
 */
#include "master_loop.h"

#include <time.h>

#include <chrono>

#include "common/trace.h"
#include "common/trace_levels.h"

namespace zel::masterd {

using trace::kLevelDebug;
using trace::kLevelError;
using trace::kLevelInfo;

MasterLoop::MasterLoop(const Settings& settings, const host::NotifyExports& exports,
                       CccaLogSource& source, std::string statePath,
                       std::function<int64_t()> clock)
    : settings_(settings),
      exports_(exports),
      source_(source),
      statePath_(std::move(statePath)),
      clock_(clock ? std::move(clock) : [] { return static_cast<int64_t>(time(nullptr)); }) {}

bool MasterLoop::LoadState(std::string* error) {
  if (!LoadAlertTimes(statePath_, &times_, error)) return false;
  // Treating the loaded times as already saved keeps a first round that changes nothing from
  // writing the file.
  saved_ = times_;
  ZEL_TRACE(kLevelInfo, "[masterd] state: lastVirusAlert=%lld, lastSpywareAlert=%lld, lastCccaAlert=%lld",
            static_cast<long long>(times_.lastVirusAlert),
            static_cast<long long>(times_.lastSpywareAlert),
            static_cast<long long>(times_.lastCccaAlert));
  return true;
}

bool MasterLoop::SaveIfChanged() {
  // saved_ moves only after a successful write, so a failed write is retried on the next call.
  if (times_ == saved_) return true;
  std::string error;
  if (!SaveAlertTimes(statePath_, times_, &error)) {
    ZEL_TRACE(kLevelError, "[masterd] cannot write the state: %s", error.c_str());
    return false;
  }
  saved_ = times_;
  return true;
}

bool MasterLoop::RunRound() {
  const Settings& s = settings_;
  // The export writes through the pointers while it runs; the copies go to
  // times_ only after it has returned.
  int64_t virus = times_.lastVirusAlert;
  int64_t spyware = times_.lastSpywareAlert;
  ZEL_TRACE(kLevelDebug, "[masterd] outbreak check: channels=%u, virus %d h > %d, spyware %d min > %d",
            s.channels, s.virusWindowHours, s.virusLimit, s.spywareWindowMinutes, s.spywareLimit);
  // The result is only traced; the round goes on whatever its value.
  int result = exports_.doProcess(static_cast<int>(s.channels), s.virusWindowHours, s.virusLimit,
                                  s.spywareWindowMinutes, s.spywareLimit, &virus, &spyware, 0);
  times_.lastVirusAlert = virus;
  times_.lastSpywareAlert = spyware;
  ZEL_TRACE(kLevelDebug, "[masterd] outbreak check result=%d, lastVirusAlert=%lld, lastSpywareAlert=%lld",
            result, static_cast<long long>(virus), static_cast<long long>(spyware));
  // Saving before the C&C watch means a failing or slow query does not hold back the outbreak
  // times.
  bool saved = SaveIfChanged();

  // Skips the clock read and the query; DecideCccaAlert would also decline with a threshold of 0.
  if (s.cccaThreshold == 0) return saved;
  int64_t now = clock_();
  CccaDecision d = DecideCccaAlert(source_, now, times_.lastCccaAlert, s.cccaThreshold,
                                   s.cccaPeriodSeconds);
  if (d.queryFailed) {
    ZEL_TRACE(kLevelError, "[masterd] C&C log query failed");
    return saved;
  }
  if (!d.raise) return saved;
  ZEL_TRACE(kLevelInfo, "[masterd] C&C alert: %zu logs in %u s, channels=%u, end=%lld, trigger=%lld",
            d.count, d.period, s.cccaChannels, static_cast<long long>(d.endTime),
            static_cast<long long>(d.triggerLogTime));
  exports_.sendOutbreakAlertForCcca(s.cccaChannels, d.endTime, d.period, d.triggerLogTime);
  // now equals d.endTime, so the next alert is held back for a full period from this one.
  times_.lastCccaAlert = now;
  // The result of the first write is kept, so a failure earlier in the round is still reported.
  return SaveIfChanged() && saved;
}

bool MasterLoop::StopRequested() {
  std::lock_guard<std::mutex> lock(mu_);
  return stop_;
}

bool MasterLoop::Run() {
  while (!StopRequested()) {
    // The next start time is fixed before the round runs, so rounds begin one interval apart. With
    // a 60 s interval and a 10 s round the wait is 50 s; a round longer than the interval is
    // followed at once.
    auto next = std::chrono::steady_clock::now() +
                std::chrono::seconds(settings_.checkIntervalSeconds);
    RunRound();
    std::unique_lock<std::mutex> lock(mu_);
    // The predicate catches a stop requested before the wait began and ignores spurious wakeups.
    wake_.wait_until(lock, next, [this] { return stop_; });
  }
  // A state write that failed is tried once more before the service ends.
  return SaveIfChanged();
}

void MasterLoop::RequestStop() {
  std::lock_guard<std::mutex> lock(mu_);
  // Setting the flag under mu_ means the waiting thread cannot miss it between its check and its
  // sleep.
  stop_ = true;
  wake_.notify_all();
}

}  // namespace zel::masterd
