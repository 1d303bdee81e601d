// SNMP traps with net-snmp's single-session API: one session, one trap,
// one close per call. The library is set up once per process (no config
// files, persistent directory under the machine root, its logging off).
// Thread-safe; returns a status of notify/transport.h.
#pragma once

#include <cstdint>
#include <string_view>

namespace qx {

enum class IpFamily { kV4, kV6 };

int SendTrap(IpFamily family, std::string_view host, int32_t trapCode,
             std::string_view community, std::string_view message);

// True for a host text that is a name or a literal address (no port, no
// transport prefix); brackets around an IPv6 address are allowed.
bool IsValidTrapHost(std::string_view host);

}  // namespace qx
