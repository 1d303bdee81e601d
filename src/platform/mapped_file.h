// A whole file mapped read-only into memory (the stand-in for
// CreateFileMapping + MapViewOfFile on a result file). The mapping and the
// descriptor are released when the object goes away or on Reset. Not
// thread-safe; the view may be read from any thread while the object lives.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/unique_fd.h"

namespace zel::platform {

class MappedFile {
 public:
  MappedFile() = default;
  ~MappedFile() { Reset(); }
  MappedFile(const MappedFile&) = delete;
  MappedFile& operator=(const MappedFile&) = delete;

  // Opens `path` for reading; a symbolic link is refused. 0 or an errno.
  int Open(const std::string& path);
  // Maps the opened file whole. 0 or an errno (EINVAL for an empty file).
  int Map();

  const uint8_t* data() const { return data_; }
  size_t size() const { return size_; }
  void Reset();

 private:
  UniqueFd fd_;
  uint8_t* data_ = nullptr;
  size_t size_ = 0;
};

}  // namespace zel::platform
