/*
 * Implements the per-server-key schemes. The constructor loads both key texts from the registry.
 * LoadKey opens the data key and reads a value of up to 1024 bytes, and UnProtectData turns that
 * hexadecimal protected blob into plain text. SecretDecrypt picks the key by prefix and uses its
 * first 32 characters as the AES key and the next 16 as the IV. It then splits the two trailing
 * count digits off, decodes the remaining hexadecimal, decrypts it and trims the result by the
 * count. AES failures are traced by stage.
 */
#include "common/key_helper.h"

#include <openssl/crypto.h>

#include <cstring>

#include "common/aes_step.h"
#include "common/protected_secret.h"
#include "common/secret_encoding.h"
#include "common/secret_prefixes.h"
#include "common/trace.h"
#include "common/wiped_string.h"
#include "platform/registry.h"

namespace zel {
namespace {

constexpr const char* kDataKey = "SOFTWARE\\Quillon\\Corvane\\service\\Information\\data";
constexpr uint32_t kValueBufferSize = 1024;

// Called only after a failed step; kDone shares the decrypt message so that every enumerator is
// handled.
void TraceAesFailure(AesStage stage, int error) {
  constexpr const char* kWho = "KeyHelper::SecretDecrypt";
  switch (stage) {
    case AesStage::kProvider:
      ZEL_TRACE(68, "%s - A cryptographic provider has not been acquired.Error:%d", kWho, error);
      return;
    case AesStage::kImportKey:
      ZEL_TRACE(68, "%s - Import Key failed.Error:%d", kWho, error);
      return;
    case AesStage::kSetKeyParam:
      ZEL_TRACE(68, "%s - Set Key Param.Error:%d", kWho, error);
      return;
    case AesStage::kDecrypt:
    case AesStage::kDone:
      ZEL_TRACE(68, "%s - Decrypt Error:%d", kWho, error);
      return;
  }
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

KeyHelper::KeyHelper() {
  // Both texts are loaded although one decryption uses one; a failed load leaves its member empty,
  // and the getter tries again.
  get_perserverkey();
  get_perserverkey_s();
}

KeyHelper::~KeyHelper() {
  Wipe(perServerKey_);
  Wipe(perServerKeyS_);
}

std::string KeyHelper::get_perserverkey() {
  // Empty means not loaded, so a key text that opens to "" is loaded again on every call.
  if (perServerKey_.empty()) perServerKey_ = LoadKey("skos", "KeyHelper::get_perserverkey");
  return perServerKey_;
}

std::string KeyHelper::get_perserverkey_s() {
  if (perServerKeyS_.empty())
    perServerKeyS_ = LoadKey("skos_s", "KeyHelper::get_perserverkey_s");
  return perServerKeyS_;
}

std::string KeyHelper::LoadKey(const char* valueName, const char* caller) {
  using namespace platform;
  RegStatus st = GetRegistry().OpenKey(kDataKey);
  if (st != RegStatus::kOk) {
    ZEL_TRACE(69, "%s - Failed to open registry key, Windows error code: 0x%x", caller,
              static_cast<unsigned>(st));
    return {};
  }
  // The buffer is one byte larger than the size passed and zero-filled, so a value filling all
  // 1024 bytes still ends in a NUL.
  char buffer[kValueBufferSize + 1] = {};
  uint32_t size = kValueBufferSize;
  st = RegQueryValueA(kDataKey, valueName, nullptr, buffer, &size);
  if (st != RegStatus::kOk) {
    ZEL_TRACE(69, "%s - Failed to query registry key, Windows error code: 0x%x", caller,
              static_cast<unsigned>(st));
    return {};
  }
  // strnlen stops at the first NUL or at the returned size, whichever comes first.
  return UnProtectData(std::string_view(buffer, strnlen(buffer, size)));
}

std::string KeyHelper::UnProtectData(std::string_view hex) {
  std::string plain;
  int error = 0;
  // The blob is opened with empty entropy.
  if (!UnprotectHex(hex, {}, &plain, &error)) {
    ZEL_TRACE(68, "%s - The decryption phase failed.Error:%d", "KeyHelper::UnProtectData",
              error);
    return {};
  }
  // Building from c_str() cuts at the first NUL; the full buffer is wiped right after.
  std::string text(plain.c_str());  // up to the first NUL
  Wipe(plain);
  return text;
}

int KeyHelper::SecretDecrypt(std::string& value) {
  WipedString key;
  size_t prefix = 0;
  if (value.starts_with(kPrefixCryptNg)) {
    key.s = get_perserverkey();
    prefix = kPrefixCryptNg.size();
  } else if (value.starts_with(kPrefixCryptNgs)) {
    key.s = get_perserverkey_s();
    prefix = kPrefixCryptNgs.size();
  } else {
    return 0;
  }
  // An empty key was already traced when its load failed, so this returns quietly.
  if (key.s.empty()) return 0;
  if (key.s.size() < kPerServerKeyMin) {
    ZEL_TRACE(68, "%s - per-server key too short (%zu characters)", "KeyHelper::SecretDecrypt",
              key.s.size());
    return 0;
  }

  std::string_view body = std::string_view(value).substr(prefix);
  if (body.size() < 2 || !IsDigit(body[body.size() - 2]) || !IsDigit(body.back())) {
    ZEL_TRACE(68, "%s - count missing or not decimal", "KeyHelper::SecretDecrypt");
    return 0;
  }
  // The last two digits give the count, from 0 to 99: a body ending in "15" gives 1 * 10 + 5 = 15.
  size_t count = static_cast<size_t>((body[body.size() - 2] - '0') * 10 + (body.back() - '0'));
  std::string hex(body.substr(0, body.size() - 2));
  std::string cipher = HexDecodeLenient(hex);

  std::string plain;
  // The key text is at least 48 characters, so substr(32, 16) always yields 16; characters past 48
  // are ignored.
  AesResult r = AesStepDecrypt(std::string_view(key.s).substr(0, 32),
                               std::string_view(key.s).substr(32, 16), cipher, &plain);
  if (!r.ok()) {
    TraceAesFailure(r.stage, r.error);
    value = std::move(hex);  // what the failed step leaves behind
    return 0;
  }
  // The count is the writer's padding length: the plain text is the
  // decrypted length rounded down to whole blocks, plus 16, minus the count.
  size_t length = plain.size() / 16 * 16 + 16;
  // The first test keeps length - count from underflowing; the second refuses a count asking for
  // more bytes than were decrypted: 13 bytes with count 2 would need 14.
  if (count > length || length - count > plain.size()) {
    ZEL_TRACE(68, "%s - count %zu does not fit the decrypted length %zu",
              "KeyHelper::SecretDecrypt", count, plain.size());
    Wipe(plain);
    return 0;
  }
  // The bytes cut off are cleansed first, since resize leaves them in the string's buffer.
  OPENSSL_cleanse(plain.data() + (length - count), plain.size() - (length - count));
  plain.resize(length - count);
  // The stored text is wiped before it takes the plain text.
  Wipe(value);
  value = std::move(plain);
  return 1;
}

}  // namespace zel
