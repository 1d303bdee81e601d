#include "common/stored_secret.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "common/crypt_ex.h"
#include "common/key_helper.h"
#include "common/legacy_crypt.h"
#include "common/protected_secret.h"
#include "common/secret_prefixes.h"
#include "common/wiped_string.h"

namespace {

constexpr std::string_view kPrefixes[] = {
    zel::kPrefixCrypt,      zel::kPrefixCryptEx, zel::kPrefixCryptEx3,
    zel::kPrefixCryptCstEx, zel::kPrefixCryptNg, zel::kPrefixCryptNgs,
};

char AsciiUpper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// `text` starts with `prefix` (upper case), ASCII letter case ignored; stops
// at the text's NUL.
bool StartsWithIgnoringCase(const char* text, std::string_view prefix) {
  for (size_t i = 0; i < prefix.size(); ++i)
    if (text[i] == '\0' || AsciiUpper(text[i]) != prefix[i]) return false;
  return true;
}

// Writes `value` back over the caller's buffer, which held `capacity`
// characters before its NUL. Every scheme yields at most that many; the
// cut only guards the buffer.
void CopyBack(char* text, size_t capacity, const std::string& value) {
  size_t n = std::min(value.size(), capacity);
  memcpy(text, value.data(), n);
  text[n] = '\0';
}

}  // namespace

int DecryptStoredSecret(char* text) {
  if (text == nullptr || text[0] == '\0') return -1;
  const size_t length = strlen(text);
  zel::WipedString secret(std::string(text, length));
  std::string& value = secret.s;
  int result = 1;
  if (value.starts_with(zel::kPrefixCrypt)) {
    zel::DecryptLegacyCrypt(value);
  } else if (value.starts_with(zel::kPrefixCryptEx) || value.starts_with(zel::kPrefixCryptEx3)) {
    zel::DecryptCryptEx(value);
  } else if (value.starts_with(zel::kPrefixCryptCstEx)) {
    zel::DecryptCryptCstEx(value);
  } else if (value.starts_with(zel::kPrefixCryptNg) || value.starts_with(zel::kPrefixCryptNgs)) {
    zel::KeyHelper helper;
    helper.SecretDecrypt(value);
  } else if (!zel::UnprotectHexSecret(value)) {
    value.clear();
    result = -1;
  }
  // The schemes leave `value` as it was when they fail; writing it back is
  // then a no-op on the caller's text.
  CopyBack(text, length, value);
  return result;
}

bool IsStoredSecretEncrypted(const char* text) {
  if (text == nullptr) return false;
  for (std::string_view prefix : kPrefixes)
    if (StartsWithIgnoringCase(text, prefix)) return true;
  return false;
}
