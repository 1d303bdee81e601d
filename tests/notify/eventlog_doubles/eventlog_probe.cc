// Usage: zel_eventlog_probe EVENT_TYPE EVENT_ID MESSAGE
// Writes one entry with SendSysEventLogbyType and prints its status.
#include <cstdio>
#include <cstdlib>

#include "notify/event_log.h"

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: %s EVENT_TYPE EVENT_ID MESSAGE\n", argv[0]);
    return 2;
  }
  auto type = static_cast<uint32_t>(std::strtoul(argv[1], nullptr, 0));
  auto id = static_cast<int32_t>(std::strtoul(argv[2], nullptr, 0));
  std::printf("status %d\n", SendSysEventLogbyType(type, id, argv[3]));
  return 0;
}
