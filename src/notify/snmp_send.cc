/*
 * Sends one SNMP trap, choosing the IPv4 or IPv6 transport by resolving the host. IsIPv4Host turns
 * the ANSI host text into UTF-16, IsIPv4HostW turns that into UTF-8 and asks getaddrinfo for IPv4
 * addresses only, and SendTrapMessage converts the message to UTF-8 before either transport call.
 */
#include "notify/snmp_send.h"

#include <netdb.h>
#include <sys/socket.h>

#include <memory>
#include <string>

#include "common/mbwc.h"
#include "common/trace.h"
#include "common/trace_levels.h"
#include "notify/transport.h"
#include "notify/utf8_text.h"
#include "platform/codepage.h"

namespace {

// Lets the getaddrinfo result be freed on every return path.
struct AddrInfoDeleter {
  void operator()(addrinfo* list) const { freeaddrinfo(list); }
};
using AddrInfoList = std::unique_ptr<addrinfo, AddrInfoDeleter>;

}  // namespace

bool IsIPv4Host(const char* host) {
  if (host == nullptr) return false;
  uint32_t error = 0;
  std::u16string wide;
  if (MBWC::MBToWString(host, wide, zel::platform::kCodePageAnsi, 0, &error) == 0)
    return error == zel::platform::kConvNoMemory;
  return IsIPv4HostW(wide.c_str());
}

bool IsIPv4HostW(const char16_t* host) {
  if (host == nullptr || host[0] == u'\0') return false;
  // getaddrinfo takes the name as bytes; host names on the wire are ASCII
  // or UTF-8.
  std::string name;
  if (MBWC::WCToMBString(host, name, zel::platform::kCodePageUtf8, 0) == 0) return false;
  addrinfo hints{};
  hints.ai_family = AF_INET;
  addrinfo* found = nullptr;
  // With AF_INET in the hints, success means at least one IPv4 address was found.
  if (getaddrinfo(name.c_str(), nullptr, &hints, &found) != 0) return false;
  AddrInfoList list(found);
  return list != nullptr;
}

int32_t SendTrapMessage(const char* host, int32_t trapCode, const char* community,
                        const char* message) {
  std::string utf8;
  if (!AnsiToUtf8(message, &utf8)) {
    ZEL_TRACE(zel::trace::kLevelError, "[SendTrapMessage] the message cannot be converted to UTF-8");
    return QX_ERR_INTERNAL;
  }
  // Any other host, an empty one included, goes to SendSNMPTrapV6.
  if (IsIPv4Host(host)) return SendSNMPTrap(host, trapCode, community, utf8.c_str(), nullptr);
  return SendSNMPTrapV6(host, trapCode, community, utf8.c_str());
}
