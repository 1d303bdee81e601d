/*
 * Decrypts the AES-256 stored-secret schemes whose key material comes from the key settings file
 * or the install-time key table entry. Each entry point checks its payload is not empty, then
 * decodes it (hexadecimal for "!CRYPTEX!", strict Base64 otherwise) and fetches the key and IV. It
 * then hands them to ReplaceWithPlain, which runs AesStepDecrypt and swaps in the plain text after
 * the salt. Every failure returns false before the text is touched; only the last step of
 * ReplaceWithPlain wipes and overwrites it.
 */
#include "common/crypt_ex.h"

#include <openssl/crypto.h>

#include "common/aes_step.h"
#include "common/key_settings.h"
#include "common/secret_encoding.h"
#include "common/secret_key_table.h"
#include "common/secret_prefixes.h"
#include "common/trace.h"
#include "common/wiped_string.h"

namespace zel {
namespace {

// Runs the AES step over the decoded payload and, on success, replaces the
// text with the plain text less its leading salt bytes.
bool ReplaceWithPlain(std::string& text, std::string_view key, std::string_view iv,
                      std::string_view cipher, const char* scheme) {
  WipedString plain;
  AesResult r = AesStepDecrypt(key, iv, cipher, &plain.s);
  if (!r.ok()) {
    ZEL_TRACE(68, "[StoredSecret] %s decryption failed (%zu bytes), error %d", scheme,
              cipher.size(), r.error);
    return false;
  }
  // A plain text shorter than its salt was not written by any writer of
  // this scheme; keep the stored text rather than guess.
  if (plain.s.size() < kSaltBytes) {
    ZEL_TRACE(68, "[StoredSecret] %s plain text too short", scheme);
    return false;
  }
  Wipe(text);
  // assign(str, pos) keeps the plain text from position kSaltBytes to its end: a 10-byte plain
  // text with the 3-byte salt leaves 7 bytes.
  text.assign(plain.s, kSaltBytes);
  return true;
}

}  // namespace

std::string CryptCstExKey() {
  // substr yields at most 32 characters; a shorter entry yields a shorter key, which the AES step
  // refuses at its key-import stage.
  return SecretKeyTable::Get(SecretKeyTable::kInstallTimeKey).substr(0, 32);
}

bool DecryptCryptEx(std::string& text) {
  // Any text without the "!CRYPTEX3!" prefix is taken as "!CRYPTEX!", so the caller must have
  // matched one of the two prefixes first.
  bool base64 = text.starts_with(kPrefixCryptEx3);
  const char* scheme = base64 ? "!CRYPTEX3!" : "!CRYPTEX!";
  std::string_view payload =
      std::string_view(text).substr(base64 ? kPrefixCryptEx3.size() : kPrefixCryptEx.size());
  // An empty payload fails without a trace and without reading the key settings file.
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
  // The key settings file is read again on every call, so a changed file applies to the next
  // decryption.
  if (LoadKeySettings(&settings) != KeySettingsStatus::kOk ||
      !settings.Has(KeyId::kCryptexKey) || !settings.Has(KeyId::kCryptexIv)) {
    ZEL_TRACE(69, "[StoredSecret] %s key material missing from the key settings", scheme);
    return false;
  }
  return ReplaceWithPlain(text, settings.Get(KeyId::kCryptexKey),
                          settings.Get(KeyId::kCryptexIv), cipher, scheme);
}

bool DecryptCryptCstEx(std::string& text) {
  WipedString key(CryptCstExKey());
  // An empty install-time key ends the call before any decoding or file read.
  if (key.s.empty()) {
    ZEL_TRACE(68, "[StoredSecret] !CRYPTCSTEX! without an install-time key");
    return false;
  }
  // Only the prefix length is skipped; the text is taken to start with "!CRYPTCSTEX!".
  std::string_view payload = std::string_view(text).substr(kPrefixCryptCstEx.size());
  if (payload.empty()) return false;
  std::string cipher;
  if (!Base64DecodeStrict(payload, &cipher)) {
    ZEL_TRACE(68, "[StoredSecret] !CRYPTCSTEX! payload is not Base64");
    return false;
  }
  KeySettings settings;
  // This scheme needs only its IV from the settings file; the key comes from the install-time
  // entry.
  if (LoadKeySettings(&settings) != KeySettingsStatus::kOk ||
      !settings.Has(KeyId::kCryptcstexIv)) {
    ZEL_TRACE(69, "[StoredSecret] !CRYPTCSTEX! key material missing from the key settings");
    return false;
  }
  return ReplaceWithPlain(text, key.s, settings.Get(KeyId::kCryptcstexIv), cipher,
                          "!CRYPTCSTEX!");
}

}  // namespace zel
