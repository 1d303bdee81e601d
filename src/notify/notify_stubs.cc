// Placeholder until event-log reporting and trap sending are built: every
// report fails.
#include "notify/event_log.h"
#include "notify/snmp_send.h"

int32_t SendSysEventLogbyType(uint32_t, int32_t, const char*) { return -1; }
bool IsIPv4Host(const char*) { return false; }
bool IsIPv4HostW(const char16_t*) { return false; }
int32_t SendTrapMessage(const char*, int32_t, const char*, const char*) { return -1; }
