/*
 * Loads the notify library through platform::LoadLibraryFile and resolves each of its six exports
 * by name into a local NotifyExports. The module, the exports and the path are stored in the
 * members only when every export is found.
 */
#include "notify_library.h"

#include <errno.h>

#include "platform/library_search.h"

namespace zel::host {

int NotifyLibrary::Load(const std::string& explicitPath, std::string* detail) {
  platform::Module module;
  std::string from;
  if (int rc = platform::LoadLibraryFile(kFileName, explicitPath, &module, &from, detail); rc != 0)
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
  // Resolution stops at the first missing name. The still-local module is then released on return,
  // and the members keep whatever an earlier Load left in them.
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
