// Placeholder trace: formats nothing and sends nothing until the level
// filter and the log service client exist. Every trace call of the library
// already goes through these functions.
#include "common/trace.h"

int TraceA(unsigned, const char*, int, const char*, ...) { return 0; }
int TraceW(unsigned, const char16_t*, int, const char16_t*, ...) { return 0; }
int TraceANoPos(unsigned, const char*, ...) { return 0; }
void TraceInit(const char*, const char*, const char*, bool) {}
