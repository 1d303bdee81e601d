// readResultFile: the result file that the database service named in its
// answer. The name comes from another process and the file is deleted
// after reading, so only a regular file directly inside the server's temp
// folder (Local_Path + "temp/") is opened, never through a symbolic link,
// and only the file that was read is removed.
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "common/console.h"
#include "common/trace.h"
#include "dbclient/db_queries.h"
#include "platform/unique_fd.h"

namespace {

using zel::platform::UniqueFd;

constexpr size_t kPieceBytes = 4096;

std::string RealPath(const std::string& path) {
  char buf[PATH_MAX];
  if (realpath(path.c_str(), buf) == nullptr) return {};
  return buf;
}

// The server's temp folder, resolved; "" when Local_Path is unknown.
std::string TempFolder() {
  char home[PATH_MAX] = {};
  getHomeDir(home, sizeof home);
  if (home[0] == '\0') return {};
  return RealPath(std::string(home) + "temp");
}

// Splits `path` into its folder and its last component; false when the
// last component is empty, "." or "..".
bool SplitPath(const std::string& path, std::string* folder, std::string* base) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return false;
  *folder = slash == 0 ? std::string("/") : path.substr(0, slash);
  *base = path.substr(slash + 1);
  return !base->empty() && *base != "." && *base != "..";
}

bool ReadAll(int fd, std::string* answer) {
  char piece[kPieceBytes];
  while (true) {
    ssize_t n = read(fd, piece, sizeof piece);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) return true;
    answer->append(piece, static_cast<size_t>(n));
  }
}

}  // namespace

bool readResultFile(std::string* answer, const char* fileName) {
  std::string name = fileName != nullptr ? fileName : "";
  struct stat st;
  if (lstat(name.c_str(), &st) != 0) {
    ZEL_TRACE(5, "stat file %s failed! err = %d", name.c_str(), errno);
    return false;
  }
  std::string temp = TempFolder();
  std::string folder, base;
  if (temp.empty() || !SplitPath(name, &folder, &base) || RealPath(folder) != temp ||
      !S_ISREG(st.st_mode)) {
    ZEL_TRACE(5, "[readResultFile] refused %s: not a regular file in the temp folder [%s]",
              name.c_str(), temp.c_str());
    return false;
  }
  UniqueFd dir(open(temp.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  UniqueFd file;
  if (dir.valid())
    file.reset(openat(dir.get(), base.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (!file.valid()) {
    ZEL_TRACE(5, "Open file %s failed.", name.c_str());
    return false;
  }
  struct stat opened;
  if (fstat(file.get(), &opened) != 0 || !S_ISREG(opened.st_mode)) {
    ZEL_TRACE(5, "[readResultFile] refused %s: not a regular file", name.c_str());
    return false;
  }
  answer->clear();
  answer->reserve(static_cast<size_t>(opened.st_size));
  if (!ReadAll(file.get(), answer)) {
    ZEL_TRACE(5, "Open file %s failed.", name.c_str());
    return false;
  }
  // Delete the name only while it still stands for the file that was read.
  struct stat now;
  if (fstatat(dir.get(), base.c_str(), &now, AT_SYMLINK_NOFOLLOW) == 0 &&
      now.st_dev == opened.st_dev && now.st_ino == opened.st_ino)
    unlinkat(dir.get(), base.c_str(), 0);
  return true;
}
