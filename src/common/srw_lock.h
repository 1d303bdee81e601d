// UTIL::CZelSRWLock: a reader/writer lock. Readers take it shared
// (AcquireSRWLockShared / ReleaseSRWLockShared on Windows), writers
// exclusive (AcquireSRWLockExclusive / ReleaseSRWLockExclusive). The member
// names are the standard ones, so std::shared_lock and std::unique_lock
// hold it. Not recursive: a thread that holds it must not take it again.
// Every member may be called from any thread; nothing throws.
//
// Readers are the hot side (a fresh hit of a configuration cache), writers
// are rare (a refresh every 30 s, an INI write), so the cost sits with the
// writer. Each reading thread owns a slot of its own, on its own cache line
// (the first kOwnedSlots threads alive at once; a thread gives its slot back
// when it ends). A reader marks its slot with a plain store and then reads
// the writer flag, with no locked instruction; a writer raises the flag,
// runs membarrier(MEMBARRIER_CMD_PRIVATE_EXPEDITED), which puts a full
// memory barrier into every running thread of the process, and then polls
// until every slot is clear. So either the reader sees the flag and steps
// back, or the writer sees the mark and waits: the asymmetric form of
// Dekker's handshake. A reader that stepped back sleeps until the writer
// lowers the flag.
// Threads without an owned slot (more threads than slots, or a kernel
// without membarrier) count themselves in one shared counter with
// sequentially consistent read-modify-writes instead; the writer waits for
// that counter as well.
#pragma once

#include <atomic>
#include <cstddef>
#include <mutex>

namespace UTIL {

namespace srw_detail {
inline constexpr int kSlotNotAsked = -2;
inline constexpr int kNoSlot = -1;
// The calling thread's owned slot: kSlotNotAsked until it first reads,
// then its index or kNoSlot.
extern constinit thread_local int t_slot;
// Takes a free slot for the calling thread (or kNoSlot) and records it in
// t_slot.
int TakeSlot();
inline int ThreadSlot() {
  const int slot = t_slot;
  return slot != kSlotNotAsked ? slot : TakeSlot();
}
// membarrier(MEMBARRIER_CMD_PRIVATE_EXPEDITED) when slots are in use.
void HeavyBarrier();
// Waits a little longer each round: spins, then yields, then sleeps.
void Backoff(int round);
}  // namespace srw_detail

class CZelSRWLock {
 public:
  static constexpr int kOwnedSlots = 64;

  CZelSRWLock() = default;
  virtual ~CZelSRWLock() = default;
  CZelSRWLock(const CZelSRWLock&) = delete;
  CZelSRWLock& operator=(const CZelSRWLock&) = delete;

  void lock_shared() {
    const int slot = srw_detail::ThreadSlot();
    if (slot < 0) return lockSharedCounted();
    std::atomic<int>& mark = slots_[slot].reader;
    while (true) {
      mark.store(1, std::memory_order_relaxed);
      // Keeps the compiler from moving the flag's load above the mark; the
      // writer's membarrier orders the two in the processor.
      std::atomic_signal_fence(std::memory_order_seq_cst);
      if (writer_.load(std::memory_order_acquire) == 0) return;
      mark.store(0, std::memory_order_release);
      writer_.wait(1, std::memory_order_acquire);
    }
  }

  void unlock_shared() {
    const int slot = srw_detail::ThreadSlot();
    if (slot < 0) return unlockSharedCounted();
    slots_[slot].reader.store(0, std::memory_order_release);
  }

  void lock() {
    writers_.lock();
    writer_.store(1, std::memory_order_seq_cst);
    srw_detail::HeavyBarrier();
    for (Slot& slot : slots_)
      for (int round = 0; slot.reader.load(std::memory_order_acquire) != 0; ++round)
        srw_detail::Backoff(round);
    for (int n = counted_.load(std::memory_order_seq_cst); n != 0;
         n = counted_.load(std::memory_order_seq_cst))
      counted_.wait(n, std::memory_order_seq_cst);
  }

  void unlock() {
    writer_.store(0, std::memory_order_release);
    writer_.notify_all();
    writers_.unlock();
  }

 private:
  struct alignas(128) Slot {
    std::atomic<int> reader{0};  // 1 while its thread holds the lock shared
  };

  void lockSharedCounted() {
    while (true) {
      counted_.fetch_add(1, std::memory_order_seq_cst);
      if (writer_.load(std::memory_order_seq_cst) == 0) return;
      unlockSharedCounted();
      writer_.wait(1, std::memory_order_seq_cst);
    }
  }

  // Leaves the counter, waking a writer that waits for it to drain.
  void unlockSharedCounted() {
    if (counted_.fetch_sub(1, std::memory_order_seq_cst) == 1 &&
        writer_.load(std::memory_order_seq_cst) != 0)
      counted_.notify_all();
  }

  Slot slots_[kOwnedSlots];
  alignas(128) std::atomic<int> counted_{0};  // readers without an owned slot
  std::atomic<int> writer_{0};  // 1 while a writer holds or waits for the lock
  std::mutex writers_;          // one writer at a time
};

}  // namespace UTIL
