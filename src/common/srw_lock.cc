#include "common/srw_lock.h"

#include <linux/membarrier.h>
#include <sched.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <thread>

namespace UTIL::srw_detail {

constinit thread_local int t_slot = kSlotNotAsked;

namespace {

static_assert(CZelSRWLock::kOwnedSlots <= 64, "slots are bits of one word");

// True when this process may use MEMBARRIER_CMD_PRIVATE_EXPEDITED (it
// registers once, before any thread takes a slot).
bool BarrierAvailable() {
  static const bool available = [] {
    long commands = syscall(SYS_membarrier, MEMBARRIER_CMD_QUERY, 0, 0);
    if (commands < 0 || (commands & MEMBARRIER_CMD_PRIVATE_EXPEDITED) == 0) return false;
    return syscall(SYS_membarrier, MEMBARRIER_CMD_REGISTER_PRIVATE_EXPEDITED, 0, 0) == 0;
  }();
  return available;
}

constexpr uint64_t kAllSlots =
    CZelSRWLock::kOwnedSlots == 64 ? ~uint64_t{0}
                                   : (uint64_t{1} << (CZelSRWLock::kOwnedSlots % 64)) - 1;
std::atomic<uint64_t> g_taken{0};  // bit i: slot i is owned by a live thread

// Gives the thread's slot back when the thread ends; afterwards the thread
// counts itself in the shared counter, should it still read.
struct SlotGiver {
  int slot = kNoSlot;
  ~SlotGiver() {
    if (slot >= 0) g_taken.fetch_and(~(uint64_t{1} << slot), std::memory_order_release);
    t_slot = kNoSlot;
  }
};
thread_local SlotGiver t_giver;

}  // namespace

int TakeSlot() {
  t_slot = kNoSlot;
  if (!BarrierAvailable()) return t_slot;
  uint64_t taken = g_taken.load(std::memory_order_relaxed);
  while (true) {
    const uint64_t free = ~taken & kAllSlots;
    if (free == 0) return t_slot;
    const int slot = __builtin_ctzll(free);
    if (g_taken.compare_exchange_weak(taken, taken | (uint64_t{1} << slot),
                                      std::memory_order_acquire, std::memory_order_relaxed)) {
      t_giver.slot = slot;  // given back when the thread ends
      t_slot = slot;
      return t_slot;
    }
  }
}

void HeavyBarrier() {
  if (!BarrierAvailable()) return;
  // Registered above, so the kernel cannot refuse; going on without the
  // barrier would let a reader and this writer both in.
  if (syscall(SYS_membarrier, MEMBARRIER_CMD_PRIVATE_EXPEDITED, 0, 0) != 0) std::abort();
}

void Backoff(int round) {
  if (round < 64) {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
  } else if (round < 128) {
    std::this_thread::yield();
  } else {
    std::this_thread::sleep_for(std::chrono::microseconds(50));
  }
}

}  // namespace UTIL::srw_detail
