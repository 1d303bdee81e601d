// The bytes of resources.txt, embedded at build time (embed_resources.cmake).
// kEmbeddedResourceData holds kEmbeddedResourceSize bytes and a final NUL.
#pragma once

#include <cstddef>

namespace zel::consoleres {

extern const unsigned char kEmbeddedResourceData[];
extern const size_t kEmbeddedResourceSize;

}  // namespace zel::consoleres
