// zel-masterd as a process, driving a stand-in library that records its
// calls (fake_library/fake_notify.cc): durable last-alert times across a
// restart, the stop and shutdown events, a clean end after a running check,
// one instance per machine root, and refused starts.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "platform/named_event.h"
#include "support/peers.h"
#include "support/sysfac_process.h"
#include "support/test_root.h"

namespace zel {
namespace {

using platform::NamedEvent;
using std::chrono::milliseconds;

// The names of the two events a waiting worker holds; the signal test opens them by these names
// and expects index 0 to be the stop event and index 1 the shutdown event.
constexpr char kStop[] = "Quillon_Corvane_Server_Stop_Event";
constexpr char kShutdown[] = "Quillon_Corvane_Server_Shutdown_Event";

// Both paths sit under test::BinDir(), so the program and the library have to be built side by
// side. SetUp checks both before any test runs, which gives a clear message instead of a failed
// run.
std::string MasterdPath() { return test::BinDir() + "/zel-masterd"; }
std::string FakeLibrary() { return test::BinDir() + "/libzel_fake_notify.so"; }

class MasterdProcessTest : public ::testing::Test {
 protected:
  // An interval of 3600 seconds means the long-running service does not start a second check
  // within a test's time limits. After its first "check-end" it is therefore between checks, and
  // the stop and signal tests depend on that.
  void SetUp() override {
    ASSERT_EQ(access(MasterdPath().c_str(), X_OK), 0) << "build zel-masterd first";
    ASSERT_EQ(access(FakeLibrary().c_str(), R_OK), 0) << "build zel_fake_notify first";
    // No C&C watch: these tests are about the outbreak check and the events.
    root_.WriteFile("/etc/zel/masterd.conf",
                    "check_interval_seconds = 3600\nccca_threshold = 0\n"
                    "channels = 5\nvirus_limit = 3\n");
  }
  std::string FakeLog() const { return root_.ReadFile("/fake.log"); }
  std::string State() const { return root_.ReadFile("/var/lib/zel/masterd.state"); }
  // Each run gets the recording library first, with the test's own flags after it; only the
  // refused-start cases write out a whole argv of their own.
  std::vector<std::string> Args(std::vector<std::string> extra = {}) const {
    std::vector<std::string> argv = {MasterdPath(), "--library", FakeLibrary()};
    argv.insert(argv.end(), extra.begin(), extra.end());
    return argv;
  }
  // Runs zel-masterd to its end; its exit code.
  int Run(std::vector<std::string> extra) {
    // Every run writes to the same /run.log, so an assertion that fails can print that run's
    // output by reading the file back.
    return test::RunProgram(Args(std::move(extra)), root_.Path("/run.log"));
  }
  // The search covers the whole log, so text left by an earlier run in the same test would also
  // match. For that reason the signal test empties fake.log before each start.
  bool WaitForLog(const std::string& text) {
    return test::WaitUntil([&] { return FakeLog().find(text) != std::string::npos; },
                           milliseconds(30000));
  }

