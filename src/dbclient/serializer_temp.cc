/*
 * Chooses the folder for serializer temp files and checks result-file paths against it. The folder
 * is the registry value Local_Path plus "temp"; when that value cannot be read, it is a rooted
 * fallback folder created with mode 0700. A result file is accepted only when the path itself is a
 * regular file, not a link, and its resolved parent folder equals one of the two resolved
 * candidates.
 */
#include "dbclient/serializer_temp.h"

#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <vector>

#include "platform/file_util.h"
#include "platform/registry.h"
#include "platform/root.h"

namespace zel::dbclient {
namespace {

constexpr const char* kInformationKey = "SOFTWARE\\Quillon\\Corvane\\service\\Information";

// Local_Path + "temp", or "" when the value cannot be read.
std::string LocalPathTemp() {
  using namespace zel::platform;
  uint32_t size = 0, type = 0;
  // The first query asks only for the type and size; only string types with a nonzero size are
  // read.
  if (RegQueryValueA(kInformationKey, "Local_Path", &type, nullptr, &size) != RegStatus::kOk ||
      (type != kRegSz && type != kRegExpandSz) || size == 0)
    return {};
  std::vector<char> buf(size);
  if (RegQueryValueA(kInformationKey, "Local_Path", &type, buf.data(), &size) != RegStatus::kOk)
    return {};
  std::string path(buf.data());
  if (path.empty()) return {};
  if (path.back() != '/') path.push_back('/');
  return path + "temp";
}

std::string FallbackFolder() { return zel::platform::RootedPath("/var/cache/zel/temp"); }

std::string RealPath(const std::string& path) {
  char buf[PATH_MAX];
  if (realpath(path.c_str(), buf) == nullptr) return {};
  return buf;
}

}  // namespace

std::string SerializerTempFolder() {
  std::string folder = LocalPathTemp();
  if (!folder.empty()) return folder;
  folder = FallbackFolder();
  struct stat st;
  // An existing fallback path that is not a folder gives "" rather than being replaced.
  if (stat(folder.c_str(), &st) == 0) return S_ISDIR(st.st_mode) ? folder : std::string();
  if (!zel::platform::MakeDirs(folder, 0700)) return {};
  chmod(folder.c_str(), 0700);
  return folder;
}

bool IsAcceptedResultFile(const std::string& path) {
  struct stat st;
  if (path.empty() || lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  std::string dir = RealPath(zel::platform::DirName(path));
  if (dir.empty()) return false;
  for (const std::string& folder : {LocalPathTemp(), FallbackFolder()}) {
    if (!folder.empty() && RealPath(folder) == dir) return true;
  }
  return false;
}

}  // namespace zel::dbclient
