// Process-wide state of the trace besides its names: the shared level map
// as the filter reads it, the one-time notice about a missing log service,
// and the per-thread mark that keeps a trace from re-entering itself.
// Internal to the trace. Everything here is thread-safe and lock-free.
#pragma once

#include <cstdint>

namespace zel::trace {

// The level map's current value (platform/level_map.h); 0, so every level
// passes, when there is no map. Once the map is mapped this is one relaxed
// load: no lock, no allocation.
uint32_t LevelMapValue();

// True for the first caller in the process, false ever after: the notice
// "Need to Start LogServer for turn on debug log." is given once.
bool TakeLogServerNotice();

// Marks the calling thread as sending a trace for the object's life. A
// trace started on a thread that is already sending (the channel code or a
// notice sink tracing from inside the send) must be dropped: entered() is
// then false and the object marks nothing.
class SendGuard {
 public:
  SendGuard();
  ~SendGuard();
  SendGuard(const SendGuard&) = delete;
  SendGuard& operator=(const SendGuard&) = delete;
  bool entered() const { return entered_; }

 private:
  bool entered_;
};

// Whether the calling thread is inside a send.
bool InsideSend();

// Makes the next missing log service give its notice again. For tests.
void ResetLogServerNoticeForTesting();

}  // namespace zel::trace
