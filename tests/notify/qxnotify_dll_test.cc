#include "notify/qxnotify_dll.h"

#include <errno.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "common/log_write.h"
#include "notify/event_log.h"
#include "platform/codepage.h"
#include "platform/seqpacket.h"
#include "support/peers.h"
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

// The trace texts that reach the log service's pipe while the object lives
// (the machine root must exist first).
class TraceCapture {
 public:
  TraceCapture() {
    EXPECT_EQ(listener_.Listen(zel::trace::kLogServerPipeName, 16), 0u);
    thread_ = std::thread([this] { Run(); });
  }
  ~TraceCapture() {
    stop_ = true;
    thread_.join();
  }
  // Waits until a trace text contains `part`.
  bool WaitFor(const std::string& part) {
    return zel::test::WaitUntil(
        [&] {
          std::lock_guard<std::mutex> lock(mu_);
          for (const std::string& t : texts_)
            if (t.find(part) != std::string::npos) return true;
          return false;
        },
        zel::test::milliseconds(5000));
  }

 private:
  void Run() {
    using zel::platform::Deadline;
    while (!stop_) {
      zel::platform::SeqPacketConn conn;
      if (listener_.Accept(Deadline::AfterMs(50), &conn) != 0) continue;
      std::string message;
      if (conn.ReceiveMessage(Deadline::AfterMs(2000), 1 << 20, &message) != 0) continue;
      std::u16string wide(message.size() / 2, u'\0');
      std::memcpy(wide.data(), message.data(), wide.size() * 2);
      std::string text;
      zel::platform::FromWide(zel::platform::kCodePageUtf8, wide, &text);
      std::lock_guard<std::mutex> lock(mu_);
      texts_.push_back(text);
    }
  }
  zel::platform::SeqPacketListener listener_;
  std::atomic<bool> stop_{false};
  std::mutex mu_;
  std::vector<std::string> texts_;
  std::thread thread_;
};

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

// The load failure is traced with its error number (2: no such file), and
// the reason in words.
TEST_F(QxNotifyDllTest, LoadFailureIsTracedWithItsErrorNumber) {
  TraceCapture traces;
  CQxNotifyDLL qx;
  ASSERT_FALSE(qx.Init(dir_.c_str()));
  EXPECT_TRUE(traces.WaitFor(
      "CQxNotifyDLL::Init - CQxNotifyDLL::CQxNotifyDLL() LoadLibrary(qxnotify.dll) error = 2"));
  Provide("libzel_qxnotify_partial.so");
  CQxNotifyDLL partial;
  ASSERT_FALSE(partial.Init(dir_.c_str()));
  EXPECT_TRUE(traces.WaitFor(
      "CQxNotifyDLL::Init - CQxNotifyDLL::CQxNotifyDLL() GetProcAddress error = 127"));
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
