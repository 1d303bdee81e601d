/*
 * The notification transport library, libqxnotify.so: mail (SMTP through
 * libcurl), SNMP traps (net-snmp), event-log entries (RFC 5424 syslog
 * datagrams) and pager messages (GSM modem on a serial port).
 *
 * Conventions for every function below:
 *  - C linkage, exported by name; nothing else is exported.
 *  - A null text is treated as an empty one. Texts are NUL-terminated.
 *  - Every function may be called from many threads at once. None throws.
 *  - Results are the status codes of the table below (0 = done), except
 *    PagerNotify, which returns 1 (delivered) or 0 (not delivered).
 *  - Every path lies under the machine root ($ZEL_ROOT, unset or empty: the
 *    real system paths). Settings come from $ZEL_ROOT/etc/zel/transport.conf,
 *    "key = value" lines, re-read when the file changes:
 *
 *      smtp_connect_timeout_ms  30000   connect, greeting, EHLO, STARTTLS, AUTH
 *      smtp_timeout_ms          120000  a whole mail, connect to QUIT
 *      smtp_starttls            try     try: STARTTLS when offered;
 *                                       require: refuse a server without it
 *      smtp_ca_file             (none)  CA certificates (PEM file) under the root
 *      smtp_ca_path             (none)  CA directory (hashed) under the root;
 *                                       neither given: the system store
 *      smtp_helo_name           (host name)  the name sent with EHLO
 *      smtp_default_sender      zelnotify@<host name>  envelope sender and From
 *                                       address when the sender is a name only
 *      snmp_version             2c      2c or 1
 *      snmp_enterprise_oid      1.3.6.1.4.1.32473.1  (placeholder: 32473 is the
 *                                       documentation enterprise number)
 *      snmp_port                162
 *      event_log_timeout_ms     5000    longest wait for a full syslog socket
 *      pager_step_timeout_ms    10000   longest wait for each modem answer
 *      pager_send_timeout_ms    60000   longest wait for +CMGS after the text
 *      diagnostics              0       1: one line per failure on stderr
 *                                       (never a password, community or text)
 *
 *    libs/qxnotify/README.md describes every key in full.
 */
#ifndef ZEL_NOTIFY_TRANSPORT_H
#define ZEL_NOTIFY_TRANSPORT_H

#include <stdint.h>

#define QX_EXPORT __attribute__((visibility("default")))

