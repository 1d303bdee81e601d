// Exported entry points whose engines are not built yet. Each reports
// failure (nothing sent) until its engine replaces it.
#include "zelnotify.h"

extern "C" {
// Returns 0 and leaves both int64_t outputs untouched.
ZEL_EXPORT int zelNO_doProcess(int, int, int, int, int, int64_t*, int64_t*, int) { return 0; }
ZEL_EXPORT void SendOutbreakAlertForCCCA(uint32_t, int64_t, uint32_t, int64_t) {}
ZEL_EXPORT bool NotifyByESMTP(const char*, uint16_t, const char*, const char*, const char*,
                              const char*, const char*, int32_t* status) {
  // Status is written only when the caller passed a pointer; with null, the false result alone
  // reports the failure.
  if (status != nullptr) *status = -1;
  return false;
}
// Returns -1 without reading any argument, as the event-log and SNMP entry points below do.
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
