// The transport library's status codes (notify/transport.h) in words, for
// the commands that report what a send did.
#pragma once

#include <cstdint>
#include <string>

namespace zelctl {

// "done" for 0; the meaning of every code of notify/transport.h; for any
// other value "unknown status N".
std::string TransportStatusText(int32_t status);

}  // namespace zelctl
