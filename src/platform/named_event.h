// Named manual-reset events shared between processes, in place of
// CreateEvent/OpenEvent/SetEvent/ResetEvent and WaitForMultipleObjects
// (bWaitAll false).
//
// An event is the file $ZEL_ROOT/run/zel/event/NAME (EventPath). Its content
// is its state and the number of times it was set; changes replace the file
// atomically under a lock on "<dir>/.event.lock", so setters and resetters in
// any process are serialised. The creator makes the directory (0755) and the
// file (0644): anyone may open and wait on an event, only its owner (or
// root) may change it. A wait that has to sleep watches the directory with
// inotify and re-reads the states when something there changes, so it costs
// no polling (only when the system has no inotify instance left does it
// re-read every 100 ms).
//
// Names are not empty, hold no '/', do not start with '.' and have at most
// 200 bytes. Errors are errno values: ENOENT no such event, EINVAL a bad name
// or handle, EACCES not allowed; others as the system reports them.
// Nothing throws. A NamedEvent holds only the event's name and path (no
// descriptor), fixed when it is created or opened; copies name the same
// event. Every function may be called from several threads at once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace zel::platform {

class NamedEvent {
 public:
  NamedEvent() = default;  // names no event: valid() is false

  // CreateEvent with manual reset: creates the event NAME in `initialState`,
  // or opens it when it exists already (its state is then left as it is and
  // *existed, when given, is set to true). On failure *out is unchanged.
  static int Create(std::string_view name, bool initialState, NamedEvent* out,
                    bool* existed = nullptr);
  // OpenEvent: ENOENT when there is no such event. On failure *out is
  // unchanged.
  static int Open(std::string_view name, NamedEvent* out);
  // Removes the event NAME. Handles that name it fail with ENOENT afterwards
  // and a wait on it ends with kWaitFailed.
  static int Delete(std::string_view name);

  bool valid() const { return !path_.empty(); }
  const std::string& name() const { return name_; }
  const std::string& path() const { return path_; }

  // Set (already set: nothing changes) and reset; 0 or an errno value.
  int Set() const;
  int Reset() const;
  // The current state into *set; 0 or an errno value (*set unchanged).
  int IsSet(bool* set) const;

 private:
  std::string name_;
  std::string path_;
};

// Results of WaitForAnyEvent, numbered as WaitForMultipleObjects numbers them.
constexpr uint32_t kWaitObject0 = 0;
constexpr uint32_t kWaitTimeout = 258;
constexpr uint32_t kWaitFailed = 0xFFFFFFFF;
constexpr uint32_t kInfinite = 0xFFFFFFFF;  // a time-out that never ends
constexpr size_t kMaxWaitEvents = 64;

// Waits until one of `events` is set, for at most timeoutMs milliseconds
// (kInfinite: no limit). Returns kWaitObject0 + i for the lowest index i
// whose event is set, or was set at any moment since the wait began (a set
// followed at once by a reset still ends the wait, as it does on Windows);
// kWaitTimeout; or kWaitFailed with the reason in *error (when given):
// EINVAL for an empty list, more than kMaxWaitEvents or an invalid handle,
// ENOENT when an event is deleted before or during the wait.
uint32_t WaitForAnyEvent(const std::vector<const NamedEvent*>& events, uint32_t timeoutMs,
                         int* error = nullptr);

}  // namespace zel::platform
