/*
 * Loads shared libraries with dlopen only after checking the ownership and permissions of the file
 * and its directory on opened descriptors. LoadModuleChecked first empties the output Module. It
 * opens the directory, then opens the file relative to it without following links, and loads the
 * resolved path of that descriptor. A Module owns one dlopen handle, which moves between objects
 * and is closed by Unload or the destructor. Refusals fill the optional detail text and return an
 * errno-style code.
 */
#include "platform/module.h"

#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <system_error>
#include <utility>

#include "platform/file_util.h"
#include "platform/unique_fd.h"

namespace zel::platform {
namespace {

bool TrustedOwner(const struct stat& st) { return st.st_uid == 0 || st.st_uid == geteuid(); }

bool WritableByOthers(const struct stat& st) { return (st.st_mode & (S_IWGRP | S_IWOTH)) != 0; }

// Fills *detail and returns `code`.
int Refuse(int code, std::string* detail, const std::string& text) {
  if (detail != nullptr) *detail = text;
  return code;
}

int RefuseErrno(int code, std::string* detail, const std::string& what) {
  return Refuse(code, detail, what + ": " + std::generic_category().message(code));
}

// The real path of an open descriptor ("" when /proc cannot tell, or the
// path does not fit).
std::string RealPathOf(const UniqueFd& fd) {
  char buf[PATH_MAX];
  std::string link = "/proc/self/fd/" + std::to_string(fd.get());
  ssize_t n = readlink(link.c_str(), buf, sizeof buf);
  // A result that fills the whole buffer may have been cut off, so it is treated as unknown, as is
  // a failed readlink.
  if (n <= 0 || n == static_cast<ssize_t>(sizeof buf)) return {};
  return std::string(buf, static_cast<size_t>(n));
}

}  // namespace

Module::Module(Module&& other) noexcept : handle_(std::exchange(other.handle_, nullptr)) {}

Module& Module::operator=(Module&& other) noexcept {
  if (this != &other) {
    // The held handle is released before taking over the other one, so a reassigned Module drops
    // its old reference.
    Unload();
    handle_ = std::exchange(other.handle_, nullptr);
  }
  return *this;
}

void* Module::Symbol(const char* name) const {
  if (handle_ == nullptr || name == nullptr) return nullptr;
  return dlsym(handle_, name);
}

bool Module::Unload() {
  void* h = std::exchange(handle_, nullptr);
  return h != nullptr && dlclose(h) == 0;
}

int LoadModuleChecked(const std::string& path, Module* out, std::string* detail) {
  out->Unload();
  if (path.empty() || path.front() != '/' || path.back() == '/')
    return Refuse(EINVAL, detail, "not an absolute file path: " + path);
  std::string dir = DirName(path);
  // For "/opt/x/libz.so", dir is "/opt/x" and base is "libz.so"; the trailing-slash check above
  // keeps base non-empty.
  std::string base = path.substr(path.find_last_of('/') + 1);

  UniqueFd dirFd(open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!dirFd.valid()) return RefuseErrno(errno, detail, dir);
  struct stat dst;
  if (fstat(dirFd.get(), &dst) != 0) return RefuseErrno(errno, detail, dir);
  if (!TrustedOwner(dst))
    return Refuse(EPERM, detail, dir + " is owned by another user");
  // A directory writable by its group or others passes only when the sticky bit is set.
  if (WritableByOthers(dst) && (dst.st_mode & S_ISVTX) == 0)
    return Refuse(EPERM, detail, dir + " is writable by its group or others");

  // O_NONBLOCK: a FIFO planted under the name must not block the open.
  UniqueFd fd(openat(dirFd.get(), base.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
  if (!fd.valid()) {
    if (errno == ELOOP) return Refuse(EPERM, detail, path + " is a symbolic link");
    return RefuseErrno(errno, detail, path);
  }
  struct stat st;
  if (fstat(fd.get(), &st) != 0) return RefuseErrno(errno, detail, path);
  if (!S_ISREG(st.st_mode)) return Refuse(EPERM, detail, path + " is not a regular file");
  if (!TrustedOwner(st)) return Refuse(EPERM, detail, path + " is owned by another user");
  if (WritableByOthers(st))
    return Refuse(EPERM, detail, path + " is writable by its group or others");

  std::string real = RealPathOf(fd);
  // When /proc gives no path, the checked path itself is loaded.
  if (real.empty()) real = path;
  void* handle = dlopen(real.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    const char* why = dlerror();
    return Refuse(ENOEXEC, detail, why != nullptr ? why : path + ": cannot be loaded");
  }
  out->handle_ = handle;
  return 0;
}

}  // namespace zel::platform
