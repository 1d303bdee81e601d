// Placeholder until the .reg file store exists: values live in memory for
// the life of the process.
#include "platform/registry.h"

namespace zel::platform {
std::unique_ptr<Registry> NewFileRegistry(const std::string&) { return NewMemRegistry(); }
}  // namespace zel::platform
