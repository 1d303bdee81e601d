// BesideTask: work that runs on a thread of its own beside the caller's.
// Wait() (or the destructor) returns once the work is done; where no
// thread can be started, the work runs at once, on the caller's thread.
// The work owns what it captures: a task may outlive the function that
// started it, so that the work overlaps with what its caller does next.
// One task object is used from one thread.
#pragma once

#include <functional>
#include <thread>

class BesideTask {
 public:
  BesideTask() = default;
  explicit BesideTask(std::function<void()> work) { Start(std::move(work)); }
  ~BesideTask() { Wait(); }
  BesideTask(const BesideTask&) = delete;
  BesideTask& operator=(const BesideTask&) = delete;

  // Waits for the work started before, then starts `work`.
  void Start(std::function<void()> work);
  void Wait();

 private:
  std::thread thread_;
};
