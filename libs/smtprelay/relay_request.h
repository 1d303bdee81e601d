// The relay's arguments as the transport's SMTP request: the checks and
// the message building of a transport mail, with the TLS demands of one
// call put into a copy of the transport settings. Pure functions apart
// from the look at the CA path; thread-safe.
#pragma once

#include <string>
#include <string_view>

#include "settings.h"
#include "smtp_client.h"

namespace smtprelay {

struct RelayMail {
  std::string_view server;
  int port = 0;
  std::string_view user, password;
  std::string_view subject, sender, recipients;
  std::string_view body, extra;  // already in `charset`
  std::string_view charset;      // "" means "utf-8"
};

// `base` with STARTTLS required when `ssl` is set, and `certPath` (a system
// path under the machine root) as the CA directory when it names one, else
// as the CA file. An empty certPath keeps the base's CA settings.
qx::Settings RelaySettings(const qx::Settings& base, bool ssl, const std::string& certPath);

// Checks the mail as the transport does and fills *out with its envelope
// and message (method: QX_AUTH_*). Returns QX_OK, or the status of the
// first bad argument (notify/transport.h), leaving *out unusable.
int BuildRelayRequest(const RelayMail& mail, int method, const qx::Settings& settings,
                      qx::SmtpRequest* out);

}  // namespace smtprelay
