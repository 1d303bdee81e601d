/*
 * Puts absolute system paths under the ZEL_ROOT prefix from MachineRoot, which RootedPath and the
 * pipe and event paths build on, and creates directory chains.
 */
#include "platform/root.h"

#include <errno.h>
#include <stdlib.h>
#include <sys/stat.h>

namespace zel::platform {

std::string MachineRoot() {
  const char* root = getenv("ZEL_ROOT");
  if (root == nullptr) return {};
  std::string r(root);
  while (r.size() > 1 && r.back() == '/') r.pop_back();
  if (r == "/") r.clear();
  return r;
}

std::string RootedPath(std::string_view abs) {
  std::string out = MachineRoot();
  if (!abs.empty() && abs.front() != '/') out.push_back('/');
  out.append(abs);
  return out;
}

std::string PipePath(std::string_view pipeName) {
  return RootedPath("/run/zel/pipe/") + std::string(pipeName);
}

std::string EventPath(std::string_view eventName) {
  return RootedPath("/run/zel/event/") + std::string(eventName);
}

bool MakeDirs(const std::string& path, mode_t mode) {
  if (path.empty()) return false;
  struct stat st;
  if (stat(path.c_str(), &st) == 0) return S_ISDIR(st.st_mode);
  // Starting at 1 skips the leading '/': "/a/b" makes "/a", then "/a/b". EEXIST also passes for a
  // non-directory, so the final stat decides.
  for (size_t pos = 1; pos <= path.size(); ++pos) {
    if (pos != path.size() && path[pos] != '/') continue;
    std::string part = path.substr(0, pos);
    if (mkdir(part.c_str(), mode) != 0 && errno != EEXIST) return false;
  }
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace zel::platform
