#include "common/lifecycle.h"

#include "ccca/ccca_workers.h"
#include "common/config_caches.h"
#include "common/console.h"
#include "common/secret_key_table.h"

namespace zel {

void LibraryLoad() {
  char home[260] = {};
  getHomeDir(home, sizeof home);
  CreateConfigCaches(home);
  SecretKeyTable::Load();
}

void LibraryUnload() {
  ccca::DrainCCCAWorkers();
  SecretKeyTable::Unload();
  DestroyConfigCaches();
}

}  // namespace zel
