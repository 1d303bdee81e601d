// DES decryption of single blocks (ECB), the algorithm and tables of
// FIPS 46-3. Only decryption: this library never encrypts. The 16 subkeys
// are computed per call and live on the caller's stack, so every function
// is thread-safe and keeps no state. Parity bits of the key are ignored.
#pragma once

#include <array>
#include <cstdint>

namespace zel {

using DesBlock = std::array<uint8_t, 8>;

// Standard DES: bit 1 of FIPS 46-3 is the most significant bit of byte 0.
DesBlock DesDecryptBlock(const DesBlock& key, const DesBlock& cipher);

// The same algorithm with the bits of every byte of key, input and output
// numbered from the least significant bit, as the legacy "!CRYPT!" writer
// numbered them: equal to reversing the bits of each key and input byte,
// decrypting with standard DES and reversing the bits of each output byte.
DesBlock DesDecryptBlockLsbFirst(const DesBlock& key, const DesBlock& cipher);

// The byte with its bit order reversed (bit 0 <-> bit 7).
uint8_t ReverseBits(uint8_t b);

}  // namespace zel
