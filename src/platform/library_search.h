// Where the project's shared libraries are looked for, and loading one from
// there through the integrity check of module.h.
//
// The server loads its companions from the executable's own directory; an
// installed tree keeps programs in bin/ or sbin/ and libraries in lib/, so
// the install library directories follow. Thread-safe (no state).
#pragma once

#include <string>
#include <vector>

#include "platform/module.h"

namespace zel::platform {

// The paths where a library called `fileName` is looked for, in order and
// without repeats: the executable's directory, the install library
// directory next to it (<exe dir>/../lib, resolved), then the configured
// install library directory.
std::vector<std::string> LibraryCandidates(const std::string& fileName);

// Loads `explicitPath` when it is not empty, else the first candidate of
// `fileName` that exists (only that one: a library refused by the check is
// never passed over for another). Returns 0 with *loadedFrom set, or an
// errno value of LoadModuleChecked with the reason in *detail (ENOENT: no
// candidate exists; *detail lists where it looked).
int LoadLibraryFile(const std::string& fileName, const std::string& explicitPath, Module* out,
                    std::string* loadedFrom, std::string* detail);

}  // namespace zel::platform
