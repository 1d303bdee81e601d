// CQxNotifyDLL: the transport library's event-source functions, loaded at
// run time from the directory of the running executable.
//
// Init loads libqxnotify.so from that directory, else from the install
// library directory (platform/library_search.h: installed programs live in
// bin/ and sbin/, the library in lib/), or from the directory it is given,
// after the integrity check of platform/module.h, and resolves
// the five event-source entry points by name; all five are required,
// although ReportEventLog is never called here. Each wrapper calls its
// entry point, traces the call and its status, and returns the status, or
// kNotResolved when Init has not succeeded.
//
// One object serves one report: make it on the stack and let it go; its
// destruction unloads the library. Not thread-safe; separate objects may
// be used on separate threads at once (the loader counts the references).
#pragma once

#include <cstdint>
#include <string>

#include "notify/transport.h"
#include "platform/module.h"

// The file that Init loads from the directory.
constexpr const char* kQxNotifyLibraryName = "libqxnotify.so";

class CQxNotifyDLL {
 public:
  // Status of a wrapper whose entry point is not resolved.
  static constexpr int32_t kNotResolved = -2;

  CQxNotifyDLL() = default;
  ~CQxNotifyDLL() { Unload(); }
  CQxNotifyDLL(const CQxNotifyDLL&) = delete;
  CQxNotifyDLL& operator=(const CQxNotifyDLL&) = delete;

  // Loads the library and resolves the entry points; true on success. Only
  // the first call on an object does anything: later calls return true at
  // once, whatever the first one found. `directory` null or empty: the
  // executable's directory, then the install library directories. On failure nothing stays loaded and
  // lastError() holds the errno value of the load (0 when the library
  // loaded but an entry point was missing).
  bool Init(const char* directory = nullptr);

  int32_t InitDefaultEventSource(const char* sourceName, uint8_t flag);
  // `server` null means this machine. *handle receives the source handle
  // (0: none).
  int32_t OpenEventSource(const char* server, const char* sourceName, uintptr_t* handle);
  int32_t CloseEventSource(uintptr_t handle);
  // Writes one entry; the entry point's trailing reserved argument is null.
  int32_t ReportEventLogEx(uintptr_t handle, int32_t eventType, uint16_t category,
                           int32_t eventId, const char* message);

  // Unloads the library when it is loaded; the entry points are cleared.
  void Unload();

  bool loaded() const { return module_.loaded(); }
  int lastError() const { return lastError_; }

 private:
  zel::platform::Module module_;
  QxInitDefaultEventSourceFn initDefaultEventSource_ = nullptr;
  QxReportEventLogFn reportEventLog_ = nullptr;
  QxOpenEventSourceFn openEventSource_ = nullptr;
  QxCloseEventSourceFn closeEventSource_ = nullptr;
  QxReportEventLogExFn reportEventLogEx_ = nullptr;
  bool initTried_ = false;
  int lastError_ = 0;
};
