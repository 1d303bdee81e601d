// Event-log reporting and NodifyByEventLog through libqxnotify.so, read
// back as RFC 5424 datagrams from a socket at $ZEL_ROOT/dev/log.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "notify/event_log.h"
#include "notify/transport.h"
#include "support/peers.h"
#include "support/test_root.h"
#include "zelnotify.h"

namespace {

namespace fs = std::filesystem;

constexpr const char* kBom = "\xEF\xBB\xBF";
constexpr int32_t kOutbreakEventId = 0x400502BC;

// The parts of one datagram the tests look at: the structured data and the
// message after it.
struct Entry {
  std::string sd, msg;
};

Entry Parse(const std::string& d) {
  Entry e;
  size_t start = d.find(" [");
  if (start == std::string::npos) return e;
  size_t end = start + 2;
  while (end < d.size() && !(d[end] == ']' && d[end - 1] != '\\')) ++end;
  e.sd = d.substr(start + 1, end - start);
  if (end + 2 <= d.size()) e.msg = d.substr(end + 2);
  return e;
}

std::string Sd(const char* type, const char* category, const char* id) {
  return std::string("[zelEvent@32473 source=\"Quillon Halvard Server\" type=\"") + type +
         "\" category=\"" + category + "\" id=\"" + id + "\"]";
}

class EventLogTest : public ::testing::Test {
 protected:
  Entry Next() {
    std::string d;
    EXPECT_TRUE(sink_.Receive(&d));
    return Parse(d);
  }
  bool NothingArrives() {
    std::string d;
    return !sink_.Receive(&d, zel::test::milliseconds(300));
  }
  zel::test::ScopedEnv lcAll_{"LC_ALL", "C.UTF-8"};
  zel::test::TestRoot root_;
  zel::test::DatagramSink sink_{root_.Path("/dev/log")};
};

TEST_F(EventLogTest, OutbreakEntryUnderTheServersSource) {
  const char* text = "Virus outbreak: 12 detections\r\non 3 computers\r\n";
  ASSERT_EQ(SendSysEventLogbyType(2, kOutbreakEventId, text), QX_OK);
  Entry e = Next();
  EXPECT_EQ(e.sd, Sd("2", "5", "1074070204"));
  EXPECT_EQ(e.msg, std::string(kBom) + text);

  // Every bit of the category set, and the top four bits too.
  ASSERT_EQ(SendSysEventLogbyType(1, static_cast<int32_t>(0xFFFF0007), "all bits"), QX_OK);
  e = Next();
  EXPECT_EQ(e.sd, Sd("1", "4095", "4294901767"));
  EXPECT_EQ(e.msg, std::string(kBom) + "all bits");

  ASSERT_EQ(SendSysEventLogbyType(4, 0x0FFF0000, nullptr), QX_OK);
  e = Next();
  EXPECT_EQ(e.sd, Sd("4", "4095", "268369920"));
  EXPECT_EQ(e.msg, kBom);
}

TEST_F(EventLogTest, ReportStatusIsReturnedWhenNoLogListens) {
  zel::test::TestRoot bare;  // no socket at its /dev/log
  EXPECT_EQ(SendSysEventLogbyType(2, kOutbreakEventId, "lost"), QX_ERR_NO_EVENT_LOG);
}

TEST_F(EventLogTest, NodifyByEventLogExpandsAndReportsUnderTheDefaultSource) {
  const int32_t numbers[] = {3, 7, 0, 0};
  const NotifyStringArgs texts = {"PC-01", nullptr, "W32/Test", nullptr};
  struct Case {
    const char* tmpl;
    int32_t kind;
    const char* message;
  } cases[] = {
      {"Disk %vc of %vs\\nDone", 3, "Disk 3 of 7\r\nDone"},
      {"%cp on %cv (%ct)", 2, "W32/Test on PC-01 (%ct)"},
      {"Disk %vc", 1, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tmpl);
    std::vector<char> tmpl(c.tmpl, c.tmpl + std::strlen(c.tmpl) + 1);
    ASSERT_EQ(NodifyByEventLog(2, kOutbreakEventId, tmpl.data(), c.kind, numbers, &texts, 0),
              QX_OK);
    Entry e = Next();
    EXPECT_EQ(e.sd, Sd("2", "5", "0"));  // ReportEventMessage writes identifier 0
    EXPECT_EQ(e.msg, std::string(kBom) + c.message);
  }
  ASSERT_EQ(NodifyByEventLog(4, 0, nullptr, 3, nullptr, nullptr, 0), QX_OK);
  EXPECT_EQ(Next().msg, kBom);
}

// SendSysEventLogbyType loads the library from the directory of the
// running program: the probe program is copied into a directory of the
// test's making, with or without a library beside it.
class ProbeDirTest : public EventLogTest {
 protected:
  ProbeDirTest() : dir_(root_.Path("/opt/zel/bin")) {
    fs::create_directories(dir_);
    chmod(dir_.c_str(), 0755);
    Copy("zel_eventlog_probe", "zel_eventlog_probe", 0755);
  }
  void Copy(const std::string& built, const std::string& name, mode_t mode) {
    std::string path = dir_ + "/" + name;
    fs::copy_file(zel::test::BinDir() + "/" + built, path, fs::copy_options::overwrite_existing);
    chmod(path.c_str(), mode);
  }
  // Runs the probe; its output ("status N"), or "exit N" when it failed.
  std::string RunProbe(const char* message) {
    std::string log = root_.path() + "/probe.log";
    int rc = zel::test::RunProgram(
        {dir_ + "/zel_eventlog_probe", "2", "0x400502BC", message}, log);
    std::string out = zel::test::ReadWholeFile(log);
    if (rc != 0) return "exit " + std::to_string(rc) + ": " + out;
    return out.substr(0, out.find('\n'));
  }
  std::string dir_;
  // The probe's own link to the transport library is found in the build;
  // only its run-time load looks in the probe's directory.
  zel::test::ScopedEnv libraryPath_{"LD_LIBRARY_PATH", zel::test::BinDir().c_str()};
  // A copy of the transport library that is loaded and unloaded again
  // takes its process-wide state with it, which the leak check would
  // report at the probe's exit; the server always links the library, so
  // there it stays loaded.
  zel::test::ScopedEnv asan_{"ASAN_OPTIONS", "detect_leaks=0"};
};

TEST_F(ProbeDirTest, ReportsOnlyWithATrustedCompleteLibraryBesideTheProgram) {
  struct Case {
    const char* what;
    const char* built;  // null: no library
    mode_t mode;
    const char* result;
  } cases[] = {
      {"no library", nullptr, 0, "status -1"},
      {"group-writable library", "libqxnotify.so", 0775, "status -1"},
      {"library without ReportEventLog", "libzel_qxnotify_partial.so", 0755, "status -1"},
      {"trusted library", "libqxnotify.so", 0755, "status 0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove(dir_ + "/libqxnotify.so");
    if (c.built != nullptr) Copy(c.built, "libqxnotify.so", c.mode);
    EXPECT_EQ(RunProbe(c.what), c.result);
    if (std::strcmp(c.result, "status 0") == 0) {
      Entry e = Next();
      EXPECT_EQ(e.sd, Sd("2", "5", "1074070204"));
      EXPECT_EQ(e.msg, std::string(kBom) + c.what);
    } else {
      EXPECT_TRUE(NothingArrives());
    }
  }
}

}  // namespace
