// MasterLoop with fake exports: what it passes to the library and when it
// writes the state file.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "master_loop.h"
#include "support/test_root.h"

namespace zel::masterd {
namespace {

// What the fake exports saw; one test at a time uses them.
struct Calls {
  // Each entry holds channels, virus window hours, virus limit, spyware window minutes, spyware
  // limit, then the last virus and last spyware alert times as they were passed in.
  std::vector<std::vector<int64_t>> checks;  // arguments and the times passed in
  // Each entry holds channels, window end, period and trigger log time.
  std::vector<std::vector<int64_t>> cccas;
  std::string stateDuringCheck;  // the state file while the check ran
  // A value of −1 leaves that time as passed; any other value is written back through the pointer,
  // the way the library reports a new alert.
  int64_t setVirus = -1, setSpyware = -1;
  std::string statePath;
} g;

// Snapshots the state file during the call so a test can prove the loop writes nothing until the
// call returns.
int FakeCheck(int channels, int vh, int vl, int sm, int sl, int64_t* lastVirus,
              int64_t* lastSpyware, int) {
  g.checks.push_back({channels, vh, vl, sm, sl, *lastVirus, *lastSpyware});
  g.stateDuringCheck = test::ReadWholeFile(g.statePath);
  if (g.setVirus >= 0) *lastVirus = g.setVirus;
  if (g.setSpyware >= 0) *lastSpyware = g.setSpyware;
  return 1;
}

void FakeCcca(uint32_t channels, int64_t end, uint32_t period, int64_t trigger) {
  g.cccas.push_back({channels, end, period, trigger});
}

// Returns every log whatever window is asked for, so the threshold alone decides.
class FixedSource : public CccaLogSource {
 public:
  bool LogTimes(int64_t, int64_t, std::vector<int64_t>* times) override {
    *times = logs;
    return true;
  }
  std::vector<int64_t> logs;
};

class MasterLoopTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // g is global, so each test starts from a fresh Calls; the distinct setting values make any
    // swapped argument visible.
    g = Calls();
    g.statePath = StatePath();
    exports_.doProcess = FakeCheck;
    exports_.sendOutbreakAlertForCcca = FakeCcca;
    settings_.virusWindowHours = 2;
    settings_.virusLimit = 5;
    settings_.spywareWindowMinutes = 30;
    settings_.spywareLimit = 6;
    settings_.channels = 9;
    settings_.cccaThreshold = 2;
    settings_.cccaPeriodSeconds = 600;
    settings_.cccaChannels = 5;
  }
  AlertTimes Saved() {
    AlertTimes t;
    std::string error;
    EXPECT_TRUE(LoadAlertTimes(StatePath(), &t, &error)) << error;
    return t;
  }

  test::TestRoot root_;
  Settings settings_;
  host::NotifyExports exports_;
  FixedSource source_;
  int64_t now_ = 1'700'000'000;
};

TEST_F(MasterLoopTest, PassesTheSettingsAndWritesTimesOnlyAfterTheCall) {
  std::string error;
  ASSERT_TRUE(SaveAlertTimes(StatePath(), AlertTimes{100, 200, 0}, &error));
  std::string before = test::ReadWholeFile(StatePath());
  // The clock reads now_, so a test moves time by changing now_.
  MasterLoop loop(settings_, exports_, source_, StatePath(), [this] { return now_; });
  ASSERT_TRUE(loop.LoadState(&error)) << error;
  g.setVirus = 300;
  ASSERT_TRUE(loop.RunRound());
  ASSERT_EQ(g.checks.size(), 1u);
  // 9, 2, 5, 30 and 6 come from the settings in SetUp, and 100 and 200 come from the loaded state.
  EXPECT_EQ(g.checks[0], (std::vector<int64_t>{9, 2, 5, 30, 6, 100, 200}));
  EXPECT_EQ(g.stateDuringCheck, before) << "nothing is written while the call runs";
  // Only the virus time moved, so the saved file shows 300 with the spyware and C&C times kept.
  EXPECT_EQ(Saved(), (AlertTimes{300, 200, 0}));

  // The next round passes the moved time.
  g.setVirus = -1;
  ASSERT_TRUE(loop.RunRound());
  // Index 5 is the last virus alert time passed in.
  EXPECT_EQ(g.checks[1][5], 300);
}

TEST_F(MasterLoopTest, UnchangedTimesAreNotRewritten) {
  MasterLoop loop(settings_, exports_, source_, StatePath(), [this] { return now_; });
  std::string error;
  ASSERT_TRUE(loop.LoadState(&error));
  ASSERT_TRUE(loop.RunRound());
  // Without any alert no state file is written at all.
  EXPECT_EQ(test::ReadWholeFile(StatePath()), "") << "no alert, no state file";
}

TEST_F(MasterLoopTest, RaisesTheCccaAlertOncePerPeriodAndRecordsIt) {
  // Two logs meet the threshold of 2, and now − 20 is the newer one.
  source_.logs = {now_ - 50, now_ - 20};
  MasterLoop loop(settings_, exports_, source_, StatePath(), [this] { return now_; });
  std::string error;
  ASSERT_TRUE(loop.LoadState(&error));
  ASSERT_TRUE(loop.RunRound());
  ASSERT_EQ(g.cccas.size(), 1u);
  // 5 is cccaChannels, the window ends at now_, and 600 is the period.
  EXPECT_EQ(g.cccas[0], (std::vector<int64_t>{5, now_, 600, now_ - 20}));
  EXPECT_EQ(Saved().lastCccaAlert, now_);

  // 599 seconds is one short of the 600-second period.
  now_ += 599;
  ASSERT_TRUE(loop.RunRound());
  EXPECT_EQ(g.cccas.size(), 1u) << "within the period";

  // A restarted service remembers the C&C alert too.
  MasterLoop restarted(settings_, exports_, source_, StatePath(), [this] { return now_; });
  // The new loop loads lastCccaAlert from the file, so it is still blocked at now + 599 and raises
  // again only at now + 600.
  ASSERT_TRUE(restarted.LoadState(&error));
  ASSERT_TRUE(restarted.RunRound());
  EXPECT_EQ(g.cccas.size(), 1u);
  now_ += 1;
  ASSERT_TRUE(restarted.RunRound());
  EXPECT_EQ(g.cccas.size(), 2u);
}

TEST_F(MasterLoopTest, BrokenStateFileStopsTheStart) {
  // The loop refuses to start on this file, and its error names the file.
  root_.WriteFile("/var/lib/zel/masterd.state", "last_virus_alert = ???\n");
  MasterLoop loop(settings_, exports_, source_, StatePath(), [this] { return now_; });
  std::string error;
  EXPECT_FALSE(loop.LoadState(&error));
  EXPECT_NE(error.find("masterd.state"), std::string::npos) << error;
}

TEST_F(MasterLoopTest, RunEndsAfterRequestStop) {
  // A one-hour interval means Run would wait a long time, so its end proves RequestStop cuts the
  // wait short; timing decides whether a round ran first.
  settings_.checkIntervalSeconds = 3600;
  MasterLoop loop(settings_, exports_, source_, StatePath(), [this] { return now_; });
  std::string error;
  ASSERT_TRUE(loop.LoadState(&error));
  g.setVirus = 77;
  std::thread runner([&] { EXPECT_TRUE(loop.Run()); });
  loop.RequestStop();
  runner.join();
  EXPECT_LE(g.checks.size(), 1u);
}

}  // namespace
}  // namespace zel::masterd
