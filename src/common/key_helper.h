// KeyHelper: the "!CRYPTNG!" and "!CRYPTNGS!" schemes. Their AES key and IV
// come from a per-server key text (at least 48 characters: 32 of key, 16
// of IV) kept in the registry under
// "SOFTWARE\Quillon\Corvane\service\Information\data" as "skos" (for
// "!CRYPTNG!") and "skos_s" (for "!CRYPTNGS!"): the hexadecimal of a
// machine data-protection blob without entropy.
//
// One KeyHelper serves one decryption and is then discarded; it holds the
// two key texts (wiped on destruction). Not shared between threads; any
// number of KeyHelpers may work at once.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace zel {

class KeyHelper {
 public:
  // Loads both per-server key texts (get_perserverkey, get_perserverkey_s).
  KeyHelper();
  ~KeyHelper();
  KeyHelper(const KeyHelper&) = delete;
  KeyHelper& operator=(const KeyHelper&) = delete;

  // Decrypts a "!CRYPTNG!" or "!CRYPTNGS!" value in place. Returns 1 when
  // decrypted, 0 otherwise. The value is unchanged when the prefix is
  // neither, the key text is empty or shorter than 48 characters, or the
  // two count characters are not digits or the count does not fit the
  // decrypted length; after a failed AES step it holds the hexadecimal
  // text without prefix and count.
  int SecretDecrypt(std::string& value);

  // A copy of the cached key text, loaded first when the cache is empty (a
  // failed load is traced and leaves the cache empty for the next call).
  std::string get_perserverkey();
  std::string get_perserverkey_s();

  // Opens the hexadecimal text of a blob written without entropy; the plain
  // text up to its first NUL, or "" on failure (traced).
  static std::string UnProtectData(std::string_view hex);

 private:
  std::string LoadKey(const char* valueName, const char* caller);

  [[maybe_unused]] uint8_t reserved_ = 0;  // kept from the original layout; not read here
  std::string perServerKey_;
  std::string perServerKeyS_;
};

// The per-server key text is at least this long: 32 key bytes, 16 IV bytes.
constexpr size_t kPerServerKeyMin = 48;

}  // namespace zel
