// The mail settings of section "INI_NOTIFICATION_SECTION" in zelscan.ini,
// read and written through the mail cache (common/config_caches.h). Each
// single read or write holds the mail critical section and nothing more,
// so no caller ever holds it around a send. Before the library is loaded
// (no mail cache) reads give the defaults and writes do nothing.
// Thread-safe; never throws.
#pragma once

#include <cstddef>
#include <string>

namespace zel {

inline constexpr const char* kMailSection = "INI_NOTIFICATION_SECTION";

// readINIInt with bypass 0 (a value up to the cache's expiry old).
int ReadMailInt(const char* key, int defaultValue);

// readINIString with bypass 0 into a buffer of `bufferSize` bytes (the
// value is cut to bufferSize - 1 bytes at a character boundary); the
// default is empty. The caller wipes what it reads when it is a secret.
std::string ReadMailString(const char* key, size_t bufferSize);

// writeINIInt: the file gets the value and the cache forgets the key.
void WriteMailInt(const char* key, int value);

}  // namespace zel
