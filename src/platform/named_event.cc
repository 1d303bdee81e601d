#include "platform/named_event.h"

#include <errno.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>

#include "platform/file_util.h"
#include "platform/root.h"
#include "platform/unique_fd.h"

namespace zel::platform {
namespace {

constexpr size_t kMaxNameBytes = 200;
// Without inotify (out of instances) a wait re-reads the states this often.
constexpr int kFallbackPollMs = 100;

// What an event file holds: "<0|1> <number of sets>\n".
struct Record {
  bool set = false;
  uint64_t sets = 0;
};

int LastError() { return errno != 0 ? errno : EIO; }

bool ValidName(std::string_view name) {
  return !name.empty() && name.size() <= kMaxNameBytes && name.front() != '.' &&
         name.find('/') == std::string_view::npos && name.find('\0') == std::string_view::npos;
}

int ReadRecord(const std::string& path, Record* out) {
  std::string text;
  if (!ReadWholeFile(path, &text)) return LastError();
  out->set = !text.empty() && text[0] == '1';
  out->sets = text.size() > 2 ? strtoull(text.c_str() + 2, nullptr, 10) : 0;
  return 0;
}

int WriteRecord(const std::string& path, const Record& r) {
  std::string text = std::string(r.set ? "1 " : "0 ") + std::to_string(r.sets) + "\n";
  return AtomicWriteFile(path, text, 0644) ? 0 : LastError();
}

// Serialises changes to the events of one directory across processes. The
// lock file is the owner's alone (0600), so nobody else can hold it.
class EventDirLock {
 public:
  explicit EventDirLock(const std::string& eventPath)
      : lock_(DirName(eventPath) + "/.event", 0600) {}
  bool locked() const { return lock_.locked(); }

 private:
  FileLock lock_;
};

// Reads, changes and writes one event's record under the directory lock.
template <typename Change>
int Update(const std::string& path, Change change) {
  errno = 0;
  EventDirLock lock(path);
  if (!lock.locked()) return LastError();
  Record r;
  if (int rc = ReadRecord(path, &r); rc != 0) return rc;
  if (!change(&r)) return 0;  // nothing to change
  return WriteRecord(path, r);
}

// An inotify descriptor watching the directories of `events`; invalid when
// inotify cannot be had, and the wait then falls back to re-reading.
UniqueFd WatchDirectories(const std::vector<const NamedEvent*>& events) {
  UniqueFd fd(inotify_init1(IN_CLOEXEC | IN_NONBLOCK));
  if (!fd.valid()) return fd;
  constexpr uint32_t kMask = IN_MODIFY | IN_CLOSE_WRITE | IN_CREATE | IN_MOVED_TO | IN_MOVED_FROM |
                             IN_DELETE | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;
  for (const NamedEvent* e : events) {
    // The same directory twice gives the same watch: no need to de-duplicate.
    if (inotify_add_watch(fd.get(), DirName(e->path()).c_str(), kMask) < 0) {
      // A missing directory shows as a missing event on the next check.
      if (errno == ENOENT) continue;
      return UniqueFd();
    }
  }
  return fd;
}

// Sleeps until the watch reports a change or `ms` pass (-1: no limit).
// Returns 0 or an errno value.
int Block(const UniqueFd& watch, int ms) {
  if (!watch.valid()) {
    int slice = ms < 0 ? kFallbackPollMs : std::min(ms, kFallbackPollMs);
    if (poll(nullptr, 0, slice) < 0 && errno != EINTR) return LastError();
    return 0;
  }
  struct pollfd p = {watch.get(), POLLIN, 0};
  int n = poll(&p, 1, ms);
  if (n < 0) return errno == EINTR ? 0 : LastError();
  if (n == 0) return 0;
  if ((p.revents & (POLLERR | POLLNVAL)) != 0) return EIO;
  // Drain what is queued: any change means "read the states again".
  alignas(struct inotify_event) char buf[4096];
  while (true) {
    ssize_t r = read(watch.get(), buf, sizeof buf);
    if (r > 0) continue;
    if (r < 0 && errno == EINTR) continue;
    if (r < 0 && errno != EAGAIN) return LastError();
    return 0;
  }
}

class Deadline {
 public:
  explicit Deadline(uint32_t timeoutMs)
      : infinite_(timeoutMs == kInfinite),
        end_(std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs)) {}
  // Milliseconds left, rounded up; -1 without a limit; 0 when over.
  int RemainingMs() const {
    if (infinite_) return -1;
    auto left = end_ - std::chrono::steady_clock::now();
    if (left <= std::chrono::steady_clock::duration::zero()) return 0;
    auto ms = std::chrono::ceil<std::chrono::milliseconds>(left).count();
    return static_cast<int>(std::min<decltype(ms)>(ms, 0x7FFFFFFF));
  }

