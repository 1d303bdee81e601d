/*
 * Keeps one zel-masterd per machine root with an exclusive flock on the pid file. Acquire takes
 * the lock and keeps the descriptor open for the object's life. WritePid then writes the process
 * id into the already locked file.
 */
#include "instance_lock.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <string>
#include <system_error>

#include "platform/file_util.h"
#include "platform/root.h"

namespace zel::masterd {

std::string PidFilePath() { return platform::RootedPath("/run/zel/masterd.pid"); }

// The file stays when the service ends: removing it while another process
// may have it open would let two processes lock two different files.
InstanceLock::~InstanceLock() {
  if (fd_ >= 0) close(fd_);
}

int InstanceLock::Acquire(std::string* detail) {
  path_ = PidFilePath();
  // Creates the run directory first so that open can create the file; if that fails, the failure
  // surfaces as open's errno.
  platform::MakeDirs(platform::DirName(path_), 0755);
  // O_NOFOLLOW refuses a symbolic link in the file's place, and O_CLOEXEC keeps the descriptor out
  // of programs the process executes.
  int fd = open(path_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
  if (fd < 0) {
    int e = errno;
    *detail = path_ + ": " + std::generic_category().message(e);
    return e;
  }
  int rc;
  do {
    rc = flock(fd, LOCK_EX | LOCK_NB);
  } while (rc != 0 && errno == EINTR);
  // On failure the descriptor is closed and fd_ stays -1.
  if (rc != 0) {
    int e = errno;
    close(fd);
    *detail = e == EWOULDBLOCK ? "another zel-masterd runs (" + path_ + " is locked)"
                               : path_ + ": " + std::generic_category().message(e);
    return e;
  }
  fd_ = fd;
  return 0;
}

int InstanceLock::WritePid() {
  std::string text = std::to_string(getpid()) + "\n";
  // Truncating first removes a longer id left by an earlier process. A short write is reported as
  // EIO.
  if (ftruncate(fd_, 0) != 0) return errno;
  ssize_t n;
  do {
    n = pwrite(fd_, text.data(), text.size(), 0);
  } while (n < 0 && errno == EINTR);
  return n == static_cast<ssize_t>(text.size()) ? 0 : (n < 0 ? errno : EIO);
}

}  // namespace zel::masterd
