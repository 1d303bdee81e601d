#include "notify_library.h"

#include <errno.h>
#include <sys/stat.h>

#include "platform/process.h"

#include <limits.h>
#include <stdlib.h>

// The install library directory, relative to the install prefix (lib) and
// as configured (/usr/local/lib); the relative one is tried first, from the
// executable's directory, so that an install under another prefix finds
// its own libraries.
#ifndef ZEL_INSTALL_LIBDIR
#define ZEL_INSTALL_LIBDIR "lib"
#endif
#ifndef ZEL_INSTALL_FULL_LIBDIR
#define ZEL_INSTALL_FULL_LIBDIR "/usr/lib"
#endif

namespace zel::host {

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
  std::string exeDir = platform::ExecutableDir();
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

int LoadLibraryFile(const std::string& fileName, const std::string& explicitPath,
                    platform::Module* out, std::string* loadedFrom, std::string* detail) {
  std::vector<std::string> candidates;
  if (!explicitPath.empty()) {
    candidates.push_back(explicitPath);
  } else {
    for (const std::string& c : LibraryCandidates(fileName)) {
      struct stat st;
      if (lstat(c.c_str(), &st) == 0) candidates.push_back(c);
    }
    if (candidates.empty()) {
      std::string where;
      for (const std::string& c : LibraryCandidates(fileName)) where += " " + c;
      *detail = fileName + " not found (looked at" + where + ")";
      return ENOENT;
    }
  }
  // Only the first existing candidate is tried: a library that fails the
  // integrity check must not be passed over silently for another one.
  int rc = platform::LoadModuleChecked(candidates[0], out, detail);
  if (rc == 0) *loadedFrom = candidates[0];
  return rc;
}

int NotifyLibrary::Load(const std::string& explicitPath, std::string* detail) {
  platform::Module module;
  std::string from;
  if (int rc = LoadLibraryFile(kFileName, explicitPath, &module, &from, detail); rc != 0)
    return rc;
  NotifyExports e;
  struct Want {
    const char* name;
    void** slot;
  };
  const Want wants[] = {
      {"zelNO_doProcess", reinterpret_cast<void**>(&e.doProcess)},
      {"SendOutbreakAlertForCCCA", reinterpret_cast<void**>(&e.sendOutbreakAlertForCcca)},
      {"NotifyByESMTP", reinterpret_cast<void**>(&e.notifyByEsmtp)},
      {"NodifyByEmail", reinterpret_cast<void**>(&e.nodifyByEmail)},
      {"NodifyByEventLog", reinterpret_cast<void**>(&e.nodifyByEventLog)},
      {"NodifyBySNMP", reinterpret_cast<void**>(&e.nodifyBySnmp)},
  };
  for (const Want& w : wants) {
    *w.slot = module.Symbol(w.name);
    if (*w.slot == nullptr) {
      *detail = from + " does not export " + w.name;
      return EINVAL;
    }
  }
  module_ = std::move(module);
  exports_ = e;
  path_ = from;
  return 0;
}

}  // namespace zel::host
