#include "common/trace_state.h"

namespace zel::trace {

// Until the shared level map is wired in, every level passes.
uint32_t LevelMapValue() { return 0; }

}  // namespace zel::trace
