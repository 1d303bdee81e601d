/*
 * Counts running C&C alert workers under one mutex. It wakes waiters when the count reaches zero,
 * so an unload can wait for the workers, bounded by a timeout.
 */
#include "ccca/ccca_workers.h"

#include <condition_variable>
#include <mutex>

#include "common/trace.h"

namespace zel::ccca {
namespace {

std::mutex g_mu;
std::condition_variable g_idle;
int g_running = 0;  // guarded by g_mu

constexpr std::chrono::seconds kUnloadWait{30};

}  // namespace

void CCCAWorkerStarted() {
  std::lock_guard lock(g_mu);
  ++g_running;
}

void CCCAWorkerEnded() {
  std::lock_guard lock(g_mu);
  if (--g_running == 0) g_idle.notify_all();
}

bool WaitForCCCAWorkers(std::chrono::milliseconds timeout) {
  std::unique_lock lock(g_mu);
  // The predicate guards against spurious wakeups, and its final value is returned, so false means
  // workers remained when time ran out.
  return g_idle.wait_for(lock, timeout, [] { return g_running == 0; });
}

void DrainCCCAWorkers() {
  if (!WaitForCCCAWorkers(kUnloadWait))
    ZEL_TRACE(5, "%s - C&C alert workers still running at unload", "DrainCCCAWorkers");
}

}  // namespace zel::ccca
