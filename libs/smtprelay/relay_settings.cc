#include "relay_settings.h"

#include <sys/stat.h>

#include "platform/root.h"

namespace smtprelay {
namespace {

bool IsDirectory(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

qx::Settings RelaySettings(const qx::Settings& base, bool ssl, const std::string& certPath) {
  qx::Settings s = base;
  if (ssl) s.smtpStartTls = qx::StartTls::kRequire;
  if (!certPath.empty()) {
    // The client roots these paths itself; only the kind is decided here.
    if (IsDirectory(zel::platform::RootedPath(certPath))) {
      s.smtpCaPath = certPath;
      s.smtpCaFile.clear();
    } else {
      s.smtpCaFile = certPath;
      s.smtpCaPath.clear();
    }
  }
  return s;
}

}  // namespace smtprelay
