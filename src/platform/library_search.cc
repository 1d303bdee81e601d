#include "platform/library_search.h"

#include <errno.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>

#include "platform/process.h"

// The install library directory relative to the install prefix (lib) and
// as configured (/usr/local/lib); the relative one is tried first, from the
// executable's directory, so that a tree installed under another prefix
// finds its own libraries.
#ifndef ZEL_INSTALL_LIBDIR
#define ZEL_INSTALL_LIBDIR "lib"
#endif
#ifndef ZEL_INSTALL_FULL_LIBDIR
#define ZEL_INSTALL_FULL_LIBDIR "/usr/lib"
#endif

namespace zel::platform {

namespace {
// The directory with ".." and symbolic links resolved; `dir` itself when it
// does not exist.
std::string RealDir(const std::string& dir) {
  char buf[PATH_MAX];
  return realpath(dir.c_str(), buf) != nullptr ? std::string(buf) : dir;
}
}  // namespace

std::vector<std::string> LibraryCandidates(const std::string& fileName) {
  std::vector<std::string> dirs;
  std::string exeDir = ExecutableDir();
  if (!exeDir.empty()) {
    dirs.push_back(exeDir);
    dirs.push_back(RealDir(exeDir + "/../" + ZEL_INSTALL_LIBDIR));
  }
  dirs.push_back(ZEL_INSTALL_FULL_LIBDIR);
  std::vector<std::string> out;
  for (const std::string& d : dirs) {
    std::string path = d + "/" + fileName;
    bool seen = false;
    for (const std::string& o : out) seen = seen || o == path;
    if (!seen) out.push_back(path);
  }
  return out;
}

int LoadLibraryFile(const std::string& fileName, const std::string& explicitPath, Module* out,
                    std::string* loadedFrom, std::string* detail) {
  std::string path = explicitPath;
  if (path.empty()) {
    const std::vector<std::string> candidates = LibraryCandidates(fileName);
    for (const std::string& c : candidates) {
      struct stat st;
      if (lstat(c.c_str(), &st) == 0) {
        path = c;
        break;
      }
    }
    if (path.empty()) {
      std::string where;
      for (const std::string& c : candidates) where += " " + c;
      if (detail != nullptr) *detail = fileName + " not found (looked at" + where + ")";
      return ENOENT;
    }
  }
  int rc = LoadModuleChecked(path, out, detail);
  if (rc == 0 && loadedFrom != nullptr) *loadedFrom = path;
  return rc;
}

}  // namespace zel::platform