  test::TestRoot root_;
  // Members are built in the order they are declared, so root_ already exists when this path is
  // made from it.
  test::ScopedEnv log_{"ZEL_FAKE_LOG", (root_.path() + "/fake.log").c_str()};
};

// The ZEL_FAKE_SET_* settings last only for the first run. Any alert times that the second check
// receives must therefore come from the state file that the first run wrote.
TEST_F(MasterdProcessTest, RestartKeepsTheLastAlertTimes) {
  {
    test::ScopedEnv virus("ZEL_FAKE_SET_VIRUS", "1700000123");
    test::ScopedEnv spyware("ZEL_FAKE_SET_SPYWARE", "1700000456");
    ASSERT_EQ(Run({"--once"}), 0) << root_.ReadFile("/run.log");
  }
  // The last two fields of check-begin are the earlier virus and spyware alert times. They are 0
  // on a first run and, as the later check shows, the stored times after it. The 5 and the 3 match
  // channels and virus_limit in the settings file.
  EXPECT_NE(FakeLog().find("check-begin 5 1 3 60 10 0 0\n"), std::string::npos)
      << "the settings file's values and no earlier alert:\n" << FakeLog();
  EXPECT_NE(State().find("last_virus_alert = 1700000123\n"), std::string::npos) << State();
  EXPECT_NE(State().find("last_spyware_alert = 1700000456\n"), std::string::npos) << State();

  // The restarted service hands the stored times to the next check.
  ASSERT_EQ(Run({"--once"}), 0) << root_.ReadFile("/run.log");
  EXPECT_NE(FakeLog().find("check-begin 5 1 3 60 10 1700000123 1700000456\n"),
            std::string::npos)
      << FakeLog();
}

// A check that lasts 1500 ms lets SIGTERM arrive while the library call is still running. The
// service must let that call return, write the time it reported, and then exit with status 0.
TEST_F(MasterdProcessTest, StopDuringACheckEndsTheCheckFirstAndWritesAfterIt) {
  test::ScopedEnv slow("ZEL_FAKE_CHECK_MS", "1500");
  test::ScopedEnv virus("ZEL_FAKE_SET_VIRUS", "1700000999");
  test::PeerProcess masterd(Args(), root_.Path("/run.log"));
  ASSERT_TRUE(WaitForLog("check-begin")) << masterd.Output();
  EXPECT_EQ(State(), "") << "nothing is written while the call runs";

  ASSERT_EQ(kill(masterd.pid(), SIGTERM), 0);
  int status = masterd.Stop(milliseconds(30000));
  ASSERT_TRUE(WIFEXITED(status)) << "SIGKILL was needed: " << masterd.Output();
  EXPECT_EQ(WEXITSTATUS(status), 0) << masterd.Output();
  // The virus time comes from ZEL_FAKE_SET_VIRUS; spyware was not set for this run, so it reports
  // 0.
  EXPECT_NE(FakeLog().find("check-end 1700000999 0"), std::string::npos) << FakeLog();
  EXPECT_NE(State().find("last_virus_alert = 1700000999\n"), std::string::npos) << State();
}

// A C&C worker waits on both events; the signal must end that wait with the
// right event while the service is between checks.
TEST_F(MasterdProcessTest, SignalsSetTheStopOrShutdownEventAndEndTheWait) {
  // SIGTERM and SIGINT both map to the stop event at index 0; SIGPWR maps to the shutdown event at
  // index 1.
  struct Case {
    int signal;
    uint32_t event;  // index in {stop, shutdown}
  } cases[] = {{SIGTERM, 0}, {SIGINT, 0}, {SIGPWR, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(strsignal(c.signal));
    // Left set by an earlier run: the service resets it at start.
    NamedEvent stop, shutdown;
    ASSERT_EQ(NamedEvent::Create(kStop, true, &stop), 0);
    ASSERT_EQ(NamedEvent::Create(kShutdown, true, &shutdown), 0);
    ASSERT_EQ(stop.Set(), 0);
    ASSERT_EQ(shutdown.Set(), 0);
    // Emptying the log means WaitForLog cannot match the "check-end" left by the previous case.
    root_.WriteFile("/fake.log", "");

    test::PeerProcess masterd(Args(), root_.Path("/run.log"));
    ASSERT_TRUE(WaitForLog("check-end")) << masterd.Output();
    bool isSet = true;
    ASSERT_EQ(stop.IsSet(&isSet), 0);
    EXPECT_FALSE(isSet) << "the stop event is reset at start";
    ASSERT_EQ(shutdown.IsSet(&isSet), 0);
    EXPECT_FALSE(isSet) << "the shutdown event is reset at start";

    // The waiter thread writes this id and the polling lambda reads it, so it must be atomic.
    std::atomic<pid_t> waiterTid{0};
    uint32_t result = 0;
    std::thread waiter([&] {
      waiterTid = static_cast<pid_t>(syscall(SYS_gettid));
      result = platform::WaitForAnyEvent({&stop, &shutdown}, 60000);
    });
    ASSERT_TRUE(test::WaitUntil([&] { return waiterTid != 0; }, milliseconds(10000)));
    // The signal is sent only once the waiter's thread shows as waiting. The test then checks that
    // a wait already under way is ended, not that an event was set before the wait began.
    ASSERT_TRUE(test::WaitUntilInPoll(waiterTid));
    ASSERT_EQ(kill(masterd.pid(), c.signal), 0);
    waiter.join();
    EXPECT_EQ(result, platform::kWaitObject0 + c.event) << "258 is the time-out";

    // After the signal the service has to exit by itself with status 0, as it does in every case.
    int status = masterd.Stop(milliseconds(30000));
    ASSERT_TRUE(WIFEXITED(status)) << masterd.Output();
    EXPECT_EQ(WEXITSTATUS(status), 0) << masterd.Output();
  }
}

TEST_F(MasterdProcessTest, OneInstancePerMachineRoot) {
  test::PeerProcess first(Args(), root_.Path("/first.log"));
  // Waiting for the first check means the first instance has fully started before the second one
  // is tried.
  ASSERT_TRUE(WaitForLog("check-end")) << first.Output();
  // Exit code 1 with the message shows that the second instance refused to start while the first
  // one holds the root.
  EXPECT_EQ(Run({"--once"}), 1);
  EXPECT_NE(root_.ReadFile("/run.log").find("another zel-masterd runs"), std::string::npos)
      << root_.ReadFile("/run.log");
  int status = first.Stop(milliseconds(30000));
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  // Once it has ended the next one starts.
  EXPECT_EQ(Run({"--once"}), 0) << root_.ReadFile("/run.log");
}

// The table shows the exit codes: 2 for a bad setting or a bad option, 1 for a library that will
// not load or a state file that cannot be read. In every case fake.log stays empty.
TEST_F(MasterdProcessTest, RefusedStartsSayWhy) {
  struct Case {
    const char* name;
    std::string config;
    std::string state;
    std::vector<std::string> argv;
    int exitCode;
    const char* message;
  } cases[] = {
      {"bad setting", "virus_limit = many\n", "", Args({"--once"}), 2, "masterd.conf: line 1"},
      {"unknown option", "", "", Args({"--bogus"}), 2, "unknown or incomplete option"},
      {"relative library", "", "", {MasterdPath(), "--library", "libx.so", "--once"}, 2,
       "absolute path"},
      {"missing library", "", "", {MasterdPath(), "--library", "/nonexistent/libx.so", "--once"},
       1, "cannot load the notification library"},
      {"library without the exports", "", "",
       {MasterdPath(), "--library", test::BinDir() + "/libzel_testmodule.so", "--once"}, 1,
       "does not export zelNO_doProcess"},
      {"broken state", "", "last_virus_alert = soon\n", Args({"--once"}), 1,
       "cannot read the state"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    root_.WriteFile("/etc/zel/masterd.conf", c.config);
    // The state file is rewritten in each case, so the broken state affects only its own case.
    root_.WriteFile("/var/lib/zel/masterd.state", c.state);
    root_.WriteFile("/fake.log", "");
    EXPECT_EQ(test::RunProgram(c.argv, root_.Path("/run.log")), c.exitCode);
    EXPECT_NE(root_.ReadFile("/run.log").find(c.message), std::string::npos)
        << root_.ReadFile("/run.log");
    EXPECT_EQ(FakeLog(), "") << "no check ran";
  }
  // This check works only because "broken state" is the last row. Its file is the one still on
  // disk after the loop.
  EXPECT_EQ(root_.ReadFile("/var/lib/zel/masterd.state"), "last_virus_alert = soon\n")
      << "a broken state file is not overwritten";
}

TEST_F(MasterdProcessTest, HelpListsTheSettings) {
  std::string out;
  ASSERT_EQ(test::RunProgram({MasterdPath(), "--help"}, &out), 0);
  for (const char* text : {"check_interval_seconds", "ccca_channels", "SIGPWR", "--daemon",
                           "exit codes"})
    EXPECT_NE(out.find(text), std::string::npos) << text;
}

}  // namespace
}  // namespace zel
