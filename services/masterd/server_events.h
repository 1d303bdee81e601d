// The server's stop and shutdown events, which zel-masterd owns as the
// master service owns them: created (or opened) and reset at start, the stop
// event set when the service stops, the shutdown event when the system
// shuts down. C&C alert workers in the library give up their wait for
// logs when either is set. Thread-safe once created.
#pragma once

#include <string>

#include "platform/named_event.h"

namespace zel::masterd {

constexpr char kStopEventName[] = "Quillon_Corvane_Server_Stop_Event";
constexpr char kShutdownEventName[] = "Quillon_Corvane_Server_Shutdown_Event";

class ServerEvents {
 public:
  // Creates both events (or opens them) and resets them. 0, or an errno
  // value with the reason in *detail.
  int Create(std::string* detail);
  int SignalStop() const { return stop_.Set(); }
  int SignalShutdown() const { return shutdown_.Set(); }

 private:
  platform::NamedEvent stop_;
  platform::NamedEvent shutdown_;
};

}  // namespace zel::masterd
