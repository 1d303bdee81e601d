#include "server_events.h"

#include <system_error>

namespace zel::masterd {

int ServerEvents::Create(std::string* detail) {
  for (auto [name, event] : {std::pair{kStopEventName, &stop_}, {kShutdownEventName, &shutdown_}}) {
    int rc = platform::NamedEvent::Create(name, false, event);
    // An event left set by an earlier run would end every C&C wait at once.
    if (rc == 0) rc = event->Reset();
    if (rc != 0) {
      *detail = std::string("event ") + name + ": " + std::generic_category().message(rc);
      return rc;
    }
  }
  return 0;
}

}  // namespace zel::masterd
