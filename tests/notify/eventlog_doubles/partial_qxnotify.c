/* A transport library without ReportEventLog. Its other event-source
 * entry points succeed and hand out handle 1, so a caller that accepted
 * the library would report success. */
#include <stdint.h>

#define PARTIAL_EXPORT __attribute__((visibility("default")))

PARTIAL_EXPORT int32_t InitDefaultEventSource(const char* name, uint8_t flag) {
  (void)name;
  (void)flag;
  return 0;
}

PARTIAL_EXPORT int32_t OpenEventSource(const char* server, const char* name, uintptr_t* handle) {
  (void)server;
  (void)name;
  *handle = 1;
  return 0;
}

PARTIAL_EXPORT int32_t CloseEventSource(uintptr_t handle) {
  (void)handle;
  return 0;
}

PARTIAL_EXPORT int32_t ReportEventLogEx(uintptr_t handle, int32_t type, uint16_t category,
                                        int32_t id, const char* message, void* reserved) {
  (void)handle;
  (void)type;
  (void)category;
  (void)id;
  (void)message;
  (void)reserved;
  return 0;
}
