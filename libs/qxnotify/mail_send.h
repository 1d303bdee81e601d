// One mail from the exported arguments: checks them, resolves sender and
// recipients, builds the message and hands it to the SMTP client.
// Thread-safe; returns a status of notify/transport.h.
#pragma once

#include <cstdint>

namespace qx {

struct MailArgs {
  const char* server = nullptr;
  uint16_t port = 0;
  const char* user = nullptr;
  const char* password = nullptr;
  int32_t method = 0;
  const char* subject = nullptr;
  const char* sender = nullptr;
  const char* recipients = nullptr;
  const char* body = nullptr;
  const char* extra = nullptr;
  const char* charset = nullptr;
};

int SendMail(const MailArgs& args);

}  // namespace qx
