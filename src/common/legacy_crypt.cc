/*
 * Decrypts "!CRYPT!" stored secrets: DecryptLegacyCrypt loads the key settings, derives one DES
 * key with BuildLegacyDesKey, splits the payload on '!' and hands each token to
 * DecryptLegacyToken. That function decrypts the token's blocks and checks them with
 * LegacyChecksum, falling back to the token's own characters when the check fails. The key and the
 * decrypted blocks are cleansed after use.
 */
#include "common/legacy_crypt.h"

#include <openssl/crypto.h>

#include <algorithm>
#include <cstdio>

#include "common/secret_encoding.h"
#include "common/secret_prefixes.h"
#include "common/trace.h"
#include "common/wiped_string.h"

namespace zel {
namespace {

constexpr size_t kChecksumDigits = 8;
constexpr size_t kBlockDigits = 16;

uint16_t Word(const std::string& bytes, size_t i) {
  return static_cast<uint16_t>(static_cast<uint8_t>(bytes[2 * i]) |
                               static_cast<uint8_t>(bytes[2 * i + 1]) << 8);
}

// The i-th character of a key text as a signed char widened to 32 bits
// (sign-extended, as the writer's arithmetic did), 0 past the end.
uint32_t KeyChar(const std::string& text, size_t i) {
  if (i >= text.size()) return 0;
  return static_cast<uint32_t>(static_cast<int32_t>(static_cast<signed char>(text[i])));
}

}  // namespace

bool BuildLegacyDesKey(const KeySettings& s, DesBlock* key) {
  std::optional<uint16_t> start = s.GetU16(KeyId::kLegacyStartValue);
  std::optional<uint16_t> mix = s.GetU16(KeyId::kLegacyMixingConstant);
  const std::string& block = s.Get(KeyId::kLegacyStartBlock);
  // An empty key text is still a valid entry, so presence is checked with Has; with both texts
  // empty the loop below never runs and the key is the start block itself.
  if (!start || !mix || block.size() != 8 || !s.Has(KeyId::kLegacyKeyText16) ||
      !s.Has(KeyId::kLegacyKeyText17))
    return false;
  const std::string& text16 = s.Get(KeyId::kLegacyKeyText16);
  const std::string& text17 = s.Get(KeyId::kLegacyKeyText17);

  uint16_t w[4] = {Word(block, 0), Word(block, 1), Word(block, 2), Word(block, 3)};
  static constexpr size_t kWordOrder[4] = {0, 2, 1, 3};
  uint32_t r = *start;
  // At most four rounds, stopping once both texts are exhausted; r carries over from round to
  // round. Example: texts "AB" and "C" fold 0x4341 into r at i = 0 and 0x0042 at i = 1.
  for (size_t i = 0; i < 4 && (i < text16.size() || i < text17.size()); ++i) {
    r = (r ^ (KeyChar(text16, i) | KeyChar(text17, i) << 8) ^ *mix) & 0xFFFF;
    w[kWordOrder[i]] ^= static_cast<uint16_t>(r);
  }
  for (size_t i = 0; i < 4; ++i) {
    (*key)[2 * i] = static_cast<uint8_t>(w[i]);
    (*key)[2 * i + 1] = static_cast<uint8_t>(w[i] >> 8);
  }
  OPENSSL_cleanse(w, sizeof w);
  return true;
}

uint32_t LegacyChecksum(std::string_view plain) {
  uint32_t sum = kLegacyChecksumSeed;
  // Bytes past the last whole group of four are ignored: a 6-byte text folds only its first 4, and
  // an empty text gives the seed unchanged.
  for (size_t i = 0; i + 4 <= plain.size(); i += 4) {
    sum ^= static_cast<uint32_t>(static_cast<uint8_t>(plain[i])) |
           static_cast<uint32_t>(static_cast<uint8_t>(plain[i + 1])) << 8 |
           static_cast<uint32_t>(static_cast<uint8_t>(plain[i + 2])) << 16 |
           static_cast<uint32_t>(static_cast<uint8_t>(plain[i + 3])) << 24;
  }
  return sum;
}

std::string DecryptLegacyToken(std::string_view token, const DesBlock& key) {
  token = token.substr(0, kLegacyTokenLimit);
  if (token.size() < 3 || token[0] < '0' || token[0] > '9' || HexDigitValue(token[1]) < 0 ||
      HexDigitValue(token[2]) < 0)
    return std::string(token);
  size_t blocks = static_cast<size_t>(token[0] - '0');
  size_t length = static_cast<size_t>(HexDigitValue(token[1]) * 16 + HexDigitValue(token[2]));
  // The block count must equal ceil(L / 8), and L is at most 64. Example: "210" means 2 blocks for
  // 16 bytes and needs at least 3 + 32 + 8 = 43 characters; "211" is rejected because 17 bytes
  // need 3 blocks.
  if (blocks >= 9 || length >= 65 || blocks != (length + 7) / 8 ||
      token.size() < 3 + blocks * kBlockDigits + kChecksumDigits)
    return std::string(token);

  std::string plain;
  plain.reserve(blocks * 8);
  for (size_t b = 0; b < blocks; ++b) {
    std::string bytes = HexDecodeLenient(token.substr(3 + b * kBlockDigits, kBlockDigits));
    DesBlock cipher;
    std::copy(bytes.begin(), bytes.end(), cipher.begin());
    DesBlock out = DesDecryptBlockLsbFirst(key, cipher);
    plain.append(reinterpret_cast<const char*>(out.data()), out.size());
    OPENSSL_cleanse(out.data(), out.size());
  }
  // Drops the padding of the last block.
  plain.resize(length);

  char expected[kChecksumDigits + 8];
  // Uppercase and compared exactly, so lowercase checksum digits in a token never match.
  snprintf(expected, sizeof expected, "%08lX",
           static_cast<unsigned long>(LegacyChecksum(plain)));
  std::string_view given = token.substr(3 + blocks * kBlockDigits, kChecksumDigits);
  if (given == expected) return plain;
  Wipe(plain);
  // On a mismatch the decrypted bytes are wiped, and the token's own first L characters are
  // returned in their place.
  return std::string(token.substr(0, length));
}

bool DecryptLegacyCrypt(std::string& text) {
  std::string_view payload = std::string_view(text).substr(kPrefixCrypt.size());
  if (payload.size() >= kLegacyPayloadLimit) {
    ZEL_TRACE(68, "[StoredSecret] !CRYPT! payload of %zu bytes is too long", payload.size());
    return false;
  }
  KeySettings settings;
  DesBlock key;
  if (LoadKeySettings(&settings) != KeySettingsStatus::kOk ||
      !BuildLegacyDesKey(settings, &key)) {
    ZEL_TRACE(69, "[StoredSecret] !CRYPT! key material missing from the key settings");
    return false;
  }

  WipedString result;
  size_t pos = 0;
  // Consecutive or trailing '!' make empty pieces, which are skipped. The piece after the last '!'
  // runs to the end, and only then does pos pass size.
  while (pos <= payload.size()) {
    size_t bang = payload.find('!', pos);
    if (bang == std::string_view::npos) bang = payload.size();
    if (bang > pos) result.s += DecryptLegacyToken(payload.substr(pos, bang - pos), key);
    pos = bang + 1;
  }
  OPENSSL_cleanse(key.data(), key.size());

  Wipe(text);
  // Drops the first kSaltBytes bytes of the joined output.
  if (result.s.size() > kSaltBytes) text.assign(result.s, kSaltBytes);
  return true;
}

}  // namespace zel
