#include "outbreak/beside_task.h"

#include <memory>
#include <system_error>
#include <utility>

void BesideTask::Start(std::function<void()> work) {
  Wait();
  // The thread gets a share of the work, not a copy (what the work captured
  // may be large), and the work is still here should no thread start.
  auto shared = std::make_shared<std::function<void()>>(std::move(work));
  try {
    thread_ = std::thread([shared] { (*shared)(); });
  } catch (const std::system_error&) {
    (*shared)();
  }
}

void BesideTask::Wait() {
  if (thread_.joinable()) thread_.join();
}
