// Loading of companion shared libraries (LoadLibrary, GetProcAddress,
// FreeLibrary), with an integrity check in place of the signature check.
//
// LoadModuleChecked loads a library only when it is a regular file (not a
// symbolic link), owned by root or by the process's effective user, not
// writable by its group or others, in a directory that is owned by root or
// that user and not writable by group or others unless it is sticky. The
// checks are made on opened descriptors (the directory, then the file in it
// without following links) and the library is then loaded by the resolved
// real path of the checked file; between the two only root or the owner
// could change that directory. Loading "/proc/self/fd/N" instead would be
// wrong: the dynamic loader remembers libraries by name, so a later load of
// another file that got the same descriptor number would return the first
// library.
//
// Thread-safe: each Module is one reference to the library, counted by the
// dynamic loader; a Module object itself has one owner at a time.
#pragma once

#include <string>

namespace zel::platform {

class Module {
 public:
  Module() = default;
  ~Module() { Unload(); }
  Module(Module&& other) noexcept;
  Module& operator=(Module&& other) noexcept;
  Module(const Module&) = delete;
  Module& operator=(const Module&) = delete;

  bool loaded() const { return handle_ != nullptr; }
  // The address of the exported symbol `name`; nullptr when the library
  // has no such symbol or nothing is loaded.
  void* Symbol(const char* name) const;
  // Gives up this reference to the library. True when one was held and the
  // loader released it; the object is empty afterwards either way.
  bool Unload();

 private:
  friend int LoadModuleChecked(const std::string& path, Module* out, std::string* detail);
  void* handle_ = nullptr;
};

// Checks and loads the library at the absolute `path` into *out (which
// first gives up what it held). Returns 0, or: EINVAL the path is not
// absolute; ENOENT no such file or directory; EPERM the file or its
// directory fails the check; ENOEXEC the loader refused the file (not a
// library, unresolved symbols); another errno value when the file cannot be
// opened. On failure *out is empty and *detail (when given) says why in a
// line of text fit for a trace.
int LoadModuleChecked(const std::string& path, Module* out, std::string* detail = nullptr);

}  // namespace zel::platform
