// The present time of the outbreak check (seconds since 1970 UTC). Tests
// fix "now" with SetAlertClockForTesting; everything in outbreak/ asks
// AlertNow() instead of the system clock.
#pragma once

#include <cstdint>

namespace zel::outbreak {

using AlertClockFn = int64_t (*)();

// The present time: time(nullptr), or the test clock when one is set.
int64_t AlertNow();

// Installs `clock` for the whole process; nullptr goes back to the system
// clock. For tests; not safe while another thread runs a check.
void SetAlertClockForTesting(AlertClockFn clock);

}  // namespace zel::outbreak
