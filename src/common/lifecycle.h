// Load-time set-up and unload of the library's process-wide state
// (configuration caches, the mail critical section, the key table).
// LibraryLoad runs once when libzelnotify.so is loaded, LibraryUnload once
// when it is unloaded, in reverse order; a process that exits with the
// library loaded unloads it among its exit handlers, before its static
// objects go. LibraryUnload without a LibraryLoad before it does nothing.
// Tests call them directly under their own machine root. Neither throws.
#pragma once

namespace zel {
void LibraryLoad();
void LibraryUnload();
}  // namespace zel
