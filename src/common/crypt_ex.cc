#include "common/crypt_ex.h"

#include <openssl/crypto.h>

#include "common/aes_step.h"
#include "common/key_settings.h"
#include "common/secret_encoding.h"
#include "common/secret_key_table.h"
#include "common/secret_prefixes.h"
#include "common/trace.h"

namespace zel {
namespace {

// Runs the AES step over the decoded payload and, on success, replaces the
// text with the plain text less its leading salt bytes.
bool ReplaceWithPlain(std::string& text, std::string_view key, std::string_view iv,
                      std::string_view cipher, const char* scheme) {
  std::string plain;
  AesResult r = AesStepDecrypt(key, iv, cipher, &plain);
  if (!r.ok()) {
    ZEL_TRACE(68, "[StoredSecret] %s decryption failed (%zu bytes), error %d", scheme,
              cipher.size(), r.error);
    return false;
  }
  // A plain text shorter than its salt was not written by any writer of
  // this scheme; keep the stored text rather than guess.
  if (plain.size() < kSaltBytes) {
    OPENSSL_cleanse(plain.data(), plain.size());
    ZEL_TRACE(68, "[StoredSecret] %s plain text too short", scheme);
    return false;
  }
  OPENSSL_cleanse(text.data(), text.size());
  text.assign(plain, kSaltBytes);
  OPENSSL_cleanse(plain.data(), plain.size());
  return true;
}

}  // namespace

std::string CryptCstExKey() {
  return SecretKeyTable::Get(SecretKeyTable::kInstallTimeKey).substr(0, 32);
}

bool DecryptCryptEx(std::string& text) {
  bool base64 = text.starts_with(kPrefixCryptEx3);
  const char* scheme = base64 ? "!CRYPTEX3!" : "!CRYPTEX!";
  std::string_view payload =
      std::string_view(text).substr(base64 ? kPrefixCryptEx3.size() : kPrefixCryptEx.size());
  if (payload.empty()) return false;
  std::string cipher;
  if (base64) {
    if (!Base64DecodeStrict(payload, &cipher)) {
      ZEL_TRACE(68, "[StoredSecret] %s payload is not Base64", scheme);
      return false;
    }
  } else {
    cipher = HexDecodeLenient(payload);
  }
  KeySettings settings;
  if (LoadKeySettings(&settings) != KeySettingsStatus::kOk ||
      !settings.Has(KeyId::kCryptexKey) || !settings.Has(KeyId::kCryptexIv)) {
    ZEL_TRACE(69, "[StoredSecret] %s key material missing from the key settings", scheme);
    return false;
  }
  return ReplaceWithPlain(text, settings.Get(KeyId::kCryptexKey),
                          settings.Get(KeyId::kCryptexIv), cipher, scheme);
}

bool DecryptCryptCstEx(std::string& text) {
  std::string key = CryptCstExKey();
  if (key.empty()) {
    ZEL_TRACE(68, "[StoredSecret] !CRYPTCSTEX! without an install-time key");
    return false;
  }
  std::string_view payload = std::string_view(text).substr(kPrefixCryptCstEx.size());
  std::string cipher;
  bool ok = false;
  KeySettings settings;
  if (payload.empty()) {
    // nothing to do
  } else if (!Base64DecodeStrict(payload, &cipher)) {
    ZEL_TRACE(68, "[StoredSecret] !CRYPTCSTEX! payload is not Base64");
  } else if (LoadKeySettings(&settings) != KeySettingsStatus::kOk ||
             !settings.Has(KeyId::kCryptcstexIv)) {
    ZEL_TRACE(69, "[StoredSecret] !CRYPTCSTEX! key material missing from the key settings");
  } else {
    ok = ReplaceWithPlain(text, key, settings.Get(KeyId::kCryptcstexIv), cipher, "!CRYPTCSTEX!");
  }
  OPENSSL_cleanse(key.data(), key.size());
  return ok;
}

}  // namespace zel
