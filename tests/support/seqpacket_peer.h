// A peer process with other credentials, for the pipe credential tests:
// a child forked from the test that drops to the user and group "nobody"
// (65534) and runs a body of plain system calls. Needs root.
#pragma once

#include <sys/types.h>

#include <functional>
#include <string>

namespace zel::test {

constexpr uid_t kNobody = 65534;

// Forks; the child sets group and user to nobody and exits with body()'s
// result (127 when dropping the credentials failed). Returns the child's
// pid, or -1.
pid_t ForkAsNobody(const std::function<int()>& body);
// Waits for the child: its exit code, or -1 when it did not exit normally.
int WaitForChild(pid_t pid);
// Opens the machine root's path to the pipe directory to every user
// (directories 0777 down to the pipe directory, 0666 for the socket file
// at `socketPath` when given), so that only the credential check can
// refuse a peer.
void OpenPipePathToEveryone(const std::string& root, const std::string& socketPath);

}  // namespace zel::test
