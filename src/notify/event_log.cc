/*
 * Writes one message to the system event log through a CQxNotifyDLL object. Setting up the library
 * and default event source may fail and is only traced. The source is then opened, the message is
 * reported with the category from eventId, and the source is closed.
 */
#include "notify/event_log.h"

#include "common/trace.h"
#include "notify/qxnotify_dll.h"

int32_t SendSysEventLogbyType(uint32_t eventType, int32_t eventId, const char* message) {
  constexpr unsigned kLevel = 5;
  if (message == nullptr) message = "";
  CQxNotifyDLL qx;
  if (qx.Init()) {
    int32_t rc = qx.InitDefaultEventSource(kZelEventSourceName, 0);
    ZEL_TRACE(kLevel, "[SendSysEventLogbyType] QxNotify initialization success %d", rc);
  } else {
    ZEL_TRACE(kLevel, "[SendSysEventLogbyType] QxNotify initialization failed");
  }

  uintptr_t handle = 0;
  qx.OpenEventSource(nullptr, kZelEventSourceName, &handle);
  // Without a handle nothing is reported, whether or not Init succeeded.
  if (handle == 0) return -1;  // the object unloads the library

  ZEL_TRACE(kLevel, "[SendSysEventLogbyType] ReportEventLogEx Msg = %s", message);
  int32_t rc = qx.ReportEventLogEx(handle, static_cast<int32_t>(eventType),
                                   EventCategoryOf(eventId), eventId, message);
  qx.CloseEventSource(handle);
  return rc;
}
