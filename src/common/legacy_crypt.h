// The legacy "!CRYPT!" scheme: DES tokens separated by '!'. Each token is
// a block count digit b, the plain-text length L as two hexadecimal digits,
// b blocks of 16 hexadecimal digits (DES with bits numbered from the least
// significant bit, common/des.h) and an 8-digit checksum. The DES key comes
// from the legacy entries of the key settings file.
// Thread-safe; nothing here keeps state between calls.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "common/des.h"
#include "common/key_settings.h"

namespace zel {

// The payload after "!CRYPT!" must be shorter than this.
constexpr size_t kLegacyPayloadLimit = 40960;
// A token is cut to this many characters before it is read.
constexpr size_t kLegacyTokenLimit = 511;
constexpr uint32_t kLegacyChecksumSeed = 0x4F627A3B;

// Builds the 8-byte DES key from the start block, start value, mixing
// constant and the first four characters of the two key texts. False when
// any of these entries is missing.
bool BuildLegacyDesKey(const KeySettings& settings, DesBlock* key);

// The checksum of a token: the seed XOR every little-endian 32-bit word of
// the first 4 * (length / 4) bytes of `plain`.
uint32_t LegacyChecksum(std::string_view plain);

// One token's output: the first L plain-text bytes when the checksum
// matches, the first L characters of the token when it does not, and the
// token itself (cut to kLegacyTokenLimit) when it is not a valid token,
// including one too short for its blocks and checksum.
std::string DecryptLegacyToken(std::string_view token, const DesBlock& key);

// Decrypts a whole stored text that starts with "!CRYPT!" in place: the
// tokens' outputs joined, less their first 3 bytes ("" when shorter). True
// when the text was replaced; false (text unchanged) when the payload is
// 40960 bytes or more or the key settings lack the legacy entries.
bool DecryptLegacyCrypt(std::string& text);

}  // namespace zel
