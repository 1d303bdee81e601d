// The library's three process-wide configuration caches:
//  - the mail cache, created on the heap by CreateConfigCaches and bound to
//    homeDir + "zelscan.ini"; read and written by ESMTP mail under the mail
//    critical section (MailCacheSection), which is created with it;
//  - the private cache, bound to Private/zelserver.ini by every outbreak check;
//  - the callback cache, bound to zelscan.ini by every C&C callback run.
// The private and callback caches are static objects that live as long as
// the library; until bound they read defaults.
//
// CreateConfigCaches runs once at library load and DestroyConfigCaches once
// at unload, with no other thread using the caches. The accessors are safe
// from any thread in between.
#pragma once

#include <mutex>

#include "common/ini_cache.h"

namespace zel {

// Creates the mail critical section and the mail cache bound to
// homeDir + "zelscan.ini" (homeDir ends in '/'). A null or empty homeDir
// leaves the cache unbound, so that it reads defaults instead of a
// "zelscan.ini" in whatever the working directory is. Does nothing when the
// caches exist already.
void CreateConfigCaches(const char* homeDir);
// Deletes the mail critical section and destroys the mail cache.
void DestroyConfigCaches();

// The mail cache and its critical section (recursive, like a Windows
// critical section); null before CreateConfigCaches and after
// DestroyConfigCaches. Owned here: never delete them.
CINICache* MailIniCache();
std::recursive_mutex* MailCacheSection();

CINICache& PrivateIniCache();
CINICache& CallbackIniCache();

}  // namespace zel
