/*
 * Formats an event-log entry as one RFC 5424 line and sends it as a single Unix datagram.
 * FormatSyslogEntry builds the line from the helpers above it: SeverityOf sets the priority,
 * FormatRfc3339 the timestamp, AppNameOf the APP-NAME, and EscapeSdValue the structured-data
 * values. SendSyslogDatagram does not depend on the formatting and maps send failures to transport
 * statuses.
 */
#include "syslog_entry.h"

#include <errno.h>
#include <stdio.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/un.h>

#include "notify/transport.h"
#include "unique_fd.h"

namespace qx {
namespace {
constexpr int kFacilityDaemon = 3;
}

int SeverityOf(int32_t eventType) {
  switch (eventType) {
    case QX_EVENT_ERROR: return 3;          // err
    case QX_EVENT_WARNING: return 4;        // warning
    case QX_EVENT_AUDIT_SUCCESS: return 5;  // notice
    case QX_EVENT_AUDIT_FAILURE: return 4;  // warning
    default: return 6;                      // info
  }
}

std::string AppNameOf(std::string_view source) {
  constexpr size_t kMax = 48;
  std::string out;
  // Output stops at 48 bytes, so a long source is cut. Each byte outside 33..126 becomes '_', and
  // a multi-byte UTF-8 character becomes a single '_', so "Zelé svc" gives "Zel__svc".
  for (size_t i = 0; i < source.size() && out.size() < kMax; ++i) {
    unsigned char c = source[i];
    if (c >= 33 && c <= 126) {
      out += char(c);
    } else {
      out += '_';
      // One '_' per character: skip the continuation bytes of a UTF-8 sequence.
      while (c >= 0xC0 && i + 1 < source.size() && (uint8_t(source[i + 1]) & 0xC0) == 0x80) ++i;
    }
  }
  return out.empty() ? "-" : out;
}

std::string EscapeSdValue(std::string_view value) {
  std::string out;
  out.reserve(value.size());
  for (char c : value) {
    if (c == '"' || c == '\\' || c == ']') out += '\\';
    out += c;
  }
  return out;
}

std::string FormatRfc3339(const struct timespec& when) {
  struct tm tm;
  localtime_r(&when.tv_sec, &tm);
  // tm_gmtoff is in seconds east of UTC: 19800 gives 330 minutes, printed as "+05:30", and -18000
  // gives "-05:00".
  long off = tm.tm_gmtoff / 60;
  char sign = off < 0 ? '-' : '+';
  if (off < 0) off = -off;
  char buf[160];  // room for any int fields, so the compiler can prove no cut
  snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d.%06ld%c%02ld:%02ld",
           tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec,
           long(when.tv_nsec / 1000), sign, off / 60, off % 60);
  return buf;
}

std::string FormatSyslogEntry(const EventEntry& e, const struct timespec& when,
                              std::string_view hostName, pid_t pid) {
  std::string host;
  // The host is cut to 255 bytes, and anything outside printable ASCII, spaces included, becomes
  // '_', because a space would split the header field.
  for (unsigned char c : hostName.substr(0, 255)) host += (c >= 33 && c <= 126) ? char(c) : '_';
  if (host.empty()) host = "-";
  // The id is printed unsigned, so -1 becomes "4294967295". The same text is used for both MSGID
  // and the id parameter.
  std::string id = std::to_string(uint32_t(e.id));
  // PRI is facility * 8 + severity: an error event gives 3 * 8 + 3 = 27, so the line starts "<27>1
  // ".
  std::string out = "<" + std::to_string(kFacilityDaemon * 8 + SeverityOf(e.type)) + ">1 ";
  out += FormatRfc3339(when) + ' ' + host + ' ' + AppNameOf(e.source) + ' ' +
         std::to_string(pid) + ' ' + id + ' ';
  out += "[zelEvent@32473 source=\"" + EscapeSdValue(e.source) + "\" type=\"" +
         std::to_string(e.type) + "\" category=\"" + std::to_string(e.category) +
         "\" id=\"" + id + "\"] ";
  out += "\xEF\xBB\xBF";
  out += e.message;
  return out;
}

int SendSyslogDatagram(const std::string& socketPath, std::string_view datagram,
                       int timeoutMs) {
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  // The path and its NUL must both fit in sun_path, hence >=. The memcpy below copies that NUL as
  // well.
  if (socketPath.size() >= sizeof addr.sun_path) return QX_ERR_NO_EVENT_LOG;
  memcpy(addr.sun_path, socketPath.c_str(), socketPath.size() + 1);
  UniqueFd fd(socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0));
  if (!fd.valid()) return QX_ERR_SEND;
  struct timeval tv;
  tv.tv_sec = timeoutMs / 1000;
  tv.tv_usec = (timeoutMs % 1000) * 1000;
  setsockopt(fd.get(), SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
  ssize_t n;
  do {
    n = sendto(fd.get(), datagram.data(), datagram.size(), MSG_NOSIGNAL,
               reinterpret_cast<const sockaddr*>(&addr), sizeof addr);
  } while (n < 0 && errno == EINTR);
  if (n >= 0) return QX_OK;
  switch (errno) {
    case ENOENT:
    case ECONNREFUSED:
    case ENOTDIR:
    case EPROTOTYPE:
    case ENOTSOCK:
    case EACCES:
      return QX_ERR_NO_EVENT_LOG;
    // The SO_SNDTIMEO limit is set without checking its result. When the socket stays full past
    // it, sendto fails with EAGAIN, which is reported as a timeout.
    case EAGAIN:
      return QX_ERR_TIMEOUT;
    default:
      return QX_ERR_SEND;
  }
}

}  // namespace qx
