// Load-time set-up and unload of the library's process-wide state
// (configuration caches, the mail critical section, the key table).
// LibraryLoad runs once when libzelnotify.so is loaded, LibraryUnload once
// when it is unloaded, in reverse order. Tests call them directly under
// their own machine root. Neither throws.
#pragma once

namespace zel {
void LibraryLoad();
void LibraryUnload();
}  // namespace zel
