/*
 * Wraps five event-source entry points of libqxnotify.so behind one object that loads the library
 * once. Init builds the path, loads the module and resolves all five entry points, unloading again
 * if any is missing. Each wrapper then checks its pointer, traces the call and its status at
 * kCallLevel, and returns the status unchanged. Unload clears the pointers before releasing the
 * module, so a wrapper called afterwards returns kNotResolved instead of calling into unloaded
 * code.
 */
#include "notify/qxnotify_dll.h"

#include "common/trace.h"
#include "common/trace_levels.h"
#include "platform/library_search.h"
#include "platform/process.h"

namespace {

// Trace level of the before-and-after lines that every wrapper writes.
constexpr unsigned kCallLevel = 5;
constexpr const char16_t* kInitName = u"CQxNotifyDLL::Init";

// Keeps a null text out of the %s conversions of the traces; the entry points themselves still get
// the caller's pointer.
const char* TextOrEmpty(const char* text) { return text != nullptr ? text : ""; }

// The entry point `name` of `module` as a pointer of type Fn, or null.
template <typename Fn>
Fn Resolve(const zel::platform::Module& module, const char* name) {
  return reinterpret_cast<Fn>(module.Symbol(name));
}

}  // namespace

bool CQxNotifyDLL::Init(const char* directory) {
  if (initTried_) return true;
  // Set before any failure path, so a failed first call is never retried on this object.
  initTried_ = true;
  lastError_ = 0;

  std::string explicitPath;
  if (directory != nullptr && directory[0] != '\0') {
    explicitPath = directory;
    // The slash is added only when missing: "/opt/q" and "/opt/q/" both give
    // "/opt/q/libqxnotify.so".
    if (explicitPath.back() != '/') explicitPath += '/';
    explicitPath += kQxNotifyLibraryName;
  } else if (zel::platform::ExecutablePath().empty()) {
    ZEL_TRACEW(zel::trace::kLevelError, u"%s - failed to call GetModuleName()", kInitName);
    return false;
  }

  if (!module_.loaded()) {
    std::string detail;
    lastError_ = zel::platform::LoadLibraryFile(kQxNotifyLibraryName, explicitPath, &module_,
                                                nullptr, &detail);
    if (lastError_ != 0) {
      ZEL_TRACEW(zel::trace::kLevelError,
                 u"%s - CQxNotifyDLL::CQxNotifyDLL() LoadLibrary(qxnotify.dll) error = %d",
                 kInitName, lastError_);
      // The reason in words (refused by the integrity check, not found...).
      ZEL_TRACE(zel::trace::kLevelError, "CQxNotifyDLL::Init - %s", detail.c_str());
      return false;
    }
  }

  initDefaultEventSource_ = Resolve<QxInitDefaultEventSourceFn>(module_, "InitDefaultEventSource");
  reportEventLog_ = Resolve<QxReportEventLogFn>(module_, "ReportEventLog");
  openEventSource_ = Resolve<QxOpenEventSourceFn>(module_, "OpenEventSource");
  closeEventSource_ = Resolve<QxCloseEventSourceFn>(module_, "CloseEventSource");
  reportEventLogEx_ = Resolve<QxReportEventLogExFn>(module_, "ReportEventLogEx");
  // lastError_ is still 0 from the start of Init here, which tells a missing entry point apart
  // from a failed load.
  if (initDefaultEventSource_ == nullptr || reportEventLog_ == nullptr ||
      openEventSource_ == nullptr || closeEventSource_ == nullptr ||
      reportEventLogEx_ == nullptr) {
    // dlsym leaves no error number; 127 is what GetProcAddress reports
    // for a missing entry point (ERROR_PROC_NOT_FOUND).
    ZEL_TRACEW(zel::trace::kLevelError,
               u"%s - CQxNotifyDLL::CQxNotifyDLL() GetProcAddress error = %d", kInitName, 127);
    // Releases the library so that a failed Init leaves nothing loaded.
    Unload();
    return false;
  }
  return true;
}

void CQxNotifyDLL::Unload() {
  initDefaultEventSource_ = nullptr;
  reportEventLog_ = nullptr;
  openEventSource_ = nullptr;
  closeEventSource_ = nullptr;
  reportEventLogEx_ = nullptr;
  module_.Unload();
}

int32_t CQxNotifyDLL::InitDefaultEventSource(const char* sourceName, uint8_t flag) {
  if (initDefaultEventSource_ == nullptr) return kNotResolved;
  ZEL_TRACE(kCallLevel, "CQxNotifyDLL::InitDefaultEventSource(%s)", TextOrEmpty(sourceName));
  int32_t rc = initDefaultEventSource_(sourceName, flag);
  ZEL_TRACE(kCallLevel, "CQxNotifyDLL::InitDefaultEventSource(%s) return %d",
            TextOrEmpty(sourceName), rc);
  return rc;
}

int32_t CQxNotifyDLL::OpenEventSource(const char* server, const char* sourceName,
                                      uintptr_t* handle) {
  if (openEventSource_ == nullptr) return kNotResolved;
  // A null server is shown as NULL in the trace but passed on as null.
  const char* serverText = server != nullptr ? server : "NULL";
  // The trace shows the low 32 bits of the handle's address.
  unsigned address = static_cast<unsigned>(reinterpret_cast<uintptr_t>(handle));
  ZEL_TRACE(kCallLevel, "CQxNotifyDLL::OpenEventSource(%s, %s, %X)", serverText,
            TextOrEmpty(sourceName), address);
  int32_t rc = openEventSource_(server, sourceName, handle);
  ZEL_TRACE(kCallLevel, "CQxNotifyDLL::OpenEventSource(%s, %s, %X) return %d", serverText,
            TextOrEmpty(sourceName), address, rc);
  return rc;
}

int32_t CQxNotifyDLL::CloseEventSource(uintptr_t handle) {
  if (closeEventSource_ == nullptr) return kNotResolved;
  // The handle is traced cut to an int; the entry point gets it whole.
  ZEL_TRACE(kCallLevel, "CQxNotifyDLL::CloseEventSource(%d)", static_cast<int>(handle));
  int32_t rc = closeEventSource_(handle);
  ZEL_TRACE(kCallLevel, "CQxNotifyDLL::CloseEventSource(%d) return %d",
            static_cast<int>(handle), rc);
  return rc;
}

int32_t CQxNotifyDLL::ReportEventLogEx(uintptr_t handle, int32_t eventType, uint16_t category,
                                       int32_t eventId, const char* message) {
  if (reportEventLogEx_ == nullptr) return kNotResolved;
  ZEL_TRACE(kCallLevel, "CQxNotifyDLL::ReportEventLogEx(%d, %d, %d, %d, %s)",
            static_cast<int>(handle), eventType, category, eventId,
            TextOrEmpty(message));
  int32_t rc = reportEventLogEx_(handle, eventType, category, eventId, message, nullptr);
  ZEL_TRACE(kCallLevel, "CQxNotifyDLL::ReportEventLogEx(%d, %d, %d, %d, %s) return %d",
            static_cast<int>(handle), eventType, category, eventId,
            TextOrEmpty(message), rc);
  return rc;
}
