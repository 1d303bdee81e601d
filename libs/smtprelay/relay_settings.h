// The TLS demands of one relay call put into a copy of the transport
// settings. Pure apart from the look at the CA path; thread-safe.
#pragma once

#include <string>

#include "settings.h"

namespace smtprelay {

// `base` with STARTTLS required when `ssl` is set, and `certPath` (a system
// path under the machine root) as the CA directory when it names one, else
// as the CA file. An empty certPath keeps the base's CA settings.
qx::Settings RelaySettings(const qx::Settings& base, bool ssl, const std::string& certPath);

}  // namespace smtprelay
