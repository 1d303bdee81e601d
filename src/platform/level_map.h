// The trace level map shared by every process of the server: the 4-byte
// file $ZEL_ROOT/run/zel/shm/log_level_map_file, mapped shared, holding a
// little-endian u32. Bit 16 (kLevelFilterOn) set turns the filter on; the
// low 16 bits, read as a signed number, are then the highest rank that
// passes. 0, like a missing file, lets every level pass.
//
// Readers map the file read-only once per process and keep it mapped for
// the life of the process; LevelMapValue() is then a single relaxed load.
// While the file is missing readers see 0 and look for it again at most once
// a second. Only the admin tool and tests write the map: the file is created
// 0644 and owned by its writer, so nobody else can change the filter, and it
// is changed only by one aligned 32-bit store into the shared mapping, so
// readers never see a torn value. Never truncate or replace the file: live
// mappings would fault or keep the old value.
#pragma once

#include <endian.h>

#include <atomic>
#include <cstdint>
#include <string>

namespace zel::platform {

constexpr uint32_t kLevelFilterOn = 0x10000;

// The value that lets ranks up to `highestRank` pass.
constexpr uint32_t LevelFilterValue(int16_t highestRank) {
  return kLevelFilterOn | static_cast<uint16_t>(highestRank);
}
constexpr bool LevelFilterIsOn(uint32_t value) { return (value & kLevelFilterOn) != 0; }
constexpr int16_t LevelFilterRank(uint32_t value) { return static_cast<int16_t>(value & 0xFFFF); }

// The map file under the current machine root.
std::string LevelMapPath();

namespace level_map_internal {
// The mapped word; null until the file has been found and mapped.
extern std::atomic<uint32_t*> g_word;
// Maps the file when it is there and the last look is a second old or more.
// Returns the word or null. Thread-safe.
uint32_t* Attach();
}  // namespace level_map_internal

// The map's current value, 0 when there is no map. Lock-free and safe from
// any thread; the first call (and, while the file is missing, one call a
// second) opens the file.
inline uint32_t LevelMapValue() {
  uint32_t* word = level_map_internal::g_word.load(std::memory_order_acquire);
  if (word == nullptr) [[unlikely]] {
    word = level_map_internal::Attach();
    if (word == nullptr) return 0;
  }
  return le32toh(std::atomic_ref<uint32_t>(*word).load(std::memory_order_relaxed));
}

// Forgets the process's mapping, so the next LevelMapValue() looks for the
// map under the current machine root at once. For tests that switch
// ZEL_ROOT; the old mapping stays valid for readers still holding it.
void ResetLevelMapForTesting();

// Writer side (admin tool, tests). Stores `value`, creating the file (and
// its directory, 0755) when missing. 0 or an errno value.
int WriteLevelMap(uint32_t value);
// Reads the file's value directly, bypassing the process's mapping:
// ENOENT when there is no map, EINVAL when the file is not a level map.
int ReadLevelMapFile(uint32_t* value);

}  // namespace zel::platform
