// zelctl event, run as a child process against this test's machine root.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "platform/named_event.h"
#include "support/sysfac_process.h"
#include "support/test_root.h"

namespace zel {
namespace {

using platform::NamedEvent;

// Each test gets its own TestRoot, so events created in one test are not seen by another.
class ZelctlEventTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(access(test::ZelctlPath().c_str(), X_OK), 0) << "build the zelctl target first";
  }
  // Runs "zelctl event ARGS..." and returns its exit code; *out gets stdout.
  static int Event(std::vector<std::string> args, std::string* out = nullptr) {
    // Puts the program and the "event" subcommand ahead of the caller's arguments.
    args.insert(args.begin(), {test::ZelctlPath(), "event"});
    return test::RunProgram(args, out);
  }

  test::TestRoot root_;
};

TEST_F(ZelctlEventTest, CreateSetResetDeleteAndState) {
  std::string out;
  EXPECT_EQ(Event({"create", "Stop"}), 0);
  EXPECT_EQ(Event({"state", "Stop"}, &out), 0);
  EXPECT_EQ(out, "not set\n");
  EXPECT_EQ(Event({"set", "Stop"}), 0);
  // Creating an event that already exists keeps its state: it stays set, as the next state query
  // shows.
  EXPECT_EQ(Event({"create", "Stop"}), 0) << "creating an existing event opens it";
  EXPECT_EQ(Event({"state", "Stop"}, &out), 0);
  EXPECT_EQ(out, "set\n");
  EXPECT_EQ(Event({"reset", "Stop"}), 0);
  EXPECT_EQ(Event({"state", "Stop"}, &out), 0);
  EXPECT_EQ(out, "not set\n");
  EXPECT_EQ(Event({"delete", "Stop"}), 0);
  // Once the event is deleted, every action on it exits 1, not 2. A missing object is not a usage
  // error.
  for (const char* action : {"state", "set", "reset", "delete"})
    EXPECT_EQ(Event({action, "Stop"}), 1) << action << " on a missing event";

  // "--set" makes the event start out set. The matching "--reset" is a usage error (see
  // UsageErrors).
  EXPECT_EQ(Event({"create", "Started", "--set"}), 0);
  EXPECT_EQ(Event({"state", "Started"}, &out), 0);
  EXPECT_EQ(out, "set\n");
  EXPECT_EQ(Event({"--help"}, &out), 0);
  EXPECT_NE(out.find("usage: zelctl event"), std::string::npos);
}

TEST_F(ZelctlEventTest, UsageErrors) {
  // Each list must exit 2: no action, an unknown action, a missing or extra name, a name starting
  // with '.', and a --timeout that is missing, not a number, or negative.
  const std::vector<std::vector<std::string>> bad = {
      {},
      {"bogus", "Stop"},
      {"set"},
      {"set", "Stop", "Other"},
      {"create", "Stop", "--reset"},
      {"create", ".hidden"},
      {"wait"},
      {"wait", "--timeout", "10"},
      {"wait", "Stop", "--timeout"},
      {"wait", "Stop", "--timeout", "ten"},
      {"wait", "Stop", "--timeout", "-1"},
  };
  for (const auto& args : bad) {
    std::string joined;
    for (const auto& a : args) joined += a + " ";
    EXPECT_EQ(Event(args), 2) << joined;
  }
}

// The test holds both events open in its own process. WaitUntilInPoll makes sure the child is
// already blocked before Shutdown is set, so the test proves the wait wakes up and not merely that
// the event was set before the wait started.
TEST_F(ZelctlEventTest, WaitPrintsTheEventThatAnotherProcessSets) {
  NamedEvent stop, shutdown;
  ASSERT_EQ(NamedEvent::Create("Stop", false, &stop), 0);
  ASSERT_EQ(NamedEvent::Create("Shutdown", false, &shutdown), 0);
  test::Child waiter = test::Child::Spawn(
      {test::ZelctlPath(), "event", "wait", "Stop", "Shutdown", "--timeout", "30000"});
  EXPECT_TRUE(test::WaitUntilInPoll(waiter.pid()));
  EXPECT_EQ(shutdown.Set(), 0);
  std::string out;
  EXPECT_EQ(waiter.Wait(&out), 0);
  EXPECT_EQ(out, "Shutdown\n");
}

TEST_F(ZelctlEventTest, WaitFailsOnTimeOutAndOnAMissingEvent) {
  EXPECT_EQ(Event({"create", "Stop"}), 0);
  // With nothing set, a short timeout exits 1. A wait that names an event which does not exist
  // also exits 1.
  EXPECT_EQ(Event({"wait", "Stop", "--timeout", "50"}), 1);
  EXPECT_EQ(Event({"wait", "Stop", "Missing", "--timeout", "50"}), 1);
}

}  // namespace
}  // namespace zel
