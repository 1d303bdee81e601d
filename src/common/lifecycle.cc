#include "common/lifecycle.h"

#include <atomic>
#include <cstdlib>

#include "ccca/ccca_workers.h"
#include "common/config_caches.h"
#include "common/console.h"
#include "common/secret_key_table.h"

namespace zel {

namespace {

std::atomic<bool> g_loaded{false};
std::atomic<bool> g_exitHandlerSet{false};

// A process that exits with the library loaded runs the library's ELF
// destructor only after its static objects are destroyed; the unload
// happens here instead, among the exit handlers, while they still live.
// (At dlclose the ELF destructor runs first, and this finds nothing to do.)
void UnloadAtExit() { LibraryUnload(); }

}  // namespace

void LibraryLoad() {
  char home[260] = {};
  getHomeDir(home, sizeof home);
  CreateConfigCaches(home);
  SecretKeyTable::Load();
  g_loaded.store(true);
  if (!g_exitHandlerSet.exchange(true)) std::atexit(UnloadAtExit);
}

void LibraryUnload() {
  if (!g_loaded.exchange(false)) return;
  ccca::DrainCCCAWorkers();
  SecretKeyTable::Unload();
  DestroyConfigCaches();
}

}  // namespace zel
