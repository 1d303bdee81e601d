// Sends one prepared mail over SMTP with libcurl: plain SMTP with STARTTLS
// when offered (or required by the settings), implicit TLS on port 465,
// certificates always verified (system store or the configured CA file or
// directory), and AUTH with the named mechanism. Thread-safe: every call
// has its own curl handle; curl's global set-up runs once.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "settings.h"

namespace qx {

struct SmtpRequest {
  std::string server;  // host name or address; IPv6 with or without brackets
  uint16_t port = 25;
  int method = 0;  // QX_AUTH_*
  std::string user;
  std::string password;  // never logged
  std::string envelopeFrom;
  std::vector<std::string> envelopeTo;
  // The full RFC 5322 text, CRLF line ends, as the pieces it is sent in,
  // in order; they must outlive SendSmtp.
  std::vector<std::string_view> message;
};

// QX_OK or the status of the failure (notify/transport.h).
int SendSmtp(const SmtpRequest& request, const Settings& settings);

// True for a host text that can go into an smtp:// URL unchanged.
bool IsValidMailServer(const std::string& server);

}  // namespace qx
