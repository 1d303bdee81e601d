// Pager messages through a GSM modem on $ZEL_ROOT/dev/ttyS<port>, in SMS
// text mode: AT, ATE0, AT+CMGF=1, AT+CSCS, AT+CSMP, AT+CMGS="<number>",
// the "> " prompt, the text and Ctrl-Z, then +CMGS: and OK. Each answer is
// awaited at most pager_step_timeout_ms (the final one
// pager_send_timeout_ms); a failed dialogue starts again from AT, up to
// `attempts` times. Calls for the same port wait for each other.
// Thread-safe.
#pragma once

#include <cstdint>
#include <string_view>

namespace qx {

// 1 when the modem confirmed the message, 0 otherwise (bad number, no
// device, refusals, time-outs on every attempt).
int SendPage(std::string_view number, std::string_view message, int32_t attempts,
             uint16_t port);

}  // namespace qx
