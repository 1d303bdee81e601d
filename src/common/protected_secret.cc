/*
 * Opens data-protection blobs stored as hexadecimal text. UnprotectHex decodes the text and
 * unprotects it with the given entropy. UnprotectHexSecret checks the length, loads dpapi_entropy
 * from the key settings file on each call and replaces the stored text with the plain text.
 */
#include "common/protected_secret.h"

#include <openssl/crypto.h>

#include "common/key_settings.h"
#include "common/secret_encoding.h"
#include "common/trace.h"
#include "common/wiped_string.h"
#include "platform/data_protection.h"

namespace zel {

bool UnprotectHex(std::string_view hex, std::string_view entropy, std::string* plain,
                  int* error) {
  std::string blob = HexDecodeLenient(hex);
  platform::PrivateFileInfo keyInfo;
  platform::DpStatus st = platform::UnprotectData(blob, entropy, plain, &keyInfo);
  // A loosely protected machine key only produces a warning; success still depends on st alone.
  if (keyInfo.looseAccess)
    ZEL_TRACE(87, "[StoredSecret] machine key %s can be reached by other users; "
                  "it should be mode 0600, owned by root",
              platform::MachineKeyPath().c_str());
  *error = platform::DpWindowsError(st);
  return st == platform::DpStatus::kOk;
}

bool UnprotectHexSecret(std::string& text) {
  // Checked before the key settings file is read.
  if (text.size() % 2 != 0) {
    ZEL_TRACE(68, "[StoredSecret] protected value has an odd length (%zu)", text.size());
    return false;
  }
  KeySettings settings;
  if (LoadKeySettings(&settings) != KeySettingsStatus::kOk ||
      !settings.Has(KeyId::kDpapiEntropy)) {
    ZEL_TRACE(69, "[StoredSecret] dpapi_entropy missing from the key settings");
    return false;
  }
  WipedString plain;
  int error = 0;
  if (!UnprotectHex(text, settings.Get(KeyId::kDpapiEntropy), &plain.s, &error)) {
    ZEL_TRACE(68, "[StoredSecret] protected value (%zu characters) cannot be unprotected, "
                  "error %d",
              text.size(), error);
    return false;
  }
  Wipe(text);
  // For example, plain bytes "pw", NUL, "x" leave "pw".
  text.assign(plain.s.c_str());  // as text: up to the first NUL
  return true;
}

}  // namespace zel
