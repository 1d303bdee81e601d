// DES through OpenSSL's single-block API, deprecated in OpenSSL 3 but the
// plain way to run one DES block without the legacy provider. The tool's
// DES being OpenSSL's and the library's its own also lets the round trip
// check one against the other.
#define OPENSSL_SUPPRESS_DEPRECATED 1

#include "secret_writer.h"

#include <openssl/crypto.h>
#include <openssl/des.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <climits>
#include <cstdio>
#include <memory>

#include "common/crypt_ex.h"
#include "common/key_helper.h"
#include "common/key_settings.h"
#include "common/legacy_crypt.h"
#include "common/secret_encoding.h"
#include "common/secret_key_table.h"
#include "common/secret_prefixes.h"
#include "common/wiped_string.h"

namespace zelctl {
namespace {

using zel::KeyId;

// A legacy token carries at most 64 plain-text bytes (8 DES blocks).
constexpr size_t kLegacyChunk = 64;

// Deleter so the unique_ptr frees the OpenSSL context on every return path.
struct CtxFree {
  void operator()(EVP_CIPHER_CTX* c) const { EVP_CIPHER_CTX_free(c); }
};

const unsigned char* Bytes(std::string_view s) {
  return reinterpret_cast<const unsigned char*>(s.data());
}

bool AesCbcEncrypt(std::string_view key, std::string_view iv, std::string_view plain,
                   std::string* cipher) {
  // The 32-byte key and 16-byte IV match AES-256-CBC. The INT_MAX guard keeps the int length
  // passed to OpenSSL, and n + tail, in range.
  if (key.size() != 32 || iv.size() != 16 || plain.size() > INT_MAX - 32) return false;
  std::unique_ptr<EVP_CIPHER_CTX, CtxFree> ctx(EVP_CIPHER_CTX_new());
  // PKCS#7 padding adds 1 to 16 bytes, so plain.size() + 16 always holds the cipher text; 20 bytes
  // of input give 32 out.
  std::string out(plain.size() + 16, '\0');
  int n = 0, tail = 0;
  auto* o = reinterpret_cast<unsigned char*>(out.data());
  if (!ctx || EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_cbc(), nullptr, Bytes(key), Bytes(iv)) != 1 ||
      EVP_EncryptUpdate(ctx.get(), o, &n, Bytes(plain), static_cast<int>(plain.size())) != 1 ||
      EVP_EncryptFinal_ex(ctx.get(), o + n, &tail) != 1) {
    // Clears OpenSSL's error queue so this failure leaves nothing behind for later calls.
    ERR_clear_error();
    return false;
  }
  out.resize(static_cast<size_t>(n + tail));
  *cipher = std::move(out);
  return true;
}

std::string Base64Encode(std::string_view bytes) {
  // Four characters per three input bytes, rounded up, plus one for the NUL that EVP_EncodeBlock
  // writes. For 32 bytes that is 45, and the result is resized to the 44 characters returned.
  std::string out((bytes.size() + 2) / 3 * 4 + 1, '\0');
  int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), Bytes(bytes),
                          static_cast<int>(bytes.size()));
  out.resize(static_cast<size_t>(n));
  return out;
}

// Reverses the bit order of every key, input and output byte, so a DES that numbers bits from the
// least significant end is matched by OpenSSL's most-significant-first DES. The unchecked key
// setup skips the parity and weak-key checks.
zel::DesBlock DesEncryptBlockLsbFirst(const zel::DesBlock& key, const zel::DesBlock& plain) {
  DES_cblock k, in, out;
  for (size_t i = 0; i < 8; ++i) {
    k[i] = zel::ReverseBits(key[i]);
    in[i] = zel::ReverseBits(plain[i]);
  }
  DES_key_schedule schedule;
  DES_set_key_unchecked(&k, &schedule);
  DES_ecb_encrypt(&in, &out, &schedule, DES_ENCRYPT);
  zel::DesBlock result;
  for (size_t i = 0; i < 8; ++i) result[i] = zel::ReverseBits(out[i]);
  OPENSSL_cleanse(&schedule, sizeof schedule);
  OPENSSL_cleanse(k, sizeof k);
  OPENSSL_cleanse(in, sizeof in);
  return result;
}

