// The "!CRYPTEX!" / "!CRYPTEX3!" schemes (AES-256 under the key settings'
// cryptex_key and cryptex_iv; hexadecimal or Base64 payload) and the
// "!CRYPTCSTEX!" scheme (AES-256 under a key derived from the machine's
// install time, SecretKeyTable entry 7, and cryptcstex_iv; Base64 payload).
// The plain text's first 3 bytes are dropped; the rest replaces the text.
// On any failure the text is left unchanged. Thread-safe.
#pragma once

#include <string>

namespace zel {

// `text` is the whole stored text with its prefix. True when replaced.
bool DecryptCryptEx(std::string& text);
bool DecryptCryptCstEx(std::string& text);

// The "!CRYPTCSTEX!" AES key: the first 32 characters of SecretKeyTable
// entry 7; "" when the entry is empty.
std::string CryptCstExKey();

}  // namespace zel
