// The writing side of the stored-secret schemes, for `zelctl secret`:
// turns a plain text into the stored form that the library's
// DecryptStoredSecret reads back in one pass. The library itself never
// encrypts; everything here lives in the tool.
//
// The Seal* functions take their key material explicitly and draw their
// salt and nonces from OpenSSL's RAND_bytes; WriteStoredSecret gathers this
// machine's key material first. Errors come back as English text that
// never holds the plain text or any key. Thread-safe.
#pragma once

#include <string>
#include <string_view>

#include "common/des.h"
#include "platform/data_protection.h"

namespace zelctl {

enum class Scheme { kCrypt, kCryptEx, kCryptEx3, kCryptCstEx, kCryptNg, kCryptNgs, kProtect };

// "crypt", "cryptex", "cryptex3", "cryptcstex", "cryptng", "cryptngs",
// "protect". False for any other name.
bool ParseScheme(std::string_view name, Scheme* out);

// A machine data-protection blob (layout in platform/data_protection.h).
bool SealProtectedBlob(std::string_view plain, std::string_view entropy,
                       const zel::platform::MachineKey& key, std::string* blob);

// "!CRYPT!" tokens under the legacy DES key. Fails when the payload would
// reach the reader's limit of 40960 bytes.
bool SealLegacyCrypt(std::string_view plain, const zel::DesBlock& key, std::string* out,
                     std::string* error);

// "!CRYPTEX!" (hexadecimal) or "!CRYPTEX3!" (Base64) under the 32-byte key
// and 16-byte IV.
bool SealCryptEx(std::string_view plain, std::string_view key, std::string_view iv, bool base64,
                 std::string* out);

// "!CRYPTCSTEX!" under the install-time key (32 characters) and the IV.
bool SealCryptCstEx(std::string_view plain, std::string_view key, std::string_view iv,
                    std::string* out);

// "!CRYPTNG!" (second = false) or "!CRYPTNGS!" under a per-server key text
// of at least 48 characters.
bool SealCryptNg(std::string_view plain, std::string_view keyText, bool second, std::string* out);

// The stored form of `plain` under this machine's key material (key
// settings file, machine key, per-server keys, install time). For
// kCryptCstEx it loads the process's SecretKeyTable, which records
// "InstallDateTime" when the machine has none yet.
bool WriteStoredSecret(Scheme scheme, std::string_view plain, std::string* out,
                       std::string* error);

// `count` random characters from [A-Za-z0-9] (salts, per-server key texts).
std::string RandomAlnum(size_t count);

}  // namespace zelctl
