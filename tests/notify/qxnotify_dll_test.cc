#include "notify/qxnotify_dll.h"

#include <errno.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "notify/event_log.h"
#include "support/test_root.h"

namespace {

namespace fs = std::filesystem;

TEST(EventCategory, BitsSixteenToTwentySeven) {
  struct Case {
    uint32_t id;
    uint16_t category;
  } cases[] = {
      {0x400502BC, 5},     {0x0FFF0000, 4095}, {0xFFFFFFFF, 4095}, {0x3FFF1234, 4095},
      {0x00000000, 0},     {0x0000FFFF, 0},    {0xF0000000, 0},    {0x00010000, 1},
  };
  for (const Case& c : cases)
    EXPECT_EQ(EventCategoryOf(static_cast<int32_t>(c.id)), c.category) << std::hex << c.id;
}

// A directory (0755) in a fresh machine root into which each test puts the
// library it needs, under the name Init loads.
class QxNotifyDllTest : public ::testing::Test {
 protected:
  QxNotifyDllTest() : dir_(root_.Path("/opt/zel/bin")) {
    fs::create_directories(dir_);
    chmod(dir_.c_str(), 0755);
  }
  // Copies `built` from the build's bin folder as the transport library.
  void Provide(const std::string& built, mode_t mode = 0755) {
    std::string path = dir_ + "/" + kQxNotifyLibraryName;
    fs::copy_file(zel::test::BinDir() + "/" + built, path, fs::copy_options::overwrite_existing);
    chmod(path.c_str(), mode);
  }

  zel::test::TestRoot root_;
  std::string dir_;
};

// The build's own copy: the one this program already links, so unloading
// it here does not drop the library's state.
TEST_F(QxNotifyDllTest, LoadsTheTransportLibraryAndResolvesItsEntryPoints) {
  CQxNotifyDLL qx;
  ASSERT_TRUE(qx.Init((zel::test::BinDir() + "/").c_str()));  // a trailing separator stays single
  EXPECT_TRUE(qx.loaded());
  EXPECT_EQ(qx.lastError(), 0);
  // No syslog socket in this root: the entry points are reached and answer.
  uintptr_t handle = 0;
  EXPECT_EQ(qx.OpenEventSource(nullptr, kZelEventSourceName, &handle), QX_OK);
  ASSERT_NE(handle, 0u);
  EXPECT_EQ(qx.ReportEventLogEx(handle, 2, 5, 0x400502BC, "text"), QX_ERR_NO_EVENT_LOG);
  EXPECT_EQ(qx.CloseEventSource(handle), QX_OK);
  qx.Unload();
  EXPECT_FALSE(qx.loaded());
  EXPECT_EQ(qx.CloseEventSource(handle), CQxNotifyDLL::kNotResolved);
}

TEST_F(QxNotifyDllTest, RefusedLibrariesLeaveNothingLoaded) {
  struct Case {
    const char* what;
    const char* built;  // null: no library at all
    mode_t mode;
    int error;
  } cases[] = {
      {"missing", nullptr, 0, ENOENT},
      {"group-writable", "libqxnotify.so", 0775, EPERM},
      {"writable by others", "libqxnotify.so", 0757, EPERM},
      {"lacks ReportEventLog", "libzel_qxnotify_partial.so", 0755, 0},
      {"not a library", "zel_eventlog_probe", 0755, ENOEXEC},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove(dir_ + "/" + kQxNotifyLibraryName);
    if (c.built != nullptr) Provide(c.built, c.mode);
    CQxNotifyDLL qx;
    EXPECT_FALSE(qx.Init(dir_.c_str()));
    EXPECT_FALSE(qx.loaded());
    EXPECT_EQ(qx.lastError(), c.error);
    uintptr_t handle = 0;
    EXPECT_EQ(qx.InitDefaultEventSource(kZelEventSourceName, 0), CQxNotifyDLL::kNotResolved);
    EXPECT_EQ(qx.OpenEventSource(nullptr, kZelEventSourceName, &handle),
              CQxNotifyDLL::kNotResolved);
    EXPECT_EQ(handle, 0u);
    EXPECT_EQ(qx.ReportEventLogEx(1, 2, 5, 1, "x"), CQxNotifyDLL::kNotResolved);
    EXPECT_EQ(qx.CloseEventSource(1), CQxNotifyDLL::kNotResolved);
  }
}

TEST_F(QxNotifyDllTest, SymbolicLinkToTheLibraryIsRefused) {
  fs::create_symlink(zel::test::BinDir() + "/libqxnotify.so", dir_ + "/" + kQxNotifyLibraryName);
  CQxNotifyDLL qx;
  EXPECT_FALSE(qx.Init(dir_.c_str()));
  EXPECT_EQ(qx.lastError(), EPERM);
}

// Only the first Init of an object does anything; a later one answers true
// whatever the first found, and loads nothing.
TEST_F(QxNotifyDllTest, SecondInitReturnsTrueWithoutLoading) {
  CQxNotifyDLL qx;
  EXPECT_FALSE(qx.Init(dir_.c_str()));
  Provide("libqxnotify.so");
  EXPECT_TRUE(qx.Init(dir_.c_str()));
  EXPECT_FALSE(qx.loaded());
  uintptr_t handle = 0;
  EXPECT_EQ(qx.OpenEventSource(nullptr, kZelEventSourceName, &handle),
            CQxNotifyDLL::kNotResolved);
}

// Without a directory the library comes from the executable's folder,
// where the build puts libqxnotify.so beside the test programs.
TEST_F(QxNotifyDllTest, DefaultsToTheExecutablesDirectory) {
  CQxNotifyDLL qx;
  ASSERT_TRUE(qx.Init());
  EXPECT_TRUE(qx.loaded());
  CQxNotifyDLL other;
  ASSERT_TRUE(other.Init(""));
  EXPECT_TRUE(other.loaded());
}

}  // namespace
