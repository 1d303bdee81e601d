// Where the trace reads the shared level map. Internal to the trace.
#pragma once

#include <cstdint>

namespace zel::trace {

// The level map's current value; 0 (every level passes) when there is no
// map. Lock-free.
uint32_t LevelMapValue();

}  // namespace zel::trace
