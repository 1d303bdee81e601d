/*
 * SmtpRelay: one mail over SMTP with TLS on request, for the mail path
 * whose settings name an SSL flag and a certificate path.
 *
 *  - ssl non-zero: TLS is required: implicit TLS on port 465, STARTTLS
 *    on any other port (a server that does not offer it is refused).
 *    ssl 0: plain SMTP, STARTTLS when offered, as the transport settings
 *    say.
 *  - certPath: a CA file (PEM) or a directory of hashed CA certificates
 *    that the server certificate must chain to, a system path under the
 *    machine root ($ZEL_ROOT), like the transport's smtp_ca_file. Empty:
 *    the transport's CA settings, else the system store. Certificates and
 *    host names are always verified.
 *  - body and extra are narrow text in the ANSI code page; they are sent
 *    in `charset`: for "utf-8" (or an empty charset) they are converted to
 *    UTF-8, any other charset (such as "iso-2022-jp") means the caller has
 *    converted them already and they go as they are.
 *  - user non-empty: AUTH LOGIN with user and password, or AUTH PLAIN
 *    when the server does not offer or refuses LOGIN; empty: no AUTH.
 *  - subject: already RFC 2047-encoded. sender, recipients: as for the
 *    transport's SendEMailEx (notify/transport.h).
 *
 * Null texts read as empty. Thread-safe; never throws; the password never
 * reaches a trace or a diagnostic line.
 */
#ifndef ZEL_SMTPRELAY_SMTPRELAY_H
#define ZEL_SMTPRELAY_SMTPRELAY_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Sends the mail; the outcome is not reported. */
void SendMailViaSmtpClient(const char* server, int port, const char* user, const char* password,
                           const char* subject, const char* sender, const char* recipients,
                           const char* body, const char* extra, const char* charset, int ssl,
                           const char* certPath);

/* The same, returning a status of notify/transport.h (0 = sent; a port
 * outside 1..65535 is QX_ERR_BAD_ARGUMENT). */
int32_t SendMailViaSmtpClientStatus(const char* server, int port, const char* user,
                                    const char* password, const char* subject, const char* sender,
                                    const char* recipients, const char* body, const char* extra,
                                    const char* charset, int ssl, const char* certPath);

#ifdef __cplusplus
} /* extern "C" */
#endif

#endif /* ZEL_SMTPRELAY_SMTPRELAY_H */
