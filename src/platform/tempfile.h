// GetTempFileNameA(dir, prefix, 0): creates a new empty file
// "<dir>/<prefix><4 upper-case hex digits>.tmp" exclusively, mode 0600, and
// returns its path. The prefix is cut to its first three characters, as
// Windows does. Empty string (errno set) when no name could be had: the
// directory is missing or not writable, or all 65535 names are taken.
// Thread- and process-safe (O_EXCL).
//
// The names come from a TempFileMaker: the POSIX one unless a test
// installed a double (one that fails as a full disk would, for instance).
#pragma once

#include <string>
#include <utility>

namespace zel::platform {

std::string CreateTempFile(const std::string& dir, const std::string& prefix);

// A temporary file that is removed when the object goes; an empty path
// (the file could not be made) removes nothing. One owner, not copyable.
class ScopedTempFile {
 public:
  explicit ScopedTempFile(std::string path) : path_(std::move(path)) {}
  ~ScopedTempFile();
  ScopedTempFile(const ScopedTempFile&) = delete;
  ScopedTempFile& operator=(const ScopedTempFile&) = delete;
  const std::string& path() const { return path_; }
  bool ok() const { return !path_.empty(); }

 private:
  std::string path_;
};

// Makes the temporary files of CreateTempFile, with its contract.
// Implementations are safe for concurrent use.
class TempFileMaker {
 public:
  virtual ~TempFileMaker() = default;
  virtual std::string Create(const std::string& dir, const std::string& prefix) = 0;
};

// The POSIX maker; lives for the process.
TempFileMaker& PosixTempFileMaker();
// Installs `maker` (not owned) for the whole process; nullptr goes back to
// the POSIX maker. For tests; not safe while other threads make files.
void SetTempFileMakerForTesting(TempFileMaker* maker);

}  // namespace zel::platform
