/*
 * Wraps the POSIX temporary-file maker and fails or spoils a set number of calls, with all counts
 * kept under one mutex.
 */
#include "support/tempfile_doubles.h"

#include <errno.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zel::test {

void FaultyTempFiles::Fail(int count, int error) {
  std::lock_guard<std::mutex> lock(mu_);
  failCount_ = count;
  error_ = error;
}

void FaultyTempFiles::MakeUnwritable(int count) {
  std::lock_guard<std::mutex> lock(mu_);
  unwritableCount_ = count;
}

int FaultyTempFiles::calls() const {
  std::lock_guard<std::mutex> lock(mu_);
  return calls_;
}

std::string FaultyTempFiles::Create(const std::string& dir, const std::string& prefix) {
  {
    std::lock_guard<std::mutex> lock(mu_);
    ++calls_;
    // A count of 0 passes, a positive count falls by one per failure, and -1 fails every call.
    if (failCount_ != 0) {
      if (failCount_ > 0) --failCount_;
      errno = error_;
      return {};
    }
  }
  std::string name = platform::PosixTempFileMaker().Create(dir, prefix);
  std::lock_guard<std::mutex> lock(mu_);
  if (!name.empty() && unwritableCount_ != 0) {
    if (unwritableCount_ > 0) --unwritableCount_;
    // The made file is replaced by a directory of the same name; if either step fails, the caller
    // gets an empty name.
    if (unlink(name.c_str()) != 0 || mkdir(name.c_str(), 0700) != 0) return {};
  }
  return name;
}

}  // namespace zel::test
