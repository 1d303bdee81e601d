/*
 * Creates uniquely named empty temporary files through a replaceable maker. CreateTempFile reads
 * the installed maker from an atomic pointer and falls back to the POSIX maker when none is set.
 * The POSIX maker builds a "<dir>/<first three prefix characters>" base and tries four-hex-digit
 * suffixes with an exclusive open until one is free. ScopedTempFile removes the file it holds when
 * destroyed.
 */
#include "platform/tempfile.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <atomic>

#include "platform/process.h"

namespace zel::platform {
namespace {

class PosixMaker final : public TempFileMaker {
 public:
  std::string Create(const std::string& dir, const std::string& prefix) override;
};

std::atomic<TempFileMaker*> g_maker{nullptr};

}  // namespace

TempFileMaker& PosixTempFileMaker() {
  static PosixMaker maker;
  return maker;
}

void SetTempFileMakerForTesting(TempFileMaker* maker) { g_maker.store(maker); }

std::string CreateTempFile(const std::string& dir, const std::string& prefix) {
  TempFileMaker* maker = g_maker.load();
  return (maker != nullptr ? *maker : PosixTempFileMaker()).Create(dir, prefix);
}

std::string PosixMaker::Create(const std::string& dir, const std::string& prefix) {
  std::string base = dir;
  if (base.empty()) {
    errno = ENOENT;
    return {};
  }
  if (base.back() != '/') base.push_back('/');
  base += prefix.substr(0, 3);
  // Start from the tick count, like Windows, and walk the 16-bit space.
  unsigned start = TickCount() & 0xFFFF;
  // All 65536 values are walked from the start, wrapping at 0xFFFF, and 0 is skipped, leaving
  // 65535 names; starting at 0xFFFE tries FFFE, FFFF, then 0001.
  for (unsigned i = 0; i < 0x10000; ++i) {
    unsigned unique = (start + i) & 0xFFFF;
    if (unique == 0) continue;
    char suffix[16];
    // Four upper-case hex digits with leading zeros: 0x2A gives "002A.tmp".
    snprintf(suffix, sizeof suffix, "%04X.tmp", unique);
    std::string path = base + suffix;
    // O_EXCL makes the create fail with EEXIST when the name exists, so concurrent makers in any
    // process never hand out the same file.
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0) {
      close(fd);
      return path;
    }
    // Any error other than a taken name stops the walk and leaves open's errno for the caller.
    if (errno != EEXIST) return {};
  }
  errno = EEXIST;
  return {};
}

ScopedTempFile::~ScopedTempFile() {
  if (!path_.empty()) unlink(path_.c_str());
}

}  // namespace zel::platform
