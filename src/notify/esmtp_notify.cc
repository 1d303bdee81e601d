// NotifyByESMTP: one mail through the server's mail settings. Plain SMTP
// unless "Enable_ESMTP" is 1; then the method in "ESMTP_Auth" (0: search
// for one; 4: the secure client with "ESMTP_Enable_SSL" and
// "ESMTP_Cert_Path"; anything else a method of SendEMailEx, with the other
// methods tried when the server refuses it). A method found by the search
// is written back to "ESMTP_Auth" so that later calls start with it.
#include <cstring>
#include <new>
#include <string>

#include "common/stored_secret.h"
#include "common/trace.h"
#include "common/wiped_string.h"
#include "notify/mail_settings.h"
#include "notify/mail_texts.h"
#include "notify/transport.h"
#include "notify/try_to_send_mail.h"
#include "smtprelay/smtprelay.h"
#include "zelnotify.h"

namespace zel {
namespace {

constexpr int kMethodSearch = 0;
constexpr int kMethodSecureClient = 4;
constexpr size_t kNameBufferSize = 257;
constexpr size_t kCertPathBufferSize = 260;

struct Mail {
  const char* server;
  uint16_t port;
  std::string subject, sender;
  const char* recipients;
  MailBody body;
  const char* extra;
};

// The password as stored: decrypted once, which is how the server's
// writer stores it (one layer).
void ReadPassword(WipedString* password) {
  password->s = ReadMailString("ESMTP_Pwd", kNameBufferSize);
  if (password->s.empty()) return;
  DecryptStoredSecret(password->s.data());
  password->s.resize(strlen(password->s.c_str()));
}

bool SendWithoutAuth(const Mail& m, int32_t* status) {
  *status = SendEMailEx(m.server, m.port, "", "", QX_AUTH_NONE, m.subject.c_str(),
                        m.sender.c_str(), m.recipients, m.body.ForTransport(), m.extra,
                        m.body.charset, nullptr, nullptr);
  ZEL_TRACE(73, "[NotifyByESMTP] Send mail without esmtp result=(%d)", int(*status));
  return *status == QX_OK;
}

// Tries every method but `skip`; a method that works is remembered.
bool SearchMethod(const Mail& m, const std::string& user, const std::string& password,
                  int skip, int* found) {
  *found = skip;
  if (!TryToSendMail(m.server, m.port, m.subject.c_str(), m.sender.c_str(), m.recipients,
                     m.body.ForTransport(), user.c_str(), password.c_str(), found,
                     m.body.charset, m.extra))
    return false;
  WriteMailInt("ESMTP_Auth", *found);
  return true;
}

bool SendThroughSecureClient(const Mail& m, const std::string& user, const std::string& password,
                             int32_t* status) {
  int ssl = ReadMailInt("ESMTP_Enable_SSL", 0);
  std::string certPath = ReadMailString("ESMTP_Cert_Path", kCertPathBufferSize);
  // The client gets the body in the ANSI code page (or its JIS form),
  // never the UTF-8 copy; it converts by the charset itself.
  *status = SendMailViaSmtpClientStatus(m.server, m.port, user.c_str(), password.c_str(),
                                        m.subject.c_str(), m.sender.c_str(), m.recipients,
                                        m.body.narrow, m.extra, m.body.charset, ssl,
                                        certPath.c_str());
  if (*status != QX_OK)
    ZEL_TRACE(73, "%s - SendMailViaSmtpClient() failed. returned value = %d", "NotifyByESMTP",
              int(*status));
  return *status == QX_OK;
}

bool SendWithMethod(const Mail& m, const std::string& user, const std::string& password,
                    int method, int32_t* status) {
  *status = SendEMailEx(m.server, m.port, user.c_str(), password.c_str(), method,
                        m.subject.c_str(), m.sender.c_str(), m.recipients,
                        m.body.ForTransport(), m.extra, m.body.charset, nullptr, nullptr);
  if (*status == QX_OK) return true;
  if (*status != QX_ERR_AUTH_METHOD_REFUSED) {
    ZEL_TRACE(73, "%s - SendEMailEx() failed. returned value = %d", "NotifyByESMTP",
              int(*status));
    return false;
  }
  int found = method;
  if (!SearchMethod(m, user, password, method, &found)) {
    ZEL_TRACE(73, "%s - TryToSendMail() failed", "NotifyByESMTP");
    return false;
  }
  ZEL_TRACE(73, "%s - send mail with AuthMethod(%d)", "NotifyByESMTP", found);
  return true;
}

bool SendWithEsmtp(const Mail& m, int32_t* status) {
  int method = ReadMailInt("ESMTP_Auth", kMethodSearch);
  std::string user = ReadMailString("ESMTP_Name", kNameBufferSize);
  WipedString password;
  ReadPassword(&password);
  ZEL_TRACE(73, "[NotifyByESMTP] check method(%d)", method);

  if (method == kMethodSearch) {
    // The status out stays 0: the result tells success.
    *status = QX_OK;
    int found = kMethodSearch;
    return SearchMethod(m, user, password.s, kMethodSearch, &found);
  }
  if (method == kMethodSecureClient) return SendThroughSecureClient(m, user, password.s, status);
  return SendWithMethod(m, user, password.s, method, status);
}

bool NotifyByEsmtp(const char* server, uint16_t port, const char* subject, const char* sender,
                   const char* recipients, const char* body, const char* extra,
                   int32_t* status) {
  Mail m{server, port, PrepareMailSubject(subject), PrepareMailSender(sender), recipients,
         MailBody{}, extra};
  ZEL_TRACE(73, "[NotifyByESMTP] strFrom = %s", m.sender.c_str());
  if (!PrepareMailBody(body, &m.body)) {
    ZEL_TRACE(69, "%s - Failed to allocate buffer", "NotifyByESMTP");
    *status = -1;
    return false;
  }
  if (ReadMailInt("Enable_ESMTP", 0) != 1) return SendWithoutAuth(m, status);
  return SendWithEsmtp(m, status);
}

}  // namespace
}  // namespace zel

extern "C" ZEL_EXPORT bool NotifyByESMTP(const char* server, uint16_t port, const char* subject,
                                         const char* sender, const char* recipients,
                                         const char* body, const char* extra,
                                         int32_t* status) {
  int32_t ignored = 0;
  int32_t* out = status != nullptr ? status : &ignored;
  try {
    return zel::NotifyByEsmtp(server, port, subject, sender, recipients, body, extra, out);
  } catch (const std::bad_alloc&) {
    ZEL_TRACE(69, "%s - Failed to allocate buffer", "NotifyByESMTP");
  } catch (...) {
  }
  *out = -1;
  return false;
}