// One token: block count, length, the DES blocks and the checksum.
std::string LegacyToken(std::string_view chunk, const zel::DesBlock& key) {
  size_t blocks = (chunk.size() + 7) / 8;
  char head[48];
  // The head is the block count in decimal, then the length as two hex digits. A 36-byte chunk
  // gives 5 blocks and "524"; a full 64-byte chunk gives "840".
  snprintf(head, sizeof head, "%zu%02zX", blocks, chunk.size());
  std::string token = head;
  for (size_t b = 0; b < blocks; ++b) {
    zel::DesBlock in{};
    // The last block is zero-padded when the chunk length is not a multiple of 8.
    std::string_view part = chunk.substr(b * 8, 8);
    std::copy(part.begin(), part.end(), in.begin());
    zel::DesBlock out = DesEncryptBlockLsbFirst(key, in);
    token += zel::HexEncodeUpper(std::string_view(reinterpret_cast<char*>(out.data()), 8));
    OPENSSL_cleanse(in.data(), in.size());
  }
  char sum[16];
  // Eight upper-case hex digits of the checksum end the token.
  snprintf(sum, sizeof sum, "%08lX", static_cast<unsigned long>(zel::LegacyChecksum(chunk)));
  return token + sum;
}

bool LoadSettings(zel::KeySettings* settings, std::string* error) {
  if (zel::LoadKeySettings(settings, error) == zel::KeySettingsStatus::kOk) return true;
  *error += " (zelctl secret init creates it)";
  return false;
}

// Sets an error naming the missing entry, so the user learns which line the key settings file
// lacks.
bool Need(const zel::KeySettings& s, KeyId id, std::string* error) {
  if (s.Has(id)) return true;
  *error = std::string("the key settings file has no ") + zel::InfoOf(id).name;
  return false;
}

}  // namespace

std::string RandomAlnum(size_t count) {
  static constexpr char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  std::string out;
  out.reserve(count);
  // Draws bytes 64 at a time until count characters are collected. For example, a byte of 200
  // gives 200 % 62 = 14, the letter O.
  while (out.size() < count) {
    unsigned char b[64];
    if (RAND_bytes(b, sizeof b) != 1) abort();  // no randomness: nothing safe to write
    for (unsigned char c : b) {
      if (c >= 248) continue;  // 248 = 4 * 62: keeps the choice uniform
      if (out.size() < count) out.push_back(kAlphabet[c % 62]);
    }
  }
  return out;
}

bool ParseScheme(std::string_view name, Scheme* out) {
  static constexpr std::pair<std::string_view, Scheme> kNames[] = {
      {"crypt", Scheme::kCrypt},           {"cryptex", Scheme::kCryptEx},
      {"cryptex3", Scheme::kCryptEx3},     {"cryptcstex", Scheme::kCryptCstEx},
      {"cryptng", Scheme::kCryptNg},       {"cryptngs", Scheme::kCryptNgs},
      {"protect", Scheme::kProtect},
  };
  for (const auto& [n, s] : kNames) {
    if (n == name) {
      *out = s;
      return true;
    }
  }
  return false;
}

