// Placeholder until the C&C callback alert is built: nothing is sent.
#include "zelnotify.h"

extern "C" ZEL_EXPORT void SendOutbreakAlertForCCCA(uint32_t, int64_t, uint32_t, int64_t) {}
