/*
 * Caches the values of one INI file in two name tables, one for strings and one for integers, each
 * entry stamped with the tick at which it was read. Reads go through cachedRead, which serves
 * fresh entries under the shared lock and otherwise refreshes from the file under the exclusive
 * lock. Writes go straight to the file with retries and then call forget, so both tables drop the
 * key. The clock is injected so that tests drive expiry and retry sleeps. path_, both tables and
 * expiryMs_ sit behind the one reader-writer lock.
 */
#include "common/ini_cache.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <new>
#include <shared_mutex>
#include <thread>

#include "common/trace.h"
#include "platform/file_util.h"
#include "platform/process.h"
#include "platform/profile.h"

namespace {

class SystemClock : public CINICacheClock {
 public:
  uint32_t ticks() const override { return zel::platform::TickCount(); }
  void sleep(uint32_t ms) const override {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
  }
};

// OrNull gives trace text "(null)" for a null pointer, so %s never receives null; Text maps null
// to an empty view for use as a cache key.
const char* OrNull(const char* s) { return s != nullptr ? s : "(null)"; }
std::string_view Text(const char* s) { return s != nullptr ? s : ""; }

}  // namespace

const CINICacheClock& CINICacheClock::System() {
  static const SystemClock clock;
  return clock;
}

CINICache::CINICache(const CINICacheClock& clock) : clock_(clock) {}

CINICache::~CINICache() = default;

bool CINICache::setINIFile(const char* path, uint32_t seconds) {
  std::string p = path != nullptr ? path : "";
  // The file's existence is checked before the lock is taken, so that file-system call never
  // blocks readers.
  bool exists = !p.empty() && zel::platform::StampOf(p).exists;
  // Bound under the lock: the private and callback caches are bound again
  // by each outbreak check or callback run while other threads read them.
  std::unique_lock lock(lock_);
  path_ = std::move(p);
  // Zero keeps the current expiry; 60 seconds gives 60000 ms.
  if (seconds != 0) expiryMs_ = seconds * 1000u;
  return exists;
}

std::string CINICache::path() const {
  std::shared_lock lock(lock_);
  return path_;
}

bool CINICache::isFresh(uint32_t entryTick, uint32_t now) const {
  // Unsigned subtraction survives the counter wrap: an entry stamped 0xFFFFFF00 read at 0x00000100
  // is 0x200 = 512 ms old, fresh under the 30000 ms default.
  return static_cast<uint32_t>(now - entryTick) <= expiryMs_;
}

// Fresh hit under the shared lock; else, under the exclusive lock, a second
// look (another thread may have refreshed the entry meanwhile) and the
// refresh from the file. `use` turns the cached value into the result,
// `load` reads the file at the bound path.
template <typename T, typename Use, typename Load>
auto CINICache::cachedRead(Map<T>& map, std::string_view section, std::string_view key, Use use,
                           Load load) {
  {
    const uint32_t now = clock_.ticks();
    std::shared_lock lock(lock_);
    const Entry<T>* e = map.find(section, key);
    if (e != nullptr && isFresh(e->tick, now)) return use(e->value);
  }
  std::unique_lock lock(lock_);
  // The tick is read again under the exclusive lock, since waiting for it may take long; the
  // refreshed entry is stamped with this tick.
  const uint32_t now = clock_.ticks();
  Entry<T>* e = map.find(section, key);
  if (e != nullptr && isFresh(e->tick, now)) return use(e->value);
  // The file is read while the exclusive lock is held, so concurrent misses on one key wait for
  // this refresh instead of each reading the file.
  T value = load(path_);
  if (e == nullptr)
    e = &map.insert(section, key, Entry<T>{std::move(value), now});
  else
    *e = Entry<T>{std::move(value), now};
  return use(e->value);
}

