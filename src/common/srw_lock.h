// UTIL::CZelSRWLock: one reader/writer lock. Readers take it shared
// (AcquireSRWLockShared / ReleaseSRWLockShared on Windows), writers
// exclusive (AcquireSRWLockExclusive / ReleaseSRWLockExclusive). The
// member names are the standard ones, so std::shared_lock and
// std::unique_lock hold it. Not recursive: a thread must not take it again
// while it holds it.
#pragma once

#include <shared_mutex>

namespace UTIL {

class CZelSRWLock {
 public:
  CZelSRWLock() = default;
  virtual ~CZelSRWLock() = default;
  CZelSRWLock(const CZelSRWLock&) = delete;
  CZelSRWLock& operator=(const CZelSRWLock&) = delete;

  void lock() { mutex_.lock(); }
  void unlock() { mutex_.unlock(); }
  void lock_shared() { mutex_.lock_shared(); }
  void unlock_shared() { mutex_.unlock_shared(); }

 private:
  std::shared_mutex mutex_;
};

}  // namespace UTIL
