/*
 * Gives the outbreak check its current time from a clock function that can be swapped atomically,
 * and falls back to time(nullptr) when none is set.
 */
#include "outbreak/alert_clock.h"

#include <atomic>
#include <ctime>

namespace zel::outbreak {
namespace {
std::atomic<AlertClockFn> g_clock{nullptr};
}  // namespace

int64_t AlertNow() {
  AlertClockFn clock = g_clock.load();
  return clock != nullptr ? clock() : static_cast<int64_t>(std::time(nullptr));
}

void SetAlertClockForTesting(AlertClockFn clock) { g_clock.store(clock); }

}  // namespace zel::outbreak
