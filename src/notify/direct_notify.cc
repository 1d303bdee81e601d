// Placeholder until the direct notifications are built: nothing is sent.
#include "zelnotify.h"

extern "C" {
ZEL_EXPORT int32_t NodifyByEmail(const char*, int32_t, const char*, const char*, const char*,
                                 char*, int32_t, const int32_t*, const NotifyStringArgs*,
                                 int32_t) {
  return -1;
}
ZEL_EXPORT int32_t NodifyByEventLog(int32_t, int32_t, char*, int32_t, const int32_t*,
                                    const NotifyStringArgs*, int32_t) {
  return -1;
}
ZEL_EXPORT int32_t NodifyBySNMP(char*, int32_t, const char*, char*, int32_t, const int32_t*,
                                const NotifyStringArgs*, int32_t) {
  return -1;
}
}
