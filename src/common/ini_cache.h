// CINICache: cached reads of one INI file, keyed by section and key.
//
// A read returns the cached value while it is at most the expiry old (30 s
// unless setINIFile sets another), measured in unsigned 32-bit ticks so
// that the wrap of the tick counter does no harm; otherwise it reads the
// file with the profile functions and caches what it got, the default
// included. The default is not part of the key: two reads of one key with
// different defaults within the expiry both get the first result. Cache
// keys compare byte-wise (case-sensitively), the file's names do not.
// bypass 1 reads the file and leaves the cache alone. A write goes to the
// file (6 attempts, 100 ms apart) and then forgets the key's string and
// integer entries, so the next read of either kind goes to the file.
//
// Thread safety: every member may be called from any thread at once.
// Readers of fresh values share the lock; a refresh from the file holds it
// exclusively; a write does its file I/O without it. No member throws.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "common/name_table.h"
#include "common/srw_lock.h"

// Where a CINICache takes its time from: GetTickCount and Sleep. Tests
// substitute a clock they move by hand.
class CINICacheClock {
 public:
  virtual ~CINICacheClock() = default;
  virtual uint32_t ticks() const = 0;
  virtual void sleep(uint32_t ms) const = 0;
  // zel::platform::TickCount and a real sleep; lives for the process.
  static const CINICacheClock& System();
};

class CINICache {
 public:
  static constexpr uint32_t kDefaultExpiryMs = 30000;
  static constexpr int kWriteAttempts = 6;
  static constexpr uint32_t kWriteRetryDelayMs = 100;

  // `clock` must outlive the cache.
  explicit CINICache(const CINICacheClock& clock = CINICacheClock::System());
  ~CINICache();
  CINICache(const CINICache&) = delete;
  CINICache& operator=(const CINICache&) = delete;

  // Binds the cache to the INI file at `path` (null: none, reads give the
  // defaults). A non-zero `seconds` sets the expiry to seconds * 1000 ms.
  // Entries already cached stay and are served while fresh. Returns false
  // when no file exists at the path (the path is kept all the same).
  bool setINIFile(const char* path, uint32_t seconds);

  // The value (or the default) copied into `buffer`, cut to size - 1 bytes
  // at a character boundary of the ANSI code page and NUL-terminated; the
  // result is the number of bytes placed before the NUL. The cache keeps
  // the whole value, so a larger buffer later gets all of it. A null
  // buffer or size 0 returns 0; a null section or key reads the file
  // directly (the name lists of GetPrivateProfileStringA), uncached.
  uint32_t readINIString(char* buffer, const char* section, const char* key,
                         const char* defaultValue, uint32_t size, int bypass);

  // The value as GetPrivateProfileIntA reads it, or the default.
  int32_t readINIInt(const char* section, const char* key, int32_t defaultValue, int bypass);

  // WritePrivateProfileStringA on the bound file (a null value deletes the
  // key, a null key the section and every entry cached under it), retried
  // up to 6 times 100 ms apart; the entries are forgotten whether or not it
  // worked. Returns the last attempt's result: non-zero = written.
  int writeINIString(const char* section, const char* key, const char* value);

  // The value formatted with "%d", written as by writeINIString.
  void writeINIInt(const char* section, const char* key, int value);

  // The bound path ("" when none).
  std::string path() const;

 private:
  template <typename T>
  struct Entry {
    T value;
    uint32_t tick;
  };
  template <typename T>
  using Map = zel::common::NameTable<Entry<T>>;

  bool isFresh(uint32_t entryTick, uint32_t now) const;
  template <typename T, typename Use, typename Load>
  auto cachedRead(Map<T>& map, std::string_view section, std::string_view key, Use use,
                  Load load);
  void forget(std::string_view section, const char* key);

  const CINICacheClock& clock_;
  std::string path_;
  Map<int32_t> ints_;
  Map<std::string> strings_;
  mutable UTIL::CZelSRWLock lock_;  // guards path_, ints_, strings_ and expiryMs_
  uint32_t expiryMs_ = kDefaultExpiryMs;
};