#ifdef __cplusplus
extern "C" {
#endif

/* Status codes. */
enum {
  QX_OK = 0,                        /* done */
  QX_ERR_BAD_ARGUMENT = -10,        /* missing or malformed argument (server,
                                       host, port 0, charset, handle pointer) */
  QX_ERR_BAD_HEADER = -11,          /* CR or LF in subject, sender or recipients */
  QX_ERR_BAD_ADDRESS = -12,         /* a sender or recipient address is malformed */
  QX_ERR_NO_RECIPIENTS = -13,       /* no recipient left after splitting */
  QX_ERR_BAD_AUTH_METHOD = -14,     /* authentication method not 0, 1, 2, 3 or 5 */
  QX_ERR_UNSUPPORTED = -15,         /* a remote event-log server was named */
  QX_ERR_HOST_NOT_FOUND = -20,      /* the host name does not resolve (for
                                       SendSNMPTrap: to an IPv4 address; for
                                       SendSNMPTrapV6: to an IPv6 address) */
  QX_ERR_CONNECT = -21,             /* connection refused, lost or unreachable */
  QX_ERR_TLS = -22,                 /* TLS handshake or certificate check failed */
  QX_ERR_TLS_UNAVAILABLE = -23,     /* STARTTLS required but not offered */
  QX_ERR_TIMEOUT = -24,             /* the server did not answer in time */
  QX_ERR_PROTOCOL = -25,            /* any other unexpected server answer */
  QX_ERR_AUTH_METHOD_REFUSED = -34, /* the server does not offer or refuses
                                       this authentication method */
  QX_ERR_AUTH_FAILED = -35,         /* credentials refused */
  QX_ERR_AUTH_REQUIRED = -36,       /* the server demands authentication (530) */
  QX_ERR_SENDER_REFUSED = -40,      /* MAIL FROM refused */
  QX_ERR_RECIPIENT_REFUSED = -41,   /* RCPT TO refused (any recipient) */
  QX_ERR_MESSAGE_REFUSED = -42,     /* DATA or the message itself refused */
  QX_ERR_SEND = -50,                /* a datagram could not be sent */
  QX_ERR_NO_EVENT_LOG = -60,        /* no syslog socket at $ZEL_ROOT/dev/log */
  QX_ERR_BAD_HANDLE = -61,          /* unknown or closed event source handle */
  QX_ERR_TOO_MANY_SOURCES = -62,    /* the event source table is full */
  QX_ERR_INTERNAL = -90             /* out of memory or an unexpected failure */
};

/* Mail authentication methods of SendEMailEx. */
enum {
  QX_AUTH_NONE = 0,
  QX_AUTH_LOGIN = 1,
  QX_AUTH_PLAIN = 2,
  QX_AUTH_CRAM_MD5 = 3,
  QX_AUTH_XOAUTH2 = 5 /* the password is the OAuth 2.0 bearer token */
};

/* Event types of the event-log functions, and the syslog severity each
 * becomes (facility daemon): error 3 (err), warning 4 (warning),
 * information 6 (info), audit success 5 (notice), audit failure 4
 * (warning); 0 and any other value 6 (info). */
enum {
  QX_EVENT_ERROR = 1,
  QX_EVENT_WARNING = 2,
  QX_EVENT_INFORMATION = 4,
  QX_EVENT_AUDIT_SUCCESS = 8,
  QX_EVENT_AUDIT_FAILURE = 16
};

/* Largest SNMP trap text in bytes; a longer text is cut at a UTF-8
 * character boundary so that the trap fits one UDP datagram. */
#define QX_MAX_TRAP_TEXT 64000
/* Largest event-log message in bytes (UTF-8, after conversion); longer ones
 * are cut at a character boundary. */
#define QX_MAX_EVENT_TEXT 60000

/* One mail. server: host name or address (an IPv6 address with or without
 * brackets); port: 465 means implicit TLS, any other port plain SMTP with
 * STARTTLS when offered (or required by the settings); 0 is refused.
 * user/password: used by methods 1, 2, 3 and 5 (5: password = bearer
 * token). subject: already RFC 2047-encoded, sent as it is. sender:
 * "addr@host", "Name <addr@host>", or a display name alone (with or without
 * surrounding double quotes) which is sent with the smtp_default_sender
 * address. recipients: addresses separated by ';' or ','; blank entries are
 * skipped. body: text in `charset` ("utf-8" when null or empty); bare CR
 * and LF become CRLF. extra: appended to the body on a line of its own when
 * not empty. reserved1/2: pass null. Returns QX_OK or a status above;
 * QX_ERR_AUTH_METHOD_REFUSED exactly when the server does not offer or
 * refuses the method. */
QX_EXPORT int32_t SendEMailEx(const char* server, uint16_t port, const char* user,
                              const char* password, int32_t method, const char* subject,
                              const char* sender, const char* recipients, const char* body,
                              const char* extra, const char* charset, void* reserved1,
                              void* reserved2);

/* SendEMailEx without authentication (method 0). */
QX_EXPORT int32_t SendEMail(const char* server, uint16_t port, const char* subject,
                            const char* sender, const char* recipients, const char* body,
                            const char* extra, const char* charset, void* reserved1,
                            void* reserved2);

/* One SMS through the GSM modem on $ZEL_ROOT/dev/ttyS<port> (COM1 is 0).
 * number: digits with an optional leading '+' (anything else is refused);
 * message: ANSI code page text; sent as GSM text when it is printable ASCII
 * (cut at 160 GSM characters), else as UCS-2 (cut at 70 UTF-16 units).
 * attempts: how many times the whole dialogue is tried (1 to 10; values
 * outside are clamped). Returns 1 when the modem confirmed the message
 * (+CMGS and OK), 0 otherwise. */
QX_EXPORT int32_t PagerNotify(const char* number, const char* message, int32_t attempts,
                              uint16_t port);

/* One SNMP trap over UDP/IPv4 (SendSNMPTrap) or UDP/IPv6 (SendSNMPTrapV6)
 * to `host` (a name or a literal address, no port) at the snmp_port
 * setting. The trap is <enterprise>.0.<trapCode> with one varbind,
 * <enterprise>.1.1.0, an OCTET STRING holding `message` (UTF-8, cut to
 * QX_MAX_TRAP_TEXT bytes). community: at most 255 bytes. reserved: pass
 * null. A trap sent is QX_OK even when nobody listens (UDP). */
QX_EXPORT int32_t SendSNMPTrap(const char* host, int32_t trapCode, const char* community,
                               const char* message, void* reserved);
QX_EXPORT int32_t SendSNMPTrapV6(const char* host, int32_t trapCode, const char* community,
                                 const char* message);

/* Event log. An event source is a name; entries go to the syslog socket
 * $ZEL_ROOT/dev/log as RFC 5424 datagrams (facility daemon, APP-NAME from
 * the source name, MSGID the event identifier in decimal, structured data
 * [zelEvent@32473 source type category id], the message as UTF-8 after a
 * BOM). Messages are narrow text in the ANSI code page. */

/* Sets the source that ReportEventMessage and ReportEventLog use; before
 * any call it is "Quillon Halvard Server". flag: reserved, pass 0. An empty
 * name is refused (QX_ERR_BAD_ARGUMENT) and the default kept. */
QX_EXPORT int32_t InitDefaultEventSource(const char* sourceName, uint8_t flag);

/* Opens a source: *handle receives a non-zero handle (0 on failure).
 * server: null or empty (this machine); anything else QX_ERR_UNSUPPORTED. */
QX_EXPORT int32_t OpenEventSource(const char* server, const char* sourceName,
                                  uintptr_t* handle);
QX_EXPORT int32_t CloseEventSource(uintptr_t handle);

/* Writes one entry under an open source. reserved: pass null. */
QX_EXPORT int32_t ReportEventLogEx(uintptr_t handle, int32_t eventType, uint16_t category,
                                   int32_t eventId, const char* message, void* reserved);
/* ReportEventLogEx under the default source. */
QX_EXPORT int32_t ReportEventLog(int32_t eventType, uint16_t category, int32_t eventId,
                                 const char* message, void* reserved);
/* ReportEventLog with event identifier 0. */
QX_EXPORT int32_t ReportEventMessage(int32_t eventType, uint16_t category,
                                     const char* message);

/* Pointer types for callers that resolve the event-source functions by
 * name (dlsym). */
typedef int32_t (*QxInitDefaultEventSourceFn)(const char*, uint8_t);
typedef int32_t (*QxOpenEventSourceFn)(const char*, const char*, uintptr_t*);
typedef int32_t (*QxCloseEventSourceFn)(uintptr_t);
typedef int32_t (*QxReportEventLogExFn)(uintptr_t, int32_t, uint16_t, int32_t, const char*,
                                        void*);
typedef int32_t (*QxReportEventLogFn)(int32_t, uint16_t, int32_t, const char*, void*);

#ifdef __cplusplus
} /* extern "C" */
#endif

#endif /* ZEL_NOTIFY_TRANSPORT_H */
