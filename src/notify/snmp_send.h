// SNMP trap sending shared by the outbreak alert, the C&C alert and the
// direct SNMP notification: the ANSI message goes out as UTF-8 through
// SendSNMPTrap when the host has an IPv4 address, else SendSNMPTrapV6.
// Thread-safe.
#pragma once

#include <cstdint>

// True when the host text (ANSI code page) resolves to at least one IPv4
// address; false for IPv6-only names, IPv6 literals, unresolvable names,
// an empty or null text. Each call does a full name resolution
// (getaddrinfo) and may take as long as the resolver needs. True also when
// there is no memory to convert the text (the trap then goes over IPv4).
bool IsIPv4Host(const char* host);
bool IsIPv4HostW(const char16_t* host);

// Converts the message and sends the trap; returns the transport status
// (0 = sent). The host text is passed on unchanged, even when empty. A null
// message is sent as an empty text; a message that cannot be converted is
// not sent and gives QX_ERR_INTERNAL.
int32_t SendTrapMessage(const char* host, int32_t trapCode, const char* community,
                        const char* message);
