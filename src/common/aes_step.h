// The AES step shared by the "!CRYPTEX!", "!CRYPTEX3!", "!CRYPTCSTEX!",
// "!CRYPTNG!" and "!CRYPTNGS!" schemes: AES-256-CBC decryption of a whole
// ciphertext in one final call, PKCS#5 padding removed. OpenSSL libcrypto
// stands in for the CryptoAPI provider; the failure stages keep the
// CryptoAPI call they replace, so callers can trace them as before.
// Thread-safe; every OpenSSL object is released on every path.
#pragma once

#include <string>
#include <string_view>

namespace zel {

enum class AesStage {
  kDone,
  kProvider,     // no cipher context (CryptAcquireContext)
  kImportKey,    // the key is not 32 bytes or is refused (CryptImportKey)
  kSetKeyParam,  // the IV is not 16 bytes, or padding cannot be set (CryptSetKeyParam)
  kDecrypt,      // bad length or bad padding (CryptDecrypt)
};

struct AesResult {
  AesStage stage = AesStage::kDone;
  int error = 0;  // the Windows error code of the stage that failed (0 when done)
  bool ok() const { return stage == AesStage::kDone; }
};

enum class AesPadding { kPkcs5, kNone };

// Decrypts `cipher` with the 32-byte `key` and 16-byte `iv`. On success
// *plain holds the plain text (padding removed); on failure *plain is
// emptied. kNone is for known-answer checks on unpadded data.
AesResult AesStepDecrypt(std::string_view key, std::string_view iv, std::string_view cipher,
                         std::string* plain, AesPadding padding = AesPadding::kPkcs5);

}  // namespace zel
