/*
 * Holds the alert settings records as function-local statics made on first use, and the zelscan
 * path behind a mutex so that readers get a whole copy.
 */
#include "outbreak/alert_settings.h"

#include <mutex>

namespace {
std::mutex g_zelscanMu;
std::string g_zelscanPath;  // guarded by g_zelscanMu
}  // namespace

OutbreakAlertSettings& VirusAlertSettings() {
  static OutbreakAlertSettings settings;
  return settings;
}

OutbreakAlertSettings& SpywareAlertSettings() {
  static OutbreakAlertSettings settings;
  return settings;
}

AlertTransportSettings& TransportSettings() {
  static AlertTransportSettings settings;
  return settings;
}

std::string ZelscanPath() {
  std::lock_guard<std::mutex> lock(g_zelscanMu);
  return g_zelscanPath;
}

void SetZelscanPath(const std::string& path) {
  std::lock_guard<std::mutex> lock(g_zelscanMu);
  // A path of 260 bytes or more is stored as empty.
  g_zelscanPath = path.size() < 260 ? path : std::string();
}
