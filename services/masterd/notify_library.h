// Loading libzelnotify.so (and libqxnotify.so) the way the server's master
// service loads zelNotify.dll: from the executable's own directory, else
// from the install library directory, always through the integrity check of
// zel::platform::LoadModuleChecked; then the exports are resolved by name.
// Shared by zel-masterd and zelctl. A NotifyLibrary has one owner; the
// functions it hands out may be called from any thread while it lives.
#pragma once

#include <string>
#include <vector>

#include "platform/module.h"
#include "zelnotify.h"

namespace zel::host {

// Where a companion library called `fileName` is looked for, in order: the
// executable's directory, the install library directory next to it
// (<exe dir>/../lib), then the configured install library directory.
std::vector<std::string> LibraryCandidates(const std::string& fileName);

// Loads `explicitPath` when it is not empty, else the first candidate of
// `fileName` that exists. 0 and *loadedFrom set, or an errno value with the
// reason in *detail (ENOENT: no candidate exists).
int LoadLibraryFile(const std::string& fileName, const std::string& explicitPath,
                    platform::Module* out, std::string* loadedFrom, std::string* detail);

// The exports of libzelnotify.so.
struct NotifyExports {
  decltype(&::zelNO_doProcess) doProcess = nullptr;
  decltype(&::SendOutbreakAlertForCCCA) sendOutbreakAlertForCcca = nullptr;
  decltype(&::NotifyByESMTP) notifyByEsmtp = nullptr;
  decltype(&::NodifyByEmail) nodifyByEmail = nullptr;
  decltype(&::NodifyByEventLog) nodifyByEventLog = nullptr;
  decltype(&::NodifyBySNMP) nodifyBySnmp = nullptr;
};

class NotifyLibrary {
 public:
  static constexpr char kFileName[] = "libzelnotify.so";

  // Loads the library (see LoadLibraryFile) and resolves every export; a
  // library that lacks one is refused (EINVAL) and unloaded.
  int Load(const std::string& explicitPath, std::string* detail);
  const NotifyExports& exports() const { return exports_; }
  const std::string& path() const { return path_; }

 private:
  platform::Module module_;
  NotifyExports exports_;
  std::string path_;
};

}  // namespace zel::host
