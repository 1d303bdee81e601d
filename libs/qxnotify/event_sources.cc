/*
 * Keeps a process-wide table under one mutex, holding a default event source name and numbered
 * handles for opened sources. A report copies the source name while holding the lock and sends
 * with it released. The message is converted from ANSI to UTF-8, cut to QX_MAX_EVENT_TEXT bytes by
 * Utf8CutLength, formatted as a syslog entry and sent to /dev/log below the root path.
 */
#include "event_sources.h"

#include <time.h>
#include <unistd.h>

#include <map>
#include <mutex>

#include "diag.h"
#include "notify/transport.h"
#include "platform/root.h"
#include "settings.h"
#include "syslog_entry.h"
#include "text.h"

namespace qx {
namespace {

constexpr size_t kMaxOpenSources = 4096;
constexpr size_t kMaxSourceName = 256;

struct Table {
  std::mutex mu;
  std::string defaultSource = "Quillon Halvard Server";
  std::map<uintptr_t, std::string> open;
  uintptr_t next = 1;
};

Table& TheTable() {
  static Table* table = new Table;  // never destroyed: callers may run during exit
  return *table;
}

int Report(const std::string& sourceUtf8, int32_t type, uint16_t category, int32_t id,
           std::string_view message) {
  // Holds one settings snapshot for the whole report, so the timeout and the diagnostics flag come
  // from the same settings.
  std::shared_ptr<const Settings> settings = CurrentSettings();
  EventEntry e;
  e.source = sourceUtf8;
  e.type = type;
  e.category = category;
  e.id = id;
  std::string utf8 = AnsiToUtf8(message);
  utf8.resize(Utf8CutLength(utf8, QX_MAX_EVENT_TEXT));
  e.message = std::move(utf8);
  struct timespec now;
  clock_gettime(CLOCK_REALTIME, &now);
  std::string datagram = FormatSyslogEntry(e, now, LocalHostName(), getpid());
  int rc = SendSyslogDatagram(zel::platform::RootedPath("/dev/log"), datagram,
                              settings->eventLogTimeoutMs);
  // Diag gets only the id and the status, never the message text.
  if (rc != QX_OK) Diag(*settings, "event log: entry %d not written, status %d", int(id), rc);
  return rc;
}

}  // namespace

int SetDefaultSource(std::string_view name) {
  // The 256 limit counts bytes of the ANSI name before the UTF-8 conversion.
  if (name.empty() || name.size() > kMaxSourceName) return QX_ERR_BAD_ARGUMENT;
  Table& t = TheTable();
  std::string utf8 = AnsiToUtf8(name);
  std::lock_guard<std::mutex> lock(t.mu);
  t.defaultSource = std::move(utf8);
  return QX_OK;
}

int OpenSource(std::string_view name, uintptr_t* handle) {
  if (handle == nullptr) return QX_ERR_BAD_ARGUMENT;
  *handle = 0;
  if (name.empty() || name.size() > kMaxSourceName) return QX_ERR_BAD_ARGUMENT;
  Table& t = TheTable();
  std::string utf8 = AnsiToUtf8(name);
  std::lock_guard<std::mutex> lock(t.mu);
  // At most 4096 sources are open at once; handles count up from 1 and are not reused, so a closed
  // handle stays invalid.
  if (t.open.size() >= kMaxOpenSources) return QX_ERR_TOO_MANY_SOURCES;
  uintptr_t h = t.next++;
  t.open.emplace(h, std::move(utf8));
  *handle = h;
  return QX_OK;
}

int CloseSource(uintptr_t handle) {
  Table& t = TheTable();
  std::lock_guard<std::mutex> lock(t.mu);
  // Closing an unknown or already closed handle gives QX_ERR_BAD_HANDLE.
  return t.open.erase(handle) == 1 ? QX_OK : QX_ERR_BAD_HANDLE;
}

int ReportUnder(uintptr_t handle, int32_t type, uint16_t category, int32_t id,
                std::string_view message) {
  std::string source;
  {
    Table& t = TheTable();
    std::lock_guard<std::mutex> lock(t.mu);
    auto it = t.open.find(handle);
    if (it == t.open.end()) return QX_ERR_BAD_HANDLE;
    // A copy, so a CloseSource racing with the send cannot invalidate the name in use.
    source = it->second;
  }
  return Report(source, type, category, id, message);
}

int ReportUnderDefault(int32_t type, uint16_t category, int32_t id, std::string_view message) {
  std::string source;
  {
    Table& t = TheTable();
    std::lock_guard<std::mutex> lock(t.mu);
    source = t.defaultSource;
  }
  return Report(source, type, category, id, message);
}

}  // namespace qx
