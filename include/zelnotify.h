/*
 * zelNotify: the notification library of the antivirus management server.
 *
 * Conventions for every function below:
 *  - C linkage, undecorated names; the library exports nothing else.
 *  - Narrow texts are NUL-terminated in the system's ANSI code page (the
 *    locale's codeset, UTF-8 by default). A null text is treated as empty
 *    unless the function says otherwise.
 *  - Every function may be called from several threads at once, as soon as
 *    the library is loaded; there is no initialisation call.
 *  - Results are booleans or transport status codes (0 = done); no function
 *    throws.
 *  - Paths, settings and state live under the machine root named by the
 *    environment variable ZEL_ROOT (unset or empty: the real system paths).
 */
#ifndef ZELNOTIFY_H
#define ZELNOTIFY_H

#include <stdbool.h>
#include <stdint.h>

#define ZEL_EXPORT __attribute__((visibility("default")))

#ifdef __cplusplus
extern "C" {
#endif

/* Channel bits of an alert. */
enum {
  ZEL_CHANNEL_MAIL = 1,
  ZEL_CHANNEL_PAGER = 2,
  ZEL_CHANNEL_EVENTLOG = 4,
  ZEL_CHANNEL_SNMP = 8
};

/* Four optional text arguments of a message template (each may be null). */
typedef struct NotifyStringArgs {
  const char* argv0;
  const char* argv1;
  const char* argv2;
  const char* argv3;
} NotifyStringArgs;

/* One outbreak check: counts the virus and spyware detections of their
 * windows and sends an alert on every enabled channel when a limit is
 * exceeded. The two last-alert times (seconds since 1970 UTC) are read and
 * moved forward only after a delivered alert. Returns 1 or 0: 0 when the
 * alert settings cannot be read; otherwise the spyware check's result. */
ZEL_EXPORT int zelNO_doProcess(int notificationType, int virusWithinHours,
                               int virusOutbreakLimit, int spywareWindow,
                               int spywareOutbreakLimit, int64_t* lastVirusAlert,
                               int64_t* lastSpywareAlert, int reserved);

/* Starts the C&C callback outbreak alert on a worker thread and returns at
 * once. channels: bits 1 (mail), 4 (event log), 8 (SNMP trap). */
ZEL_EXPORT void SendOutbreakAlertForCCCA(uint32_t channels, int64_t endTime,
                                         uint32_t period, int64_t triggerLogTime);

/* Sends one mail through the server's mail settings (plain SMTP, ESMTP with
 * authentication, or TLS). Returns true when the mail was sent; the
 * transport status goes to *status when status is not null. */
ZEL_EXPORT bool NotifyByESMTP(const char* server, uint16_t port, const char* subject,
                              const char* sender, const char* recipients,
                              const char* body, const char* extra, int32_t* status);

/* Direct notifications from a message template. kind 2: text arguments
 * (null: the template as it is), kind 3: four numeric arguments (null: the
 * template as it is), any other kind: an empty message.
 * The template is rewritten in place by the escape step. Each returns the
 * transport status (0 = done). */
ZEL_EXPORT int32_t NodifyByEmail(const char* server, int32_t port, const char* subject,
                                 const char* sender, const char* recipients,
                                 char* messageTemplate, int32_t kind,
                                 const int32_t* numericArgs,
                                 const NotifyStringArgs* textArgs, int32_t unused);
ZEL_EXPORT int32_t NodifyByEventLog(int32_t eventType, int32_t eventId,
                                    char* messageTemplate, int32_t kind,
                                    const int32_t* numericArgs,
                                    const NotifyStringArgs* textArgs, int32_t unused);
ZEL_EXPORT int32_t NodifyBySNMP(char* host, int32_t trapCode, const char* community,
                                char* messageTemplate, int32_t kind,
                                const int32_t* numericArgs,
                                const NotifyStringArgs* textArgs, int32_t unused);

#ifdef __cplusplus
} /* extern "C" */

/* The console library's stream converter (declared in the console
 * library's header consoleshare/output_stream_converter.h), whose
 * assignments and manipulator operator this library exports on the class's
 * behalf. endl writes "\n" through the converter and flushes it; flush
 * flushes it. Both return the converter. */
class OutputStreamConverter;
ZEL_EXPORT OutputStreamConverter& endl(OutputStreamConverter& converter);
ZEL_EXPORT OutputStreamConverter& flush(OutputStreamConverter& converter);
#endif

#endif /* ZELNOTIFY_H */
