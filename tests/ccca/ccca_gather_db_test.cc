// CSVLogCCCA through the real query operation against the scripted
// database service: commands, result files in the server's temp folder,
// and what a vanished or missing result file gives.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

#include "ccca/ccca_fixture.h"
#include "ccca/ccca_gather.h"
#include "common/config_caches.h"
#include "platform/codepage.h"
#include "platform/named_event.h"
#include "support/fake_dbservice.h"

namespace zel::test {
namespace {

using platform::NamedEvent;

// Converts UTF-8 to UTF-16 and returns the code units' raw bytes, the form in which answers and
// result files are written here.
std::string Utf16(const std::string& narrow) {
  std::u16string wide;
  platform::ToWide(platform::kCodePageUtf8, narrow, &wide);
  return std::string(reinterpret_cast<const char*>(wide.data()), wide.size() * 2);
}

// Splits a request's text on TAB and keeps empty fields; the last field runs to the end, since
// substr with npos takes the rest.
std::vector<std::string> Fields(const std::u16string& text) {
  std::string narrow;
  platform::FromWide(platform::kCodePageUtf8, text, &narrow);
  std::vector<std::string> out;
  size_t pos = 0;
  while (true) {
    size_t tab = narrow.find('\t', pos);
    out.push_back(narrow.substr(pos, tab - pos));
    if (tab == std::string::npos) return out;
    pos = tab + 1;
  }
}

class GatherCccaDb : public CccaTest {
 protected:
  // Shortens the trigger wait to 30 ms so the waits between checks are quick. Creates the stop and
  // shutdown events for the gatherer to watch. The .keep file makes the server's temp folder
  // exist.
  void SetUp() override {
    CccaTest::SetUp();
    ccca::SetTriggerWaitMsForTesting(30);
    ASSERT_EQ(NamedEvent::Create(ccca::kServerStopEvent, false, &stop_), 0);
    ASSERT_EQ(NamedEvent::Create(ccca::kServerShutdownEvent, false, &shutdown_), 0);
    root_.WriteFile("/opt/zel/temp/.keep", "");
  }
  // Resets the trigger wait before the library is unloaded.
  void TearDown() override {
    ccca::SetTriggerWaitMsForTesting(0);
    CccaTest::TearDown();
  }

  // Answers a CCCA query with a result file of `records` in the temp folder.
  FakeAnswer FileAnswer(const std::string& records, bool writeFile = true) {
    // files_ is atomic because answers are built on the service's side; each answer gets a new
    // name. With writeFile false the file is named but never written.
    std::string name = install_.home() + "temp/r" + std::to_string(++files_) + ".dat";
    // WriteFile takes a root-relative path, so the root prefix is cut off the full name.
    if (writeFile) root_.WriteFile(name.substr(root_.path().size()), Utf16(records));
    FakeAnswer a;
    a.messages = {Utf16("3\t" + name)};
    return a;
  }

  NamedEvent stop_, shutdown_;
  std::atomic<int> files_{0};
};

TEST_F(GatherCccaDb, WindowComesFromTheResultFile) {
  std::atomic<int> checks{0};
  FakeDbService service([&](const dbclient::DbRequest& req) {
    auto f = Fields(req.text);
    // A request whose two time fields differ by one second is a check. The first check gets an
    // empty file and the second gets a record at that time, after which no more checks come.
    if (f.size() > 3 && std::stoll(f[3]) - std::stoll(f[2]) == 1) {
      ++checks;
      return FileAnswer(checks >= 2 ? FullRecord(std::stoll(f[2])) + "\n" : "");
    }
    // Any other request is the window query; its three records end in LF, in CR LF and in nothing,
    // so each kind of line end is read.
    return FileAnswer(FullRecord(1100) + "\n" + FullRecord(1200) + "\r\n" + FullRecord(1300));
  });
  ASSERT_EQ(service.Start(), 0u);
  CCCAOutAlertLogCache cache;
  int32_t count = 0;
  // Expects two checks and one window query, three requests in all, with all three records counted
  // and cached.
  EXPECT_TRUE(CSVLogCCCA(cache, 2000, 1000, &count, 1234));
  service.Stop();
  EXPECT_EQ(checks.load(), 2);
  EXPECT_EQ(count, 3);
  EXPECT_EQ(cache.size(), 3u);
  auto requests = service.Requests();
  ASSERT_EQ(requests.size(), 3u);
  auto last = Fields(requests.back().request.text);
  std::vector<std::string> tail(last.begin() + 2, last.end());
  // The window query carries 1000 and then 2000 after its first two fields, although CSVLogCCCA
  // was given 2000 first.
  EXPECT_EQ(tail, (std::vector<std::string>{"1000", "2000", "", "0", "0", "0", "0", "1", "ROOT",
                                            "00000000-0000-0000-0000-000000000000"}));
  EXPECT_EQ(last[0], "DB_QUERY_CCCA_LOG");
}

TEST_F(GatherCccaDb, VanishedResultFileIsAnEmptyWindow) {
  // Every answer names a file that was never written. The gatherer treats it as empty, making six
  // checks and then querying the window.
  FakeDbService service([&](const dbclient::DbRequest&) { return FileAnswer("", false); });
  ASSERT_EQ(service.Start(), 0u);
  CCCAOutAlertLogCache cache;
  int32_t count = 5;
  // count starts at 5 so the test shows that it is reset to 0 for the empty window.
  EXPECT_TRUE(CSVLogCCCA(cache, 2000, 1000, &count, 1234));
  service.Stop();
  EXPECT_EQ(service.Requests().size(), 7u) << "six checks, then the window";
  EXPECT_EQ(count, 0);
  EXPECT_TRUE(cache.empty());
}

TEST_F(GatherCccaDb, StopDuringTheSecondWait) {
  std::atomic<int> n{0};
  FakeDbService service([&](const dbclient::DbRequest&) {
    // Stop is set while the second check is being answered, so the wait after that check ends the
    // gather.
    if (++n == 2) stop_.Set();
    return FileAnswer("");
  });
  ASSERT_EQ(service.Start(), 0u);
  CCCAOutAlertLogCache cache;
  int32_t count = -3;
  // A stopped gather returns false after only two requests, with count left at its -3 and nothing
  // cached.
  EXPECT_FALSE(CSVLogCCCA(cache, 2000, 1000, &count, 1234));
  service.Stop();
  EXPECT_EQ(service.Requests().size(), 2u);
  EXPECT_EQ(count, -3);
  EXPECT_TRUE(cache.empty());
}

}  // namespace
}  // namespace zel::test
