// Placeholder until the outbreak check is built: no check is made.
#include "zelnotify.h"

extern "C" ZEL_EXPORT int zelNO_doProcess(int, int, int, int, int, int64_t*, int64_t*, int) {
  return 0;
}
