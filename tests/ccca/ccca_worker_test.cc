// The export and its worker, with the query replaced: which runs gather,
// that every run ends and leaves no temporary file, and that the library's
// unload waits for running workers.
#include <dirent.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>

#include "ccca/ccca_fixture.h"
#include "ccca/ccca_gather.h"
#include "ccca/ccca_workers.h"
#include "platform/named_event.h"
#include "zelnotify.h"

namespace zel::test {
namespace {

using namespace std::chrono_literals;

// Bumped by CountingQuery from worker threads, hence atomic, and reset in SetUp.
std::atomic<int> g_windowQueries{0};
std::atomic<int> g_checkQueries{0};

// Every check fails, as if the trigger log never came, and each window query answers with one
// UTF-16 record.
bool CountingQuery(std::string* answer, int64_t start, int64_t end, const char*, const char*, int,
                   int, int, int, bool, uint8_t) {
  if (end - start == 1) {
    ++g_checkQueries;
    return false;
  }
  ++g_windowQueries;
  std::string text = "a\t1000\tb\tc\td\te\tf\t1\t2\t0\tg\t1\t1\t0\n";
  for (char c : text) {
    *answer += c;
    *answer += '\0';
  }
  answer->append(2, '\0');
  return true;
}

class WorkerCcca : public CccaTest {
 protected:
  void SetUp() override {
    CccaTest::SetUp();
    g_windowQueries = 0;
    g_checkQueries = 0;
    ccca::SetCccaQueryForTesting(&CountingQuery);
    ccca::SetTriggerWaitMsForTesting(20);
    root_.WriteFile("/opt/zel/zelscan.ini",
                    "[INI_OUTBREAK_ALERT_CCCA_SECTION]\n"
                    "Outbreak_Alert_SMTP_Server=127.0.0.1\nOutbreak_Alert_SMTP_Port=1\n"
                    "Outbreak_Alert_SMTP_Send_To=admin@example.org\n"
                    "Outbreak_Alert_SMTP_Subject=%c logs\nOutbreak_Message_Option=5\n");
  }
  void TearDown() override {
    // Waits for the workers before the real query is restored, so no late run calls it.
    EXPECT_TRUE(ccca::WaitForCCCAWorkers(60s));
    ccca::SetCccaQueryForTesting(nullptr);
    ccca::SetTriggerWaitMsForTesting(0);
    CccaTest::TearDown();
  }
  // Counts the files under the home's temp directory whose names begin with "ccc"; the tests
  // expect none once the runs end.
  size_t TempFiles() {
    size_t n = 0;
    if (DIR* d = opendir((install_.home() + "temp").c_str())) {
      while (dirent* e = readdir(d))
        if (std::string(e->d_name).rfind("ccc", 0) == 0) ++n;
      closedir(d);
    }
    return n;
  }
};

TEST_F(WorkerCcca, RunsWithoutAChosenChannelGatherNothing) {
  // Masks holding none of the bits 0x1, 0x4 and 0x8 start no gathering at all.
  for (uint32_t channels : {0u, 2u, 0xF0u}) SendOutbreakAlertForCCCA(channels, 2000, 1000, 1234);
  ASSERT_TRUE(ccca::WaitForCCCAWorkers(60s));
  EXPECT_EQ(g_checkQueries.load() + g_windowQueries.load(), 0);
}

TEST_F(WorkerCcca, OverlappingRunsAllEndAndLeaveNoFiles) {
  // No server events: one check per run, then the window.
  for (int i = 0; i < 20; ++i) SendOutbreakAlertForCCCA(0x1 | 0x4 | 0x8, 2000 + i, 1000, 1234);
  ASSERT_TRUE(ccca::WaitForCCCAWorkers(60s));
  EXPECT_EQ(g_checkQueries.load(), 20);
  EXPECT_EQ(g_windowQueries.load(), 20);
  EXPECT_EQ(TempFiles(), 0u);
}

TEST_F(WorkerCcca, StopEndsTheRunBeforeTheWindow) {
  platform::NamedEvent stop, shutdown;
  // The stop event starts set, so the run ends after its first check and never queries the window.
  ASSERT_EQ(platform::NamedEvent::Create(ccca::kServerStopEvent, true, &stop), 0);
  ASSERT_EQ(platform::NamedEvent::Create(ccca::kServerShutdownEvent, false, &shutdown), 0);
  SendOutbreakAlertForCCCA(0x1, 2000, 1000, 1234);
  ASSERT_TRUE(ccca::WaitForCCCAWorkers(60s));
  EXPECT_EQ(g_checkQueries.load(), 1);
  EXPECT_EQ(g_windowQueries.load(), 0);
}

TEST_F(WorkerCcca, UnloadWaitsForRunningWorkers) {
  platform::NamedEvent stop, shutdown;
  ASSERT_EQ(platform::NamedEvent::Create(ccca::kServerStopEvent, false, &stop), 0);
  ASSERT_EQ(platform::NamedEvent::Create(ccca::kServerShutdownEvent, false, &shutdown), 0);
  ccca::SetTriggerWaitMsForTesting(200);  // six checks: over a second
  SendOutbreakAlertForCCCA(0x4, 2000, 1000, 1234);
  // The worker is still running after 10 ms. LibraryUnload must block until it ends, so afterwards
  // a zero wait succeeds and the window query has run once.
  EXPECT_FALSE(ccca::WaitForCCCAWorkers(10ms));
  LibraryUnload();
  EXPECT_TRUE(ccca::WaitForCCCAWorkers(0ms)) << "unload returned only after the worker ended";
  EXPECT_EQ(g_windowQueries.load(), 1);
  // Loads the library again for the teardown and the tests that follow.
  LibraryLoad();
}

}  // namespace
}  // namespace zel::test