 private:
  bool infinite_;
  std::chrono::steady_clock::time_point end_;
};

}  // namespace

int NamedEvent::Create(std::string_view name, bool initialState, NamedEvent* out, bool* existed) {
  if (!ValidName(name)) return EINVAL;
  std::string path = EventPath(name);
  errno = 0;
  if (!MakeDirs(DirName(path), 0755)) return LastError();
  EventDirLock lock(path);
  if (!lock.locked()) return LastError();
  Record r;
  int rc = ReadRecord(path, &r);
  bool found = rc == 0;
  if (rc == ENOENT) {
    r.set = initialState;
    r.sets = initialState ? 1 : 0;
    rc = WriteRecord(path, r);
  }
  if (rc != 0) return rc;
  if (existed != nullptr) *existed = found;
  out->name_ = std::string(name);
  out->path_ = std::move(path);
  return 0;
}

int NamedEvent::Open(std::string_view name, NamedEvent* out) {
  if (!ValidName(name)) return EINVAL;
  std::string path = EventPath(name);
  Record r;
  if (int rc = ReadRecord(path, &r); rc != 0) return rc;
  out->name_ = std::string(name);
  out->path_ = std::move(path);
  return 0;
}

int NamedEvent::Delete(std::string_view name) {
  if (!ValidName(name)) return EINVAL;
  std::string path = EventPath(name);
  errno = 0;
  EventDirLock lock(path);
  if (!lock.locked()) return LastError();
  return unlink(path.c_str()) == 0 ? 0 : LastError();
}

int NamedEvent::Set() const {
  if (!valid()) return EINVAL;
  return Update(path_, [](Record* r) {
    if (r->set) return false;
    r->set = true;
    ++r->sets;
    return true;
  });
}

int NamedEvent::Reset() const {
  if (!valid()) return EINVAL;
  return Update(path_, [](Record* r) {
    if (!r->set) return false;
    r->set = false;
    return true;
  });
}

int NamedEvent::IsSet(bool* set) const {
  if (!valid()) return EINVAL;
  Record r;
  if (int rc = ReadRecord(path_, &r); rc != 0) return rc;
  *set = r.set;
  return 0;
}

uint32_t WaitForAnyEvent(const std::vector<const NamedEvent*>& events, uint32_t timeoutMs,
                         int* error) {
  auto fail = [error](int e) {
    if (error != nullptr) *error = e;
    return kWaitFailed;
  };
  if (events.empty() || events.size() > kMaxWaitEvents) return fail(EINVAL);
  for (const NamedEvent* e : events)
    if (e == nullptr || !e->valid()) return fail(EINVAL);
  Deadline deadline(timeoutMs);
  UniqueFd watch;
  std::vector<uint64_t> setsAtStart(events.size());
  for (bool first = true;; first = false) {
    for (size_t i = 0; i < events.size(); ++i) {
      Record r;
      if (int rc = ReadRecord(events[i]->path(), &r); rc != 0) return fail(rc);
      // A changed count means a set happened since the wait began, even if a
      // reset has undone it by now.
      if (r.set || (!first && r.sets != setsAtStart[i]))
        return kWaitObject0 + static_cast<uint32_t>(i);
      if (first) setsAtStart[i] = r.sets;
    }
    int ms = deadline.RemainingMs();
    if (ms == 0) return kWaitTimeout;
    if (first) {
      // Only a wait that has to sleep sets up a watch: ending one costs the
      // kernel milliseconds. The states are checked once more after it is in
      // place, so a set made before then is not missed.
      watch = WatchDirectories(events);
      continue;
    }
    if (int rc = Block(watch, ms); rc != 0) return fail(rc);
  }
}

}  // namespace zel::platform
