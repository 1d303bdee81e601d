/*
 * Open drops any earlier state and opens the file read-only. Map then maps the file's full current
 * size shared and read-only. Reset unmaps and closes, and it also runs from the destructor.
 */
#include "platform/mapped_file.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>

namespace zel::platform {

int MappedFile::Open(const std::string& path) {
  Reset();
  fd_.reset(open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  return fd_.valid() ? 0 : errno;
}

int MappedFile::Map() {
  if (!fd_.valid()) return EBADF;
  struct stat st;
  if (fstat(fd_.get(), &st) != 0) return errno;
  // A zero length cannot be mapped, so empty files return EINVAL before mmap is tried.
  if (!S_ISREG(st.st_mode) || st.st_size <= 0) return EINVAL;
  void* p = mmap(nullptr, static_cast<size_t>(st.st_size), PROT_READ, MAP_SHARED, fd_.get(), 0);
  if (p == MAP_FAILED) return errno;
  data_ = static_cast<uint8_t*>(p);
  size_ = static_cast<size_t>(st.st_size);
  return 0;
}

void MappedFile::Reset() {
  if (data_ != nullptr) munmap(data_, size_);
  data_ = nullptr;
  size_ = 0;
  fd_.reset();
}

}  // namespace zel::platform