bool SealProtectedBlob(std::string_view plain, std::string_view entropy,
                       const zel::platform::MachineKey& key, std::string* blob) {
  using namespace zel::platform;
  // Keeps every length cast to int for OpenSSL in range.
  if (plain.size() > INT_MAX - 64 || entropy.size() > INT_MAX) return false;
  std::string out(kDpOverhead + plain.size(), '\0');
  auto* o = reinterpret_cast<unsigned char*>(out.data());
  // Blob layout: the version byte, then kDpNonceSize random nonce bytes, then the cipher text,
  // with the GCM tag in the last kDpTagSize bytes.
  o[0] = kDpBlobVersion;
  if (RAND_bytes(o + 1, kDpNonceSize) != 1) return false;
  std::unique_ptr<EVP_CIPHER_CTX, CtxFree> ctx(EVP_CIPHER_CTX_new());
  int n = 0, tail = 0;
  // The entropy goes in as GCM additional data (null output pointer). It is therefore not stored,
  // but the same entropy must be given when the blob is opened. An empty entropy or an empty text
  // skips its update call.
  bool ok =
      ctx && EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1 &&
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, kDpNonceSize, nullptr) == 1 &&
      EVP_EncryptInit_ex(ctx.get(), nullptr, nullptr, key.bytes, o + 1) == 1 &&
      (entropy.empty() || EVP_EncryptUpdate(ctx.get(), nullptr, &n, Bytes(entropy),
                                            static_cast<int>(entropy.size())) == 1) &&
      (plain.empty() || EVP_EncryptUpdate(ctx.get(), o + 1 + kDpNonceSize, &n, Bytes(plain),
                                          static_cast<int>(plain.size())) == 1) &&
      EVP_EncryptFinal_ex(ctx.get(), o + 1 + kDpNonceSize + n, &tail) == 1 &&
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, kDpTagSize,
                          o + out.size() - kDpTagSize) == 1;
  if (!ok) {
    ERR_clear_error();
    return false;
  }
  *blob = std::move(out);
  return true;
}

bool SealLegacyCrypt(std::string_view plain, const zel::DesBlock& key, std::string* out,
                     std::string* error) {
  // A random alphanumeric salt of kSaltBytes characters goes in front of the text. The whole is
  // cut into 64-byte chunks, one token each, joined by '!'. For example, a salted text of 100
  // bytes gives tokens for 64 and 36 bytes.
  zel::WipedString result(RandomAlnum(zel::kSaltBytes) + std::string(plain));
  std::string payload;
  for (size_t pos = 0; pos < result.s.size(); pos += kLegacyChunk) {
    if (!payload.empty()) payload += '!';
    payload += LegacyToken(std::string_view(result.s).substr(pos, kLegacyChunk), key);
  }
  // The limit is checked on the finished payload, without the prefix.
  if (payload.size() >= zel::kLegacyPayloadLimit) {
    *error = "the text is too long for the crypt scheme";
    return false;
  }
  *out = std::string(zel::kPrefixCrypt) + payload;
  return true;
}

bool SealCryptEx(std::string_view plain, std::string_view key, std::string_view iv, bool base64,
                 std::string* out) {
  // The same salt prefix is used here. cryptex3 encodes the cipher text as Base64, cryptex as
  // upper-case hex.
  zel::WipedString salted(RandomAlnum(zel::kSaltBytes) + std::string(plain));
  std::string cipher;
  if (!AesCbcEncrypt(key, iv, salted.s, &cipher)) return false;
  *out = base64 ? std::string(zel::kPrefixCryptEx3) + Base64Encode(cipher)
                : std::string(zel::kPrefixCryptEx) + zel::HexEncodeUpper(cipher);
  return true;
}

bool SealCryptCstEx(std::string_view plain, std::string_view key, std::string_view iv,
                    std::string* out) {
  zel::WipedString salted(RandomAlnum(zel::kSaltBytes) + std::string(plain));
  std::string cipher;
  if (!AesCbcEncrypt(key, iv, salted.s, &cipher)) return false;
  *out = std::string(zel::kPrefixCryptCstEx) + Base64Encode(cipher);
  return true;
}

