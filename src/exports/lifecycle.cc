// Runs the library's load-time set-up and its unload, as DllMain did.
#include "common/lifecycle.h"

namespace {
__attribute__((constructor)) void OnLoad() { zel::LibraryLoad(); }
__attribute__((destructor)) void OnUnload() { zel::LibraryUnload(); }
}  // namespace
