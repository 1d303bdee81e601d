/*
 * Checks the arguments of one mail in a fixed order: method, server and port, line breaks in
 * header values, charset, then sender and recipients. Each failure is logged through Diag and
 * returned before any connection is made. The accepted values fill a MailContent whose body and
 * extra are views of the caller's texts. BuildMessagePieces turns it into head, body and tail,
 * which go with the envelope addresses and credentials in an SmtpRequest to SendSmtp.
 */
#include "mail_send.h"

#include <string.h>
#include <time.h>

#include "diag.h"
#include "mail_message.h"
#include "notify/transport.h"
#include "settings.h"
#include "smtp_client.h"
#include "text.h"

namespace qx {
namespace {

bool HasLineBreak(std::string_view s) { return s.find_first_of("\r\n") != std::string_view::npos; }

bool IsKnownMethod(int32_t m) {
  return m == QX_AUTH_NONE || m == QX_AUTH_LOGIN || m == QX_AUTH_PLAIN ||
         m == QX_AUTH_CRAM_MD5 || m == QX_AUTH_XOAUTH2;
}

}  // namespace

int SendMail(const MailArgs& a, const Settings& s) {
  if (!IsKnownMethod(a.method)) {
    Diag(s, "mail: unknown authentication method %d", int(a.method));
    return QX_ERR_BAD_AUTH_METHOD;
  }
  std::string server(Text(a.server));
  // "[::1]" becomes "::1" for IsValidMailServer; "[]" is left as it is because the size must
  // exceed 2.
  if (server.size() > 2 && server.front() == '[' && server.back() == ']')
    server = server.substr(1, server.size() - 2);
  if (a.port <= 0 || a.port > 65535 || !IsValidMailServer(server)) {
    Diag(s, "mail: bad server or port %d", a.port);
    return QX_ERR_BAD_ARGUMENT;
  }
  std::string_view subject = Text(a.subject), sender = Text(a.sender),
                   recipients = Text(a.recipients);
  // Refused so that none of these values can end its header line early and add lines of its own.
  if (HasLineBreak(subject) || HasLineBreak(sender) || HasLineBreak(recipients)) {
    Diag(s, "mail: line break in a header value refused");
    return QX_ERR_BAD_HEADER;
  }
  std::string charset(Text(a.charset));
  if (charset.empty()) charset = "utf-8";
  if (!IsCharsetToken(charset)) {
    Diag(s, "mail: bad charset name");
    return QX_ERR_BAD_ARGUMENT;
  }

  MailContent mail;
  // Used only when the sender text has no '@': the configured default, or "zelnotify@" followed by
  // the local host name.
  std::string defaultSender =
      s.smtpDefaultSender.empty() ? "zelnotify@" + LocalHostName() : s.smtpDefaultSender;
  if (int rc = ResolveSender(sender, defaultSender, &mail.from); rc != QX_OK) {
    Diag(s, "mail: bad sender address");
    return rc;
  }
  if (int rc = ResolveRecipients(recipients, &mail.to); rc != QX_OK) {
    Diag(s, "mail: %s", rc == QX_ERR_NO_RECIPIENTS ? "no recipients" : "bad recipient address");
    return rc;
  }
  mail.subject = std::string(subject);
  mail.charset = charset;
  // Views of the caller's texts: they outlive the send.
  mail.body = Text(a.body);
  mail.extra = Text(a.extra);
  mail.date = time(nullptr);
  mail.messageId = NewMessageId(mail.from.address.substr(mail.from.address.rfind('@') + 1));

  SmtpRequest req;
  req.server = server;
  req.port = static_cast<uint16_t>(a.port);
  req.method = a.method;
  req.user = std::string(Text(a.user));
  req.password = std::string(Text(a.password));
  req.envelopeFrom = mail.from.address;
  for (const Mailbox& m : mail.to) req.envelopeTo.push_back(m.address);
  const MessagePieces message = BuildMessagePieces(mail);
  req.message = {message.head, message.body, message.tail};
  int status = SendSmtp(req, s);
  // Runs whatever the status; only this copy is wiped, not the caller's password text.
  explicit_bzero(req.password.data(), req.password.size());
  return status;
}

}  // namespace qx
