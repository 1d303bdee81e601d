// zel-masterd's work: on every round it runs one outbreak check through
// zelNO_doProcess with the two last-alert times, then the C&C watch, which
// may start a C&C alert through SendOutbreakAlertForCCCA. The times are
// written to the state file after each call has returned, and only when
// they changed, so a crash during a call never records a half-done alert.
//
// Run() repeats rounds every check interval until RequestStop(); a round
// that has begun always ends before Run() returns. RequestStop() may be
// called from any thread (the signal thread); everything else belongs to
// the thread that runs the loop.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

#include "ccca_watch.h"
#include "notify_library.h"
#include "settings.h"
#include "state_file.h"

namespace zel::masterd {

class MasterLoop {
 public:
  // `exports` must hold zelNO_doProcess and SendOutbreakAlertForCCCA;
  // `source` must outlive the loop. `clock` gives the present time in
  // seconds since 1970 (tests move it by hand).
  MasterLoop(const Settings& settings, const host::NotifyExports& exports,
             CccaLogSource& source, std::string statePath,
             std::function<int64_t()> clock = nullptr);

  // Reads the state file. False (reason in *error) when it cannot be read.
  bool LoadState(std::string* error);
  const AlertTimes& times() const { return times_; }

  // One round: the outbreak check, then the C&C watch. False when the
  // state could not be written (the times are kept in memory and written
  // with the next round).
  bool RunRound();
  // Rounds until RequestStop(). True when the final state is on disk.
  bool Run();
  void RequestStop();

 private:
  bool SaveIfChanged();
  bool StopRequested();

  Settings settings_;
  host::NotifyExports exports_;
  CccaLogSource& source_;
  std::string statePath_;
  std::function<int64_t()> clock_;
  AlertTimes times_;
  AlertTimes saved_;
  std::mutex mu_;
  std::condition_variable wake_;
  bool stop_ = false;  // guarded by mu_
};

}  // namespace zel::masterd
