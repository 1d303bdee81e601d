// The entry points: null texts read as empty, the body put into its
// charset, LOGIN with PLAIN as the fallback, and no exception leaves.
#include "smtprelay/smtprelay.h"

#include <strings.h>

#include <string>

#include "common/wiped_string.h"
#include "notify/transport.h"
#include "relay_request.h"
#include "settings.h"
#include "smtp_client.h"
#include "text.h"

namespace smtprelay {
namespace {

bool IsUtf8Charset(std::string_view charset) {
  return charset.empty() || strcasecmp(std::string(charset).c_str(), "utf-8") == 0 ||
         strcasecmp(std::string(charset).c_str(), "utf8") == 0;
}

// One attempt with `method`; the request's copy of the password is wiped
// before it goes.
int SendWith(const RelayMail& mail, int method, const qx::Settings& settings) {
  qx::SmtpRequest request;
  int status = BuildRelayRequest(mail, method, settings, &request);
  if (status == QX_OK) status = qx::SendSmtp(request, settings);
  zel::Wipe(request.password);
  return status;
}

int32_t Send(const char* server, int port, const char* user, const char* password,
             const char* subject, const char* sender, const char* recipients, const char* body,
             const char* extra, const char* charset, int ssl, const char* certPath) {
  RelayMail mail;
  mail.server = qx::Text(server);
  mail.port = port;
  mail.user = qx::Text(user);
  mail.password = qx::Text(password);
  mail.subject = qx::Text(subject);
  mail.sender = qx::Text(sender);
  mail.recipients = qx::Text(recipients);
  mail.charset = qx::Text(charset);
  // The caller's texts are in the ANSI code page; a UTF-8 mail needs them
  // converted, any other charset has been prepared by the caller.
  std::string utf8Body, utf8Extra;
  if (IsUtf8Charset(mail.charset)) {
    utf8Body = qx::AnsiToUtf8(qx::Text(body));
    utf8Extra = qx::AnsiToUtf8(qx::Text(extra));
    mail.body = utf8Body;
    mail.extra = utf8Extra;
  } else {
    mail.body = qx::Text(body);
    mail.extra = qx::Text(extra);
  }
  qx::Settings settings =
      RelaySettings(*qx::CurrentSettings(), ssl != 0, std::string(qx::Text(certPath)));
  if (mail.user.empty()) return SendWith(mail, QX_AUTH_NONE, settings);
  int status = SendWith(mail, QX_AUTH_LOGIN, settings);
  if (status == QX_ERR_AUTH_METHOD_REFUSED) status = SendWith(mail, QX_AUTH_PLAIN, settings);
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