bool SealCryptNg(std::string_view plain, std::string_view keyText, bool second,
                 std::string* out) {
  // The first 32 characters of the key text are the AES key and the next 16 are the IV, hence the
  // 48-character minimum. No salt is added for this scheme.
  if (keyText.size() < zel::kPerServerKeyMin) return false;
  std::string cipher;
  if (!AesCbcEncrypt(keyText.substr(0, 32), keyText.substr(32, 16), plain, &cipher)) return false;
  // The count is the padding length, from which the reader recovers the
  // plain-text length.
  char count[8];
  // Example: a 20-byte text gives 16 - 4 = "12". A 32-byte text gives "16", because PKCS#7 then
  // adds a whole padding block.
  snprintf(count, sizeof count, "%02zu", 16 - plain.size() % 16);
  *out = std::string(second ? zel::kPrefixCryptNgs : zel::kPrefixCryptNg) +
         zel::HexEncodeUpper(cipher) + count;
  return true;
}

bool WriteStoredSecret(Scheme scheme, std::string_view plain, std::string* out,
                       std::string* error) {
  zel::KeySettings settings;
  // Cases that break fall through to the shared "encryption failed" error; cases that return set
  // their own error.
  switch (scheme) {
    case Scheme::kCrypt: {
      zel::DesBlock key;
      if (!LoadSettings(&settings, error)) return false;
      if (!zel::BuildLegacyDesKey(settings, &key)) {
        *error = "the key settings file lacks the legacy_* entries";
        return false;
      }
      bool ok = SealLegacyCrypt(plain, key, out, error);
      // The DES key built from the legacy_* entries is wiped whether sealing succeeded or not.
      OPENSSL_cleanse(key.data(), key.size());
      return ok;
    }
    case Scheme::kCryptEx:
    case Scheme::kCryptEx3:
      if (!LoadSettings(&settings, error) || !Need(settings, KeyId::kCryptexKey, error) ||
          !Need(settings, KeyId::kCryptexIv, error))
        return false;
      if (SealCryptEx(plain, settings.Get(KeyId::kCryptexKey), settings.Get(KeyId::kCryptexIv),
                      scheme == Scheme::kCryptEx3, out))
        return true;
      break;
    case Scheme::kCryptCstEx: {
      if (!LoadSettings(&settings, error) || !Need(settings, KeyId::kCryptcstexIv, error))
        return false;
      // The same table the library fills at load; records InstallDateTime
      // when this machine has none yet.
      zel::SecretKeyTable::Load();
      // An empty result means no install time was available. The key is wiped when key goes out of
      // scope.
      zel::WipedString key(zel::CryptCstExKey());
      if (key.s.empty()) {
        *error = "no install time (registry value InstallDateTime) is available";
        return false;
      }
      if (SealCryptCstEx(plain, key.s, settings.Get(KeyId::kCryptcstexIv), out)) return true;
      break;
    }
    case Scheme::kCryptNg:
    case Scheme::kCryptNgs: {
      bool second = scheme == Scheme::kCryptNgs;
      zel::KeyHelper helper;
      // The NG schemes take their key from KeyHelper rather than from the key settings file, so
      // they need no LoadSettings call.
      zel::WipedString key(second ? helper.get_perserverkey_s() : helper.get_perserverkey());
      if (key.s.size() < zel::kPerServerKeyMin) {
        *error = key.s.empty() ? "no per-server key (zelctl secret set-perserver-keys stores them)"
                               : "the per-server key is shorter than 48 characters";
        return false;
      }
      if (SealCryptNg(plain, key.s, second, out)) return true;
      break;
    }
    case Scheme::kProtect: {
      if (!LoadSettings(&settings, error) || !Need(settings, KeyId::kDpapiEntropy, error))
        return false;
      zel::platform::MachineKey key;
      if (zel::platform::LoadMachineKey(&key) != zel::platform::DpStatus::kOk) {
        *error = zel::platform::MachineKeyPath() +
                 ": missing or not 32 bytes (zelctl secret init creates it)";
        return false;
      }
      std::string blob;
      if (SealProtectedBlob(plain, settings.Get(KeyId::kDpapiEntropy), key, &blob)) {
        *out = zel::HexEncodeUpper(blob);
        return true;
      }
      break;
    }
  }
  *error = "encryption failed";
  return false;
}

}  // namespace zelctl
