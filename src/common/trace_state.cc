/*
 * Holds the one-time log-service notice flag and the per-thread sending mark; only the outermost
 * SendGuard on a thread sets the mark and later clears it.
 */
#include "common/trace_state.h"

#include <atomic>

#include "platform/level_map.h"

namespace zel::trace {
namespace {

std::atomic<bool> g_logServerNoticeGiven{false};
thread_local bool t_sending = false;

}  // namespace

uint32_t LevelMapValue() { return zel::platform::LevelMapValue(); }

bool TakeLogServerNotice() {
  if (g_logServerNoticeGiven.load(std::memory_order_relaxed)) return false;
  // The exchange lets exactly one caller win among racing first callers.
  return !g_logServerNoticeGiven.exchange(true);
}

void ResetLogServerNoticeForTesting() { g_logServerNoticeGiven.store(false); }

SendGuard::SendGuard() : entered_(!t_sending) { t_sending = true; }

SendGuard::~SendGuard() {
  if (entered_) t_sending = false;
}

bool InsideSend() { return t_sending; }

}  // namespace zel::trace
