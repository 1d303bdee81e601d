/*
 * Writes the home directory plus "temp/" into the caller's buffer, creating that directory first
 * when it is missing.
 */
#include "outbreak/temp_dir.h"

#include <cstring>
#include <string>

#include "common/console.h"
#include "platform/root.h"

void getTempDir(size_t size, char* buffer) {
  if (buffer == nullptr || size == 0) return;
  buffer[0] = '\0';
  char home[260] = {};
  getHomeDir(home, sizeof home);
  if (home[0] == '\0') return;
  std::string dir = std::string(home) + "temp/";
  // MakeDirs gets the path without its trailing slash, and runs before the size check, so the
  // directory exists even when the buffer is too small.
  zel::platform::MakeDirs(dir.substr(0, dir.size() - 1), 0700);
  if (dir.size() + 1 > size) return;
  memcpy(buffer, dir.c_str(), dir.size() + 1);
}
