/*
 * Holds the library's configuration caches: the mail cache and its recursive mutex as heap objects
 * published through atomic pointers, and the private and callback caches as static objects.
 * CreateConfigCaches builds both heap objects before publishing either, and DestroyConfigCaches
 * swaps each pointer to null before deleting it, so the accessors never return a freed object once
 * the swap is done.
 */
#include "common/config_caches.h"

#include <atomic>
#include <string>

#include "common/trace.h"

namespace zel {
namespace {

std::atomic<CINICache*> g_mailCache{nullptr};
std::atomic<std::recursive_mutex*> g_mailSection{nullptr};

// Constructed when the library is loaded, destroyed when it is unloaded.
CINICache g_privateCache;
CINICache g_callbackCache;

}  // namespace

void CreateConfigCaches(const char* homeDir) {
  // A non-null mail cache means the caches were built already, so a second call neither rebuilds
  // nor leaks them.
  if (g_mailCache.load() != nullptr) return;
  auto* section = new std::recursive_mutex;
  auto* cache = new CINICache;
  if (homeDir != nullptr && *homeDir != '\0')
    cache->setINIFile((std::string(homeDir) + "zelscan.ini").c_str(), 0);
  ZEL_TRACE(73, "[NotifyByESMTP] initial ini cache");
  // The section is stored before the cache, so a thread that loads a non-null cache pointer also
  // finds the section set.
  g_mailSection.store(section);
  g_mailCache.store(cache);
}

void DestroyConfigCaches() {
  ZEL_TRACE(73, "[NotifyByESMTP] deinitial ini cache");
  delete g_mailSection.exchange(nullptr);
  delete g_mailCache.exchange(nullptr);
}

CINICache* MailIniCache() { return g_mailCache.load(); }
std::recursive_mutex* MailCacheSection() { return g_mailSection.load(); }
CINICache& PrivateIniCache() { return g_privateCache; }
CINICache& CallbackIniCache() { return g_callbackCache; }

}  // namespace zel
