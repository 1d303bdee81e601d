/*
 * Retries one mail under each password-based authentication method of the transport in turn,
 * skipping the caller's method, and reports back the first one the server accepts.
 */
#include "notify/try_to_send_mail.h"

#include "common/trace.h"
#include "notify/transport.h"

namespace zel {

bool TryToSendMail(const char* server, unsigned short port, const char* subject,
                   const char* sender, const char* recipients, const char* body,
                   const char* user, const char* password, int* method, const char* charset,
                   const char* extra) {
  static constexpr int kMethods[] = {QX_AUTH_LOGIN, QX_AUTH_PLAIN, QX_AUTH_CRAM_MD5};
  int32_t status = QX_ERR_AUTH_METHOD_REFUSED;
  for (int candidate : kMethods) {
    if (candidate == *method) continue;
    status = SendEMailEx(server, port, user, password, candidate, subject, sender, recipients,
                         body, extra, charset, nullptr, nullptr);
    if (status == QX_OK) {
      *method = candidate;
      ZEL_TRACE(73, "[TryToSendMail] Send mail success, use method=(%d)", candidate);
      return true;
    }
    // Only a refused method moves on to the next candidate; any other status stops the search and
    // is the status traced below.
    if (status != QX_ERR_AUTH_METHOD_REFUSED) break;
  }
  ZEL_TRACE(73, "[TryToSendMail] Send mail failed, error=(%d)", int(status));
  return false;
}

}  // namespace zel
