// Wiping secrets from memory once they are no longer needed: plain texts,
// key texts and key bytes are overwritten before their memory is released.
// Best effort: copies an earlier reallocation left behind are not reached.
#pragma once

#include <openssl/crypto.h>

#include <string>
#include <utility>

namespace zel {

// Overwrites the string's bytes and empties it.
inline void Wipe(std::string& s) {
  if (!s.empty()) OPENSSL_cleanse(s.data(), s.size());
  s.clear();
}

// A string that is wiped when it goes out of scope. Not copyable.
struct WipedString {
  std::string s;
  WipedString() = default;
  explicit WipedString(std::string v) : s(std::move(v)) {}
  ~WipedString() { Wipe(s); }
  WipedString(const WipedString&) = delete;
  WipedString& operator=(const WipedString&) = delete;
};

}  // namespace zel
