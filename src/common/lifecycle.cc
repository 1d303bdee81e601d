#include "common/lifecycle.h"

#include "common/secret_key_table.h"

namespace zel {

void LibraryLoad() {
  SecretKeyTable::Load();
}

void LibraryUnload() {
  SecretKeyTable::Unload();
}

}  // namespace zel
