/*
 * Runs a forked child as nobody and opens the pipe path, so that only credentials can refuse that
 * peer.
 */
#include "support/seqpacket_peer.h"

#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/seqpacket.h"

namespace zel::test {

pid_t ForkAsNobody(const std::function<int()>& body) {
  pid_t pid = fork();
  if (pid != 0) return pid;
  gid_t group = kNobody;
  // Groups first, then group, then user: once the user is nobody, the process can no longer change
  // its groups.
  if (setgroups(1, &group) != 0 || setgid(kNobody) != 0 || setuid(kNobody) != 0) _exit(127);
  _exit(body());
}

int WaitForChild(pid_t pid) {
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void OpenPipePathToEveryone(const std::string& root, const std::string& socketPath) {
  std::string dir = zel::platform::PipeDir();
  // Every directory from the root down to the pipe directory.
  for (size_t pos = root.size(); pos != std::string::npos; pos = dir.find('/', pos + 1)) {
    chmod(dir.substr(0, pos).c_str(), 0777);
  }
  chmod(dir.c_str(), 0777);
  if (!socketPath.empty()) chmod(socketPath.c_str(), 0666);
}

}  // namespace zel::test
