// libFuzzer target: DecryptStoredSecret (and IsStoredSecretEncrypted) over
// arbitrary texts, on a machine with fixed key material in a temporary
// root: key settings, machine key, install time and both per-server keys,
// so that every scheme gets past its key loading.
//
// The text is copied into a buffer of exactly its size, so AddressSanitizer
// catches any write or read past it; a result other than 1 or -1, or a text
// that grew, aborts.
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "common/secret_key_table.h"
#include "common/stored_secret.h"
#include "platform/registry.h"

namespace {

constexpr const char kKeySettings[] =
    "cryptex_key = 603DEB1015CA71BE2B73AEF0857D77811F352C073B6108D72D9810A30914DFF4\n"
    "cryptex_iv = 000102030405060708090A0B0C0D0E0F\n"
    "cryptcstex_iv = F0E1D2C3B4A5968778695A4B3C2D1E0F\n"
    "dpapi_entropy = 486172626F757235313830393337515800416D6265723930343832313553746F6E6500\n"
    "legacy_start_block = 0123456789ABCDEF\n"
    "legacy_start_value = 3412\n"
    "legacy_mixing_constant = CDAB\n"
    "legacy_key_text_16 = 486172626F7572353138303933375158\n"
    "legacy_key_text_17 = 416D6265723930343832313553746F6E65\n";

// Protected (no entropy) under the machine key below: two 48-character
// per-server key texts.
constexpr const char kSkos[] =
    "0166757A7A2D6E6F6E63652D311E396FD96EC35A309DE163D4C211FE8A0677B357C660BB01EA5052D635F5EBC"
    "196466FF5E5305DE259A032E951437EDE549CE5262B33B6281E8564F4C7A07030";
constexpr const char kSkosS[] =
    "0166757A7A2D6E6F6E63652D3217E4F996E75A90FFF5ACA5953D145B7B7437552CE388472210804B477615300"
    "8BB4C64BA2ECDA84B98D5B63172FBBBB8BE2476CBC68FC197BD5A057F53109632";
constexpr const char kInstallDateTime[] = "2023010100123045";
constexpr const char kDataKey[] = "SOFTWARE\\Quillon\\Corvane\\service\\Information\\data";

std::string g_root;
std::unique_ptr<zel::platform::Registry> g_registry;

void WriteFile(const std::string& path, const std::string& content) {
  std::ofstream(path, std::ios::binary) << content;
  chmod(path.c_str(), 0600);
}

void RemoveRoot() {
  std::error_code ec;
  std::filesystem::remove_all(g_root, ec);
}

void SetString(const char* key, const char* name, const char* text) {
  zel::platform::RegSetValueA(key, name, zel::platform::kRegSz, text,
                              static_cast<uint32_t>(strlen(text) + 1));
}

void SetUpMachine() {
  char dir[] = "/tmp/zelfuzz.XXXXXX";
  if (mkdtemp(dir) == nullptr) abort();
  g_root = dir;
  atexit(RemoveRoot);
  setenv("ZEL_ROOT", dir, 1);
  std::filesystem::create_directories(g_root + "/etc/zel");
  WriteFile(g_root + "/etc/zel/keys.conf", kKeySettings);
  std::string machineKey(32, '\0');
  for (size_t i = 0; i < machineKey.size(); ++i) machineKey[i] = static_cast<char>(i * 7 + 3);
  WriteFile(g_root + "/etc/zel/machine.key", machineKey);

  g_registry = zel::platform::NewMemRegistry();
  zel::platform::SetRegistryForTesting(g_registry.get());
  SetString("SOFTWARE\\Quillon\\Corvane\\DE", "InstallDateTime", kInstallDateTime);
  SetString(kDataKey, "skos", kSkos);
  SetString(kDataKey, "skos_s", kSkosS);
  zel::SecretKeyTable::Load();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  SetUpMachine();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // A stored secret is a C string: it ends at the first NUL.
  size_t length = strnlen(reinterpret_cast<const char*>(data), size);
  std::vector<char> text(data, data + length);
  text.push_back('\0');
  IsStoredSecretEncrypted(text.data());
  int result = DecryptStoredSecret(text.data());
  if (result != 1 && result != -1) abort();
  if (strlen(text.data()) > length) abort();
  return 0;
}
