// One mail from the caller's arguments: checks them, resolves sender and
// recipients, builds the message and hands it to the SMTP client. The one
// entry for every mail the project sends over SMTP (the exported SendEMail
// and SendEMailEx, and the TLS relay of libs/smtprelay).
// Thread-safe; returns a status of notify/transport.h; never logs a
// password, and wipes its own copy of it before returning.
#pragma once

#include <cstdint>

#include "settings.h"

namespace qx {

// Null texts read as empty. The fields are in the order of SendEMailEx's
// parameters (notify/transport.h).
struct MailArgs {
  const char* server = nullptr;  // host, address, or [IPv6 address]
  int port = 0;                  // 1..65535
  const char* user = nullptr;
  const char* password = nullptr;
  int32_t method = 0;                // QX_AUTH_*
  const char* subject = nullptr;     // no line break
  const char* sender = nullptr;      // no line break; "" or a name only: the default sender
  const char* recipients = nullptr;  // no line break
  const char* body = nullptr;        // already in `charset`
  const char* extra = nullptr;       // already in `charset`
  const char* charset = nullptr;     // "" means "utf-8"
};

// Sends with `settings`: the transport's settings in force, or a copy with
// one caller's TLS demands. Body and extra text are read in place while
// the message is built; the message is their only copy. QX_OK, or the
// status of the first bad argument (QX_ERR_BAD_AUTH_METHOD,
// QX_ERR_BAD_ARGUMENT, QX_ERR_BAD_HEADER, a sender or recipient status)
// without connecting, or of the send.
int SendMail(const MailArgs& args, const Settings& settings);

}  // namespace qx
