// Event-log entries as RFC 5424 syslog messages:
//   <PRI>1 TIMESTAMP HOSTNAME APP-NAME PROCID MSGID [zelEvent@32473 ...] BOM MSG
// facility daemon; severity from the event type; APP-NAME from the source
// name (printable US-ASCII, other characters '_', at most 48); MSGID the
// event identifier as unsigned decimal; structured data with the source,
// type, category and identifier; MSG in UTF-8 after a BOM (RFC 5424 6.4),
// line breaks kept. Sent as one datagram to $ZEL_ROOT/dev/log.
// Pure formatting functions and a send; all thread-safe.
#pragma once

#include <sys/types.h>
#include <time.h>

#include <cstdint>
#include <string>
#include <string_view>

namespace qx {

struct EventEntry {
  std::string source;  // UTF-8
  int32_t type = 0;
  uint16_t category = 0;
  int32_t id = 0;
  std::string message;  // UTF-8, already cut to its limit
};

int SeverityOf(int32_t eventType);
std::string AppNameOf(std::string_view sourceUtf8);
std::string EscapeSdValue(std::string_view value);  // '"', '\' and ']' get a '\'
std::string FormatRfc3339(const struct timespec& when);  // local time with offset

std::string FormatSyslogEntry(const EventEntry& entry, const struct timespec& when,
                              std::string_view hostName, pid_t pid);

// One datagram to the syslog socket at `socketPath`; waits at most
// timeoutMs for room. QX_OK, QX_ERR_NO_EVENT_LOG (no socket there),
// QX_ERR_TIMEOUT or QX_ERR_SEND.
int SendSyslogDatagram(const std::string& socketPath, std::string_view datagram,
                       int timeoutMs);

}  // namespace qx
