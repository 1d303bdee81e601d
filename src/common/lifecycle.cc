#include "common/lifecycle.h"

namespace zel {
void LibraryLoad() {}
void LibraryUnload() {}
}  // namespace zel
