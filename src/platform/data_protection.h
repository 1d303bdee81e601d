// Machine data protection: the stand-in for DPAPI's CryptUnprotectData with
// the machine's key. Blobs are AES-256-GCM under the 32-byte machine key
// kept as raw bytes in $ZEL_ROOT/etc/zel/machine.key (mode 0600).
//
// Blob layout (n bytes in all):
//   byte 0           version, kDpBlobVersion
//   bytes 1..12      nonce, 12 random bytes chosen by the writer
//   bytes 13..n-17   ciphertext, exactly as long as the plain text (may be 0)
//   bytes n-16..n-1  GCM authentication tag
// The entropy (any length, empty when none) is the GCM associated data and
// is not stored: a blob opens only with the same machine key and the same
// entropy, so a blob written on another machine (another key) fails.
//
// This library only opens blobs; they are sealed by the administrator's
// tool (zelctl secret). Functions are thread-safe; the key is read from the
// file on each call and wiped from memory afterwards.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/private_file.h"

namespace zel::platform {

constexpr uint8_t kDpBlobVersion = 1;
constexpr size_t kDpKeySize = 32;
constexpr size_t kDpNonceSize = 12;
constexpr size_t kDpTagSize = 16;
constexpr size_t kDpOverhead = 1 + kDpNonceSize + kDpTagSize;

// $ZEL_ROOT/etc/zel/machine.key
std::string MachineKeyPath();

enum class DpStatus {
  kOk,
  kNoMachineKey,   // the key file is missing or cannot be read
  kBadMachineKey,  // the key file is not exactly 32 bytes
  kBadBlob,        // too short or an unknown version
  kOpenFailed,     // authentication failed: another key, other entropy, altered data
};

// The Windows error code CryptUnprotectData would report for a status
// (ERROR_FILE_NOT_FOUND, NTE_BAD_KEY_STATE, ERROR_INVALID_DATA), 0 for kOk.
int DpWindowsError(DpStatus status);

// The machine key. Wiped on destruction.
struct MachineKey {
  uint8_t bytes[kDpKeySize] = {};
  MachineKey() = default;
  ~MachineKey();
  MachineKey(const MachineKey&) = delete;
  MachineKey& operator=(const MachineKey&) = delete;
};

// Reads the machine key. *info (may be null) tells whether the file's
// access is looser than owner-only. kNoMachineKey or kBadMachineKey on failure.
DpStatus LoadMachineKey(MachineKey* key, PrivateFileInfo* info = nullptr);

// Opens `blob` with the machine key and `entropy`. On kOk *plain holds the
// plain text; otherwise it is emptied. *keyInfo as for LoadMachineKey.
DpStatus UnprotectData(std::string_view blob, std::string_view entropy, std::string* plain,
                       PrivateFileInfo* keyInfo = nullptr);

}  // namespace zel::platform
