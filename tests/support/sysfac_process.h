// Second processes for the platform tests (events and the level map across
// processes, zelctl as a child), and a way to know that a thread has gone to
// sleep in a wait. Not thread-safe: fork only while the test runs no other
// threads.
#pragma once

#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

namespace zel::test {

class Child {
 public:
  // Runs `fn` in a forked child that exits with fn's result.
  static Child Fork(const std::function<int()>& fn);
  // Runs the program argv[0] with argv, its standard output captured.
  static Child Spawn(const std::vector<std::string>& argv);

  Child(Child&& other) noexcept;
  Child& operator=(Child&&) = delete;
  Child(const Child&) = delete;
  ~Child();  // kills and reaps a child that is still running

  pid_t pid() const { return pid_; }

  // Waits for the child to end and returns its exit code (-1 when a signal
  // ended it); *out receives what it wrote to standard output (Spawn only).
  int Wait(std::string* out = nullptr);

 private:
  Child(pid_t pid, int outFd) : pid_(pid), outFd_(outFd) {}
  pid_t pid_ = -1;
  int outFd_ = -1;
};

// Spawn and Wait in one call.
int RunProgram(const std::vector<std::string>& argv, std::string* out = nullptr);

// The zelctl program of this build.
std::string ZelctlPath();

// Returns once the thread or process `id` sleeps in poll (or ppoll), that is
// once a wait has made its first check and blocked; false when that has not
// happened within 30 seconds.
bool WaitUntilInPoll(pid_t id);

}  // namespace zel::test
