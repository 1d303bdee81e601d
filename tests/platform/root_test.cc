/*
 * Checks that paths are placed under the ZEL_ROOT machine root, or left as given when it is unset,
 * and that MakeDirs builds nested directories but fails where a plain file sits on the path.
 */
#include "platform/root.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "support/test_root.h"

namespace zel::platform {
namespace {

TEST(MachineRoot, PrefixesSystemPaths) {
  {
    test::ScopedEnv unset("ZEL_ROOT", nullptr);
    EXPECT_EQ(RootedPath("/etc/zel/keys.conf"), "/etc/zel/keys.conf");
  }
  {
    // Trailing slashes on the root are not doubled: "/tmp/r//" with "/etc/zel/keys.conf" gives
    // "/tmp/r/etc/zel/keys.conf".
    test::ScopedEnv root("ZEL_ROOT", "/tmp/r//");
    EXPECT_EQ(RootedPath("/etc/zel/keys.conf"), "/tmp/r/etc/zel/keys.conf");
    EXPECT_EQ(PipePath("DbServerNamePipe"), "/tmp/r/run/zel/pipe/DbServerNamePipe");
    EXPECT_EQ(EventPath("Stop"), "/tmp/r/run/zel/event/Stop");
  }
}

TEST(MachineRoot, MakeDirsCreatesParents) {
  test::TestRoot root;
  std::string dir = RootedPath("/a/b/c");
  EXPECT_TRUE(MakeDirs(dir, 0755));
  struct stat st;
  ASSERT_EQ(stat(dir.c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  root.WriteFile("/a/file", "x");
  EXPECT_FALSE(MakeDirs(RootedPath("/a/file"), 0755));
}

}  // namespace
}  // namespace zel::platform
