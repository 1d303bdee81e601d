// Trace levels and the shared level filter.
//
// A level is 0..8 or a letter given as its character code ('F' 70, 'E' 69,
// 'W' 87, 'I' 73, 'D' 68, 'N' 78). Each level falls into a class with a
// rank; a lower rank is more important. The shared level map holds a 32-bit
// value: bit 16 set means the filter is on, and the low 16 bits, read as a
// signed number, are the highest rank that passes. Pure functions.
#pragma once

#include <cstdint>

namespace zel::trace {

constexpr unsigned kLevelFatal = 'F';
constexpr unsigned kLevelError = 'E';
constexpr unsigned kLevelWarning = 'W';
constexpr unsigned kLevelInfo = 'I';
constexpr unsigned kLevelDebug = 'D';
constexpr unsigned kLevelNotice = 'N';

constexpr uint32_t kFilterOn = 0x10000;

// The rank of a level's class: F 2, E 4, W 5, I 7, N -1, D 9 (every other
// level up to 255). Levels above 255 have no class and always pass.
constexpr int RankOf(unsigned level) {
  switch (level) {
    case 0: case 1: case 2: case kLevelFatal: return 2;
    case 3: case 4: case kLevelError: return 4;
    case 5: case kLevelWarning: return 5;
    case 6: case 7: case kLevelInfo: return 7;
    case kLevelNotice: return -1;
    default: return 9;
  }
}

// Whether a trace at `level` passes the level map value `map`.
constexpr bool Passes(unsigned level, uint32_t map) {
  if (level > 255) return true;
  if ((map & kFilterOn) == 0) return true;
  return RankOf(level) <= static_cast<int16_t>(map & 0xFFFF);
}

}  // namespace zel::trace
