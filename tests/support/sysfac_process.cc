/*
 * Starts second processes for the platform tests. A Child owns a pid and, for Spawn, the read end
 * of a pipe that carries the child's standard output. Wait drains the pipe, reaps the child and
 * clears both; the destructor kills and reaps any child not yet waited for. WaitUntilInPoll
 * watches /proc until a thread blocks in poll.
 */
#include "support/sysfac_process.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>
#include <utility>

#include "support/test_root.h"

namespace zel::test {

Child Child::Fork(const std::function<int()>& fn) {
  fflush(nullptr);  // nothing buffered is written twice
  pid_t pid = fork();
  if (pid == 0) _exit(fn());
  return Child(pid, -1);
}

Child Child::Spawn(const std::vector<std::string>& argv) {
  int fds[2] = {-1, -1};
  // O_CLOEXEC keeps both pipe ends out of the exec'd program; dup2 makes a descriptor 1 without
  // that flag, so only standard output survives exec.
  if (pipe2(fds, O_CLOEXEC) != 0) return Child(-1, -1);
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  fflush(nullptr);
  pid_t pid = fork();
  if (pid == 0) {
    dup2(fds[1], STDOUT_FILENO);
    execv(args[0], args.data());
    _exit(127);
  }
  // The parent drops the write end, so read sees end of file once the child exits.
  close(fds[1]);
  if (pid < 0) {
    close(fds[0]);
    return Child(-1, -1);
  }
  return Child(pid, fds[0]);
}

Child::Child(Child&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)), outFd_(std::exchange(other.outFd_, -1)) {}

Child::~Child() {
  if (pid_ > 0) {
    kill(pid_, SIGKILL);
    Wait();
  }
  if (outFd_ >= 0) close(outFd_);
}

int Child::Wait(std::string* out) {
  std::string text;
  // Reads to end of file before waitpid, so a child blocked on a full pipe can finish.
  if (outFd_ >= 0) {
    char buf[4096];
    while (true) {
      ssize_t n = read(outFd_, buf, sizeof buf);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      text.append(buf, static_cast<size_t>(n));
    }
    close(outFd_);
    outFd_ = -1;
  }
  if (out != nullptr) *out = text;
  if (pid_ <= 0) return -1;
  int status = 0;
  while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
  }
  pid_ = -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

int RunProgram(const std::vector<std::string>& argv, std::string* out) {
  return Child::Spawn(argv).Wait(out);
}

std::string ZelctlPath() { return BinDir() + "/zelctl"; }

bool WaitUntilInPoll(pid_t id) {
  // /proc/<id> also answers for thread ids that it does not list.
  std::string path = "/proc/" + std::to_string(id) + "/syscall";
  auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (std::chrono::steady_clock::now() < end) {
    // The first field is the number of the system call the thread sleeps in.
    long nr = strtol(ReadWholeFile(path).c_str(), nullptr, 10);
#ifdef SYS_poll
    if (nr == SYS_poll) return true;
#endif
    if (nr == SYS_ppoll) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return false;
}

}  // namespace zel::test
