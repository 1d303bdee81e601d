// The entry points: null texts read as empty, the body put into its
// charset, LOGIN with PLAIN as the fallback, and no exception leaves.
#include "smtprelay/smtprelay.h"

#include <strings.h>

#include <string>

#include "mail_send.h"
#include "notify/transport.h"
#include "relay_settings.h"
#include "settings.h"
#include "text.h"

namespace smtprelay {
namespace {

bool IsUtf8Charset(std::string_view charset) {
  return charset.empty() || strcasecmp(std::string(charset).c_str(), "utf-8") == 0 ||
         strcasecmp(std::string(charset).c_str(), "utf8") == 0;
}

int32_t Send(const char* server, int port, const char* user, const char* password,
             const char* subject, const char* sender, const char* recipients, const char* body,
             const char* extra, const char* charset, int ssl, const char* certPath) {
  // The caller's texts are in the ANSI code page; a UTF-8 mail needs them
  // converted, any other charset has been prepared by the caller.
  std::string utf8Body, utf8Extra;
  if (IsUtf8Charset(qx::Text(charset))) {
    utf8Body = qx::AnsiToUtf8(qx::Text(body));
    utf8Extra = qx::AnsiToUtf8(qx::Text(extra));
    body = utf8Body.c_str();
    extra = utf8Extra.c_str();
  }
  qx::MailArgs mail{server, port,       user, password, QX_AUTH_NONE, subject,
                    sender, recipients, body, extra,    charset};
  qx::Settings settings =
      RelaySettings(*qx::CurrentSettings(), ssl != 0, std::string(qx::Text(certPath)));
  if (qx::Text(user).empty()) return qx::SendMail(mail, settings);
  mail.method = QX_AUTH_LOGIN;
  int status = qx::SendMail(mail, settings);
  if (status == QX_ERR_AUTH_METHOD_REFUSED) {
    mail.method = QX_AUTH_PLAIN;
    status = qx::SendMail(mail, settings);
  }
  return status;
}

}  // namespace
}  // namespace smtprelay

extern "C" {

int32_t SendMailViaSmtpClientStatus(const char* server, int port, const char* user,
                                    const char* password, const char* subject, const char* sender,
                                    const char* recipients, const char* body, const char* extra,
                                    const char* charset, int ssl, const char* certPath) {
  try {
    return smtprelay::Send(server, port, user, password, subject, sender, recipients, body, extra,
                           charset, ssl, certPath);
  } catch (...) {
    return QX_ERR_INTERNAL;
  }
}

void SendMailViaSmtpClient(const char* server, int port, const char* user, const char* password,
                           const char* subject, const char* sender, const char* recipients,
                           const char* body, const char* extra, const char* charset, int ssl,
                           const char* certPath) {
  SendMailViaSmtpClientStatus(server, port, user, password, subject, sender, recipients, body,
                              extra, charset, ssl, certPath);
}

}  // extern "C"