uint32_t CINICache::readINIString(char* buffer, const char* section, const char* key,
                                  const char* defaultValue, uint32_t size, int bypass) {
  // Returns before any lock or file access, leaving the cache untouched.
  if (buffer == nullptr || size == 0) return 0;
  try {
    // A null section or key asks for a list of names, which is never cached.
    if (bypass == 1 || section == nullptr || key == nullptr) {
      std::string p = path();
      return zel::platform::GetPrivateProfileStringA(section, key, defaultValue, buffer, size,
                                                     p.c_str());
    }
    return cachedRead(
        strings_, section, key,
        [&](const std::string& v) {
          // "abc" with size 4 copies the 3 bytes plus NUL and returns 3; with size 3 it goes to
          // CopyCutToBuffer to be cut.
          if (v.size() < size) {  // fits whole: no cut to look for
            memcpy(buffer, v.c_str(), v.size() + 1);
            return static_cast<uint32_t>(v.size());
          }
          return zel::platform::CopyCutToBuffer(v, buffer, size);
        },
        [&](const std::string& p) {
          return zel::platform::ReadProfileString(section, key, defaultValue, p.c_str());
        });
  } catch (const std::bad_alloc&) {
    return zel::platform::CopyCutToBuffer(defaultValue != nullptr ? defaultValue : "", buffer,
                                          size);
  }
}

int32_t CINICache::readINIInt(const char* section, const char* key, int32_t defaultValue,
                              int bypass) {
  auto readFile = [&](const std::string& p) {
    return static_cast<int32_t>(
        zel::platform::GetPrivateProfileIntA(section, key, defaultValue, p.c_str()));
  };
  try {
    // path() copies the path under the shared lock, so the file read itself holds no lock.
    if (bypass == 1) return readFile(path());
    // Unlike readINIString, a null section or key is cached here, under the empty name.
    return cachedRead(ints_, Text(section), Text(key), [](int32_t v) { return v; }, readFile);
  } catch (const std::bad_alloc&) {
    return defaultValue;
  }
}

void CINICache::forget(std::string_view section, const char* key) {
  std::unique_lock lock(lock_);
  // One generic lambda serves both tables; a null key drops every entry of the section.
  auto erase = [&](auto& map) {
    if (key == nullptr)
      map.eraseSection(section);
    else
      map.erase(section, key);
  };
  erase(strings_);
  erase(ints_);
}

int CINICache::writeINIString(const char* section, const char* key, const char* value) {
  int result = 0;
  try {
    // The path is copied once, so every attempt writes the same file even if setINIFile runs
    // meanwhile, and no lock is held during file I/O.
    const std::string p = path();
    int error = 0;
    for (int attempt = 0; attempt < kWriteAttempts; ++attempt) {
      result = zel::platform::WritePrivateProfileStringA(section, key, value, p.c_str());
      if (result != 0) break;
      error = zel::platform::ProfileLastError();
      ZEL_TRACE(73,
                "%s - Failed to write value to INI file. Section: %s, Key: %s, Value: %s, "
                "Error: 0x%08x, Retry: %d",
                "CINICache::writeINIString", OrNull(section), OrNull(key), OrNull(value),
                static_cast<unsigned>(error), attempt);
      // The sleep follows every failed attempt, the last included, so six failures take about 600
      // ms.
      clock_.sleep(kWriteRetryDelayMs);
    }
    if (result == 0)
      ZEL_TRACE(87,
                "%s - Failed to write value to INI file. Section: %s, Key: %s, Value: %s, "
                "Error: 0x%08x",
                "CINICache::writeINIString", OrNull(section), OrNull(key), OrNull(value),
                static_cast<unsigned>(error));
    // A null key deleted the whole section.
    forget(Text(section), key);
  } catch (const std::bad_alloc&) {
    // Nothing cached could be dropped; drop everything rather than serve a stale value.
    std::unique_lock lock(lock_);
    strings_.clear();
    ints_.clear();
  }
  return result;
}

void CINICache::writeINIInt(const char* section, const char* key, int value) {
  char text[20];
  // Twenty bytes hold any int: "-2147483648" is 11 characters plus the NUL.
  snprintf(text, sizeof text, "%d", value);
  writeINIString(section, key, text);
}
