// Loading libzelnotify.so (and libqxnotify.so) the way the server's master
// service loads zelNotify.dll: where platform/library_search.h looks (the
// executable's own directory, else the install library directory), always
// through the integrity check; then the exports are resolved by name.
// Shared by zel-masterd and zelctl. A NotifyLibrary has one owner; the
// functions it hands out may be called from any thread while it lives.
#pragma once

#include <string>
#include <vector>

#include "platform/module.h"
#include "zelnotify.h"

namespace zel::host {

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

  // Loads the library (see platform::LoadLibraryFile) and resolves every export; a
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
