#include "support/tempfile_doubles.h"

#include <errno.h>

namespace zel::test {

void FaultyTempFiles::Fail(int count, int error) {
  std::lock_guard<std::mutex> lock(mu_);
  failCount_ = count;
  error_ = error;
}

int FaultyTempFiles::calls() const {
  std::lock_guard<std::mutex> lock(mu_);
  return calls_;
}

std::string FaultyTempFiles::Create(const std::string& dir, const std::string& prefix) {
  {
    std::lock_guard<std::mutex> lock(mu_);
    ++calls_;
    if (failCount_ != 0) {
      if (failCount_ > 0) --failCount_;
      errno = error_;
      return {};
    }
  }
  return platform::PosixTempFileMaker().Create(dir, prefix);
}

}  // namespace zel::test
