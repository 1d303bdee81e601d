// Placeholder until ESMTP mail notification is built: no mail is sent.
#include "zelnotify.h"

extern "C" ZEL_EXPORT bool NotifyByESMTP(const char*, uint16_t, const char*, const char*,
                                         const char*, const char*, const char*,
                                         int32_t* status) {
  if (status != nullptr) *status = -1;
  return false;
}
