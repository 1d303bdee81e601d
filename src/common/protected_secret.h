// Secrets kept as the hexadecimal text of a machine data-protection blob
// (platform/data_protection.h): unprefixed stored secrets, opened with the
// key settings' dpapi_entropy, and the per-server key values, opened
// without entropy. Thread-safe.
#pragma once

#include <string>
#include <string_view>

namespace zel {

// Decodes `hex` (lenient hexadecimal) and opens the blob with `entropy`.
// True with *plain set on success; false with *plain empty and *error set
// to the Windows error code on failure. A machine key that other users can
// reach is used and traced as a warning.
bool UnprotectHex(std::string_view hex, std::string_view entropy, std::string* plain,
                  int* error);

// The unprefixed stored secret: `text` must have an even length; its blob
// is opened with the fixed entropy and the plain text, up to its first NUL,
// replaces the text. False (text unchanged) on any failure.
bool UnprotectHexSecret(std::string& text);

}  // namespace zel
