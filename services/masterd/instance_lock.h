// One zel-masterd per machine root: the process holds an exclusive lock on
// $ZEL_ROOT/run/zel/masterd.pid for its whole life and writes its process
// id into it (two services would run overlapping outbreak checks, which
// the library does not allow).
#pragma once

#include <string>

namespace zel::masterd {

class InstanceLock {
 public:
  InstanceLock() = default;
  ~InstanceLock();
  InstanceLock(const InstanceLock&) = delete;
  InstanceLock& operator=(const InstanceLock&) = delete;

  // Takes the lock without waiting. 0; EWOULDBLOCK when another process
  // holds it; another errno value with the reason in *detail.
  int Acquire(std::string* detail);
  // Writes the calling process's id (after --daemon has forked). 0 or errno.
  int WritePid();

 private:
  int fd_ = -1;
  std::string path_;
};

// $ZEL_ROOT/run/zel/masterd.pid.
std::string PidFilePath();

}  // namespace zel::masterd
