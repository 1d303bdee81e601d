/*
 * Checks the process-wide config caches. CreateConfigCaches makes the mail cache and its recursive
 * lock, bound to zelscan.ini under the home path; a second create keeps the first, and
 * DestroyConfigCaches sets both back to null. A null or empty home still creates the cache but
 * leaves it unbound, so reads give their defaults. The private and callback caches are separate
 * objects that exist without any create call.
 */
#include "common/config_caches.h"

#include <gtest/gtest.h>

#include "support/test_root.h"

namespace zel {
namespace {

TEST(ConfigCaches, MailCacheLivesFromCreateToDestroy) {
  test::TestRoot root;
  root.WriteFile("/opt/zel/zelscan.ini", "[INI_NOTIFICATION_SECTION]\nEnable_ESMTP=1\n");
  const std::string home = root.Path("/opt/zel/");
  ASSERT_EQ(MailIniCache(), nullptr);
  CreateConfigCaches(home.c_str());
  ASSERT_NE(MailIniCache(), nullptr);
  ASSERT_NE(MailCacheSection(), nullptr);
  EXPECT_EQ(MailIniCache()->path(), home + "zelscan.ini");
  {
    std::lock_guard<std::recursive_mutex> section(*MailCacheSection());
    std::lock_guard<std::recursive_mutex> again(*MailCacheSection());  // recursive, like Windows
    EXPECT_EQ(MailIniCache()->readINIInt("INI_NOTIFICATION_SECTION", "Enable_ESMTP", 0, 0), 1);
  }
  CINICache* first = MailIniCache();
  CreateConfigCaches("/elsewhere/");  // already there: kept
  EXPECT_EQ(MailIniCache(), first);
  DestroyConfigCaches();
  EXPECT_EQ(MailIniCache(), nullptr);
  EXPECT_EQ(MailCacheSection(), nullptr);
}

TEST(ConfigCaches, UnknownHomeLeavesTheMailCacheUnbound) {
  for (const char* home : {static_cast<const char*>(nullptr), ""}) {
    CreateConfigCaches(home);
    ASSERT_NE(MailIniCache(), nullptr);
    EXPECT_EQ(MailIniCache()->path(), "");
    EXPECT_EQ(MailIniCache()->readINIInt("INI_NOTIFICATION_SECTION", "Enable_ESMTP", 0, 0), 0);
    DestroyConfigCaches();
  }
}

TEST(ConfigCaches, StaticCachesAreDistinctAndStartUnbound) {
  EXPECT_NE(&PrivateIniCache(), &CallbackIniCache());
  CINICache& callback = CallbackIniCache();
  // An unbound cache returns 0 for a string read, here with a null buffer of size 0.
  EXPECT_EQ(callback.readINIString(nullptr, "S", "k", "", 0, 0), 0u);
  EXPECT_EQ(&CallbackIniCache(), &callback);
}

}  // namespace
}  // namespace zel
