/*
 * Wraps a profile store so tests can inject failures and stall lock calls. Each call counts itself
 * and consumes one due fault under mu_. It then forwards to the base store outside the mutex, so a
 * blocking base call never holds up the control methods. HoldLock parks LockFile callers on cv_
 * until ReleaseLock, and WaitForLockWaiters lets a test see that they are parked.
 */
#include "support/profile_doubles.h"

namespace zel::test {

FaultyProfileStore::FaultyProfileStore(platform::ProfileStore* base) : base_(base) {
  if (base_ == nullptr) {
    // With no base given, the double owns a POSIX store and forwards to it.
    ownedBase_ = platform::NewPosixProfileStore();
    base_ = ownedBase_.get();
  }
}

int FaultyProfileStore::Take(Fault* f) {
  // A count of 0 lets calls through, and a positive count falls by one per call, so FailReads(2,
  // EIO) fails two reads; -1 never reaches 0 and fails every call.
  if (f->count == 0) return 0;
  if (f->count > 0) --f->count;
  return f->error;
}

void FaultyProfileStore::FailReads(int count, int error) {
  std::lock_guard<std::mutex> l(mu_);
  readFault_ = {count, error};
}

void FaultyProfileStore::FailLocks(int count, int error) {
  std::lock_guard<std::mutex> l(mu_);
  lockFault_ = {count, error};
}

void FaultyProfileStore::FailReplaces(int count, int error) {
  std::lock_guard<std::mutex> l(mu_);
  replaceFault_ = {count, error};
}

void FaultyProfileStore::HoldLock() {
  std::lock_guard<std::mutex> l(mu_);
  holdLock_ = true;
}

void FaultyProfileStore::ReleaseLock() {
  {
    std::lock_guard<std::mutex> l(mu_);
    holdLock_ = false;
  }
  cv_.notify_all();
}

void FaultyProfileStore::WaitForLockWaiters(int n) {
  std::unique_lock<std::mutex> l(mu_);
  cv_.wait(l, [&] { return lockWaiters_ >= n; });
}

int FaultyProfileStore::reads() const {
  std::lock_guard<std::mutex> l(mu_);
  return reads_;
}

int FaultyProfileStore::replaces() const {
  std::lock_guard<std::mutex> l(mu_);
  return replaces_;
}

int FaultyProfileStore::ReadFile(const std::string& path, std::string* content) {
  {
    std::lock_guard<std::mutex> l(mu_);
    // Counted before the fault check, so failed calls are included.
    ++reads_;
    if (int err = Take(&readFault_)) return err;
  }
  return base_->ReadFile(path, content);
}

int FaultyProfileStore::LockFile(const std::string& path,
                                 std::unique_ptr<platform::ProfileLock>* lock) {
  {
    std::unique_lock<std::mutex> l(mu_);
    ++lockWaiters_;
    // Wakes WaitForLockWaiters, which waits on the same cv_ for the waiter count.
    cv_.notify_all();
    cv_.wait(l, [&] { return !holdLock_; });
    --lockWaiters_;
    if (int err = Take(&lockFault_)) return err;
  }
  return base_->LockFile(path, lock);
}

int FaultyProfileStore::ReplaceFile(const std::string& path, const std::string& content) {
  {
    std::lock_guard<std::mutex> l(mu_);
    ++replaces_;
    if (int err = Take(&replaceFault_)) return err;
  }
  return base_->ReplaceFile(path, content);
}

}  // namespace zel::test
