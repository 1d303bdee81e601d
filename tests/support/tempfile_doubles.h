// A temporary-file maker that fails on request, as a full or read-only
// disk would, and a guard that installs a maker for one test. Safe for use
// from several threads.
#pragma once

#include <mutex>
#include <string>

#include "platform/tempfile.h"

namespace zel::test {

class FaultyTempFiles : public platform::TempFileMaker {
 public:
  // The next `count` files (-1: all) are not made: the result is empty and
  // errno is `error`. Other calls go to the POSIX maker.
  void Fail(int count, int error);
  // The next `count` names are made, but as directories, so that a file
  // of that name can be neither written nor read: a maker that worked on
  // a disk that then refuses the writes.
  void MakeUnwritable(int count);
  // Calls so far, failed ones included.
  int calls() const;

  std::string Create(const std::string& dir, const std::string& prefix) override;

 private:
  mutable std::mutex mu_;
  int failCount_ = 0;
  int unwritableCount_ = 0;
  int error_ = 0;
  int calls_ = 0;
};

class ScopedTempFileMaker {
 public:
  explicit ScopedTempFileMaker(platform::TempFileMaker* maker) {
    platform::SetTempFileMakerForTesting(maker);
  }
  ~ScopedTempFileMaker() { platform::SetTempFileMakerForTesting(nullptr); }
  ScopedTempFileMaker(const ScopedTempFileMaker&) = delete;
  ScopedTempFileMaker& operator=(const ScopedTempFileMaker&) = delete;
};

}  // namespace zel::test
