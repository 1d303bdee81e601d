// UTIL::CZelSRWLock: a reader/writer lock. Readers take it shared
// (AcquireSRWLockShared / ReleaseSRWLockShared on Windows), writers
// exclusive (AcquireSRWLockExclusive / ReleaseSRWLockExclusive). The member
// names are the standard ones, so std::shared_lock and std::unique_lock
// hold it. Not recursive: a thread that holds it must not take it again.
//
// Readers are counted in per-thread slots, each on its own cache line, so
// that readers on different cores do not write to a shared line (with one
// shared counter, as in std::shared_mutex, two readers run slower than
// one). A writer takes the writers' mutex, raises its flag, and waits until
// every slot has drained; a reader that finds the flag raised steps back
// and waits until it is lowered. Reader and writer each write their own
// word and then read the other's, both sequentially consistent, so either
// the reader sees the writer or the writer sees the reader.
#pragma once

#include <atomic>
#include <cstddef>
#include <mutex>

namespace UTIL {

class CZelSRWLock {
 public:
  CZelSRWLock() = default;
  virtual ~CZelSRWLock() = default;
  CZelSRWLock(const CZelSRWLock&) = delete;
  CZelSRWLock& operator=(const CZelSRWLock&) = delete;

  void lock_shared() {
    Slot& slot = slots_[ThreadSlot()];
    while (true) {
      slot.readers.fetch_add(1, std::memory_order_seq_cst);
      if (writer_.load(std::memory_order_seq_cst) == 0) return;
      release(slot);
      writer_.wait(1, std::memory_order_seq_cst);
    }
  }

  void unlock_shared() { release(slots_[ThreadSlot()]); }

  void lock() {
    writers_.lock();
    writer_.store(1, std::memory_order_seq_cst);
    for (Slot& slot : slots_)
      for (int n = slot.readers.load(std::memory_order_seq_cst); n != 0;
           n = slot.readers.load(std::memory_order_seq_cst))
        slot.readers.wait(n, std::memory_order_seq_cst);
  }

  void unlock() {
    writer_.store(0, std::memory_order_seq_cst);
    writer_.notify_all();
    writers_.unlock();
  }

 private:
  static constexpr size_t kSlots = 16;
  struct alignas(128) Slot {
    std::atomic<int> readers{0};
  };

  // Threads get slots in turn; threads beyond kSlots share them, which is
  // correct, only slower.
  static size_t ThreadSlot() {
    static std::atomic<size_t> next{0};
    static thread_local const size_t slot = next.fetch_add(1, std::memory_order_relaxed) % kSlots;
    return slot;
  }

  // Leaves the slot, waking a writer that waits for it to drain.
  void release(Slot& slot) {
    if (slot.readers.fetch_sub(1, std::memory_order_seq_cst) == 1 &&
        writer_.load(std::memory_order_seq_cst) != 0)
      slot.readers.notify_all();
  }

  Slot slots_[kSlots];
  std::atomic<int> writer_{0};  // 1 while a writer holds or waits for the lock
  std::mutex writers_;          // one writer at a time
};

}  // namespace UTIL
