// Reading small files that hold key material (the machine key, the key
// settings file). Such a file must be a regular file of at most `maxBytes`
// bytes; it is opened O_CLOEXEC and without blocking on FIFOs, and reads
// retry on EINTR. Thread-safe.
#pragma once

#include <cstddef>
#include <string>

namespace zel::platform {

enum class PrivateFileStatus {
  kOk,
  kMissing,     // no such file
  kNotRegular,  // a directory, FIFO, device...
  kTooLarge,    // more than maxBytes
  kUnreadable,  // any other open or read failure (errno kept)
};

struct PrivateFileInfo {
  // Group or others have any access, or the owner is neither root nor the
  // effective user: the content may be known or replaced by someone else.
  bool looseAccess = false;
};

// On kOk *content holds the whole file; otherwise it is left empty.
// *info (may be null) is filled whenever the file could be examined.
PrivateFileStatus ReadPrivateFile(const std::string& path, size_t maxBytes, std::string* content,
                                  PrivateFileInfo* info = nullptr);

// A short English word for a status ("missing", "not a regular file", ...).
const char* PrivateFileStatusText(PrivateFileStatus status);

}  // namespace zel::platform
