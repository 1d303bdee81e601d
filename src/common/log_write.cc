// The "LOG_WRITE" client. Until the command channel exists the message is
// dropped, as when no log service runs.
#include "common/trace.h"

bool SendLogWrite(int64_t, uint32_t, uint32_t, int, const char*, int, const char*) { return false; }
bool SendLogWriteW(int64_t, uint32_t, uint32_t, int, const char16_t*, int, const char16_t*) {
  return false;
}
