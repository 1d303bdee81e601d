/*
 * Validates relay arguments and turns them into a transport SMTP request; RelaySettings separately
 * adjusts a copy of the settings for TLS. BuildRelayRequest runs every check before writing *out,
 * so an error status returns with *out untouched.
 */
#include "relay_request.h"

#include <sys/stat.h>
#include <time.h>

#include "mail_address.h"
#include "mail_message.h"
#include "notify/transport.h"
#include "platform/root.h"
#include "text.h"

namespace smtprelay {
namespace {

bool HasLineBreak(std::string_view s) { return s.find_first_of("\r\n") != std::string_view::npos; }

bool IsDirectory(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

qx::Settings RelaySettings(const qx::Settings& base, bool ssl, const std::string& certPath) {
  qx::Settings s = base;
  if (ssl) s.smtpStartTls = qx::StartTls::kRequire;
  if (!certPath.empty()) {
    // The client roots these paths itself; only the kind is decided here.
    if (IsDirectory(zel::platform::RootedPath(certPath))) {
      s.smtpCaPath = certPath;
      s.smtpCaFile.clear();
    } else {
      s.smtpCaFile = certPath;
      s.smtpCaPath.clear();
    }
  }
  return s;
}

int BuildRelayRequest(const RelayMail& m, int method, const qx::Settings& settings,
                      qx::SmtpRequest* out) {
  std::string server(m.server);
  // Brackets around an address literal are stripped, so "[::1]" is checked and used as "::1". "[]"
  // is too short and stays as it is.
  if (server.size() > 2 && server.front() == '[' && server.back() == ']')
    server = server.substr(1, server.size() - 2);
  if (m.port <= 0 || m.port > 65535 || !qx::IsValidMailServer(server)) return QX_ERR_BAD_ARGUMENT;
  // A CR or LF in any of these would start a new header line in the message.
  if (HasLineBreak(m.subject) || HasLineBreak(m.sender) || HasLineBreak(m.recipients))
    return QX_ERR_BAD_HEADER;
  std::string charset(m.charset.empty() ? std::string_view("utf-8") : m.charset);
  if (!qx::IsCharsetToken(charset)) return QX_ERR_BAD_ARGUMENT;

  qx::MailContent mail;
  std::string defaultSender = settings.smtpDefaultSender.empty()
                                  ? "zelnotify@" + qx::LocalHostName()
                                  : settings.smtpDefaultSender;
  if (int rc = qx::ResolveSender(m.sender, defaultSender, &mail.from); rc != QX_OK) return rc;
  if (int rc = qx::ResolveRecipients(m.recipients, &mail.to); rc != QX_OK) return rc;
  mail.subject = std::string(m.subject);
  mail.charset = charset;
  mail.body = std::string(m.body);
  mail.extra = std::string(m.extra);
  mail.date = time(nullptr);
  // The Message-ID domain is the text after the sender's last '@'. With no '@', rfind's npos plus
  // one wraps to 0 and the whole address is used.
  mail.messageId = qx::NewMessageId(mail.from.address.substr(mail.from.address.rfind('@') + 1));

  out->server = server;
  out->port = static_cast<uint16_t>(m.port);
  out->method = method;
  out->user = std::string(m.user);
  out->password = std::string(m.password);
  out->envelopeFrom = mail.from.address;
  out->envelopeTo.clear();
  for (const qx::Mailbox& to : mail.to) out->envelopeTo.push_back(to.address);
  out->message = qx::BuildMessage(mail);
  return QX_OK;
}

}  // namespace smtprelay
