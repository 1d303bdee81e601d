// Test doubles for profile files: a store that forwards to the real one and
// fails or stalls on request, and a guard that installs a store for one
// test. Safe for use from several threads.
#pragma once

#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>

#include "platform/profile.h"

namespace zel::test {

class FaultyProfileStore : public platform::ProfileStore {
 public:
  // Forwards to `base` (not owned), by default the POSIX store.
  explicit FaultyProfileStore(platform::ProfileStore* base = nullptr);

  // The next `count` calls of that kind fail with `error` (count -1: all).
  void FailReads(int count, int error);
  void FailLocks(int count, int error);
  void FailReplaces(int count, int error);

  // While held, LockFile waits (a writer stuck on another process's lock).
  void HoldLock();
  void ReleaseLock();
  // Waits until `n` callers are waiting in LockFile.
  void WaitForLockWaiters(int n);

  // Calls made so far, failed ones included.
  int reads() const;
  int replaces() const;

  int ReadFile(const std::string& path, std::string* content) override;
  int LockFile(const std::string& path, std::unique_ptr<platform::ProfileLock>* lock) override;
  int ReplaceFile(const std::string& path, const std::string& content) override;

 private:
  struct Fault {
    int count = 0;
    int error = 0;
  };
  // Consumes one failure of `f`: its error, or 0 when none is due.
  static int Take(Fault* f);

  std::unique_ptr<platform::ProfileStore> ownedBase_;
  platform::ProfileStore* base_;
  mutable std::mutex mu_;
  std::condition_variable cv_;
  Fault readFault_, lockFault_, replaceFault_;
  bool holdLock_ = false;
  int lockWaiters_ = 0;
  int reads_ = 0;
  int replaces_ = 0;
};

// Installs `store` as the process's profile store for the object's life.
class ScopedProfileStore {
 public:
  explicit ScopedProfileStore(platform::ProfileStore* store) {
    platform::SetProfileStoreForTesting(store);
  }
  ~ScopedProfileStore() { platform::SetProfileStoreForTesting(nullptr); }
  ScopedProfileStore(const ScopedProfileStore&) = delete;
  ScopedProfileStore& operator=(const ScopedProfileStore&) = delete;
};

}  // namespace zel::test
