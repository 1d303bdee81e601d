// The exported entry points: C linkage, null texts read as empty, and no
// exception leaves the library (any that escapes an engine becomes
// QX_ERR_INTERNAL, or 0 for the pager).
#include "event_sources.h"
#include "mail_send.h"
#include "notify/transport.h"
#include "pager.h"
#include "settings.h"
#include "snmp_trap.h"
#include "text.h"

namespace {

// Runs f and returns its status; any exception becomes onException, and with the noexcept
// signature nothing unwinds across the C boundary.
template <typename F>
int32_t Guard(F&& f, int32_t onException = QX_ERR_INTERNAL) noexcept {
  try {
    return f();
  } catch (...) {
    return onException;
  }
}

}  // namespace

extern "C" {

// The two trailing pointers are ignored. The temporary pointer returned by CurrentSettings lives
// until the full expression ends, so the settings stay in place for the whole SendMail call.
QX_EXPORT int32_t SendEMailEx(const char* server, uint16_t port, const char* user,
                              const char* password, int32_t method, const char* subject,
                              const char* sender, const char* recipients, const char* body,
                              const char* extra, const char* charset, void*, void*) {
  return Guard([&] {
    return qx::SendMail(
        {server, port, user, password, method, subject, sender, recipients, body, extra, charset},
        *qx::CurrentSettings());
  });
}

// The same send without credentials: user and password are null and the method is QX_AUTH_NONE.
QX_EXPORT int32_t SendEMail(const char* server, uint16_t port, const char* subject,
                            const char* sender, const char* recipients, const char* body,
                            const char* extra, const char* charset, void*, void*) {
  return SendEMailEx(server, port, nullptr, nullptr, QX_AUTH_NONE, subject, sender, recipients,
                     body, extra, charset, nullptr, nullptr);
}

QX_EXPORT int32_t PagerNotify(const char* number, const char* message, int32_t attempts,
                              uint16_t port) {
  // The pager reports 1 for sent and 0 for not sent, so an exception is mapped to 0, the same
  // value as an ordinary failure.
  return Guard([&] { return qx::SendPage(qx::Text(number), qx::Text(message), attempts, port); },
               0);
}

QX_EXPORT int32_t SendSNMPTrap(const char* host, int32_t trapCode, const char* community,
                               const char* message, void*) {
  // The trailing pointer is ignored; SendSNMPTrapV6 differs only in the address family passed.
  return Guard([&] {
    return qx::SendTrap(qx::IpFamily::kV4, qx::Text(host), trapCode, qx::Text(community),
                        qx::Text(message));
  });
}

QX_EXPORT int32_t SendSNMPTrapV6(const char* host, int32_t trapCode, const char* community,
                                 const char* message) {
  return Guard([&] {
    return qx::SendTrap(qx::IpFamily::kV6, qx::Text(host), trapCode, qx::Text(community),
                        qx::Text(message));
  });
}

QX_EXPORT int32_t InitDefaultEventSource(const char* sourceName, uint8_t) {
  // The second argument is ignored.
  return Guard([&] { return qx::SetDefaultSource(qx::Text(sourceName)); });
}

QX_EXPORT int32_t OpenEventSource(const char* server, const char* sourceName,
                                  uintptr_t* handle) {
  return Guard([&] {
    // The handle is zeroed before anything can fail, so every refusal leaves 0, which OpenSource
    // never hands out.
    if (handle != nullptr) *handle = 0;
    // Only the local machine is served: any non-empty server name is refused before a source is
    // opened.
    if (!qx::Text(server).empty()) return int(QX_ERR_UNSUPPORTED);
    return qx::OpenSource(qx::Text(sourceName), handle);
  });
}

QX_EXPORT int32_t CloseEventSource(uintptr_t handle) {
  return Guard([&] { return qx::CloseSource(handle); });
}

QX_EXPORT int32_t ReportEventLogEx(uintptr_t handle, int32_t eventType, uint16_t category,
                                   int32_t eventId, const char* message, void*) {
  return Guard(
      [&] { return qx::ReportUnder(handle, eventType, category, eventId, qx::Text(message)); });
}

QX_EXPORT int32_t ReportEventLog(int32_t eventType, uint16_t category, int32_t eventId,
                                 const char* message, void*) {
  return Guard(
      [&] { return qx::ReportUnderDefault(eventType, category, eventId, qx::Text(message)); });
}

QX_EXPORT int32_t ReportEventMessage(int32_t eventType, uint16_t category,
                                     const char* message) {
  // Equal to ReportEventLog with event id 0 under the default source.
  return ReportEventLog(eventType, category, 0, message, nullptr);
}

}  // extern "C"
