// zelctl log-level, run as a child process against this test's machine root.
#include <errno.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "platform/level_map.h"
#include "support/sysfac_process.h"
#include "support/test_root.h"

namespace zel {
namespace {

// Each test gets its own root, so a level map written by one test is never read by another.
class ZelctlLogLevelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(access(test::ZelctlPath().c_str(), X_OK), 0) << "build the zelctl target first";
  }
  static int LogLevel(std::vector<std::string> args, std::string* out = nullptr) {
    args.insert(args.begin(), {test::ZelctlPath(), "log-level"});
    return test::RunProgram(args, out);
  }

  test::TestRoot root_;
};

TEST_F(ZelctlLogLevelTest, WritesTheFilterBitAndTheHighestPassingRank) {
  struct Case {
    const char* level;
    uint32_t value;
    const char* shown;
  };
  // Each letter is stored as 0x10000 plus a rank: F 2, E 4, W 5, I 7, D 9. A lowercase letter is
  // stored the same way and shown in uppercase, so "w" gives 0x10005 and reads back as "W". "all"
  // stores 0.
  const Case cases[] = {
      {"F", 0x10002, "F (0x00010002)\n"}, {"E", 0x10004, "E (0x00010004)\n"},
      {"W", 0x10005, "W (0x00010005)\n"}, {"I", 0x10007, "I (0x00010007)\n"},
      {"D", 0x10009, "D (0x00010009)\n"}, {"w", 0x10005, "W (0x00010005)\n"},
      {"all", 0, "all (0x00000000)\n"},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(LogLevel({c.level}), 0) << c.level;
    // The 0xDEAD sentinel shows that the read really overwrote the value.
    uint32_t value = 0xDEAD;
    EXPECT_EQ(platform::ReadLevelMapFile(&value), 0) << c.level;
    EXPECT_EQ(value, c.value) << c.level;
    std::string out;
    // With no argument, the command reads the map back and prints the stored level.
    EXPECT_EQ(LogLevel({}, &out), 0);
    EXPECT_EQ(out, c.shown);
  }
}

TEST_F(ZelctlLogLevelTest, ShowsAllWhenThereIsNoMap) {
  std::string out;
  EXPECT_EQ(LogLevel({}, &out), 0);
  EXPECT_EQ(out, "all (no level map)\n");
}

TEST_F(ZelctlLogLevelTest, RefusesUnknownLevelsAndWritesNothing) {
  for (const auto& args : std::vector<std::vector<std::string>>{
           {"X"}, {"N"}, {""}, {"WE"}, {"allx"}, {"W", "E"}}) {
    EXPECT_EQ(LogLevel(args), 2) << args[0];
  }
  uint32_t value = 0;
  // ENOENT proves that none of the refused runs created the map file.
  EXPECT_EQ(platform::ReadLevelMapFile(&value), ENOENT);
  std::string out;
  EXPECT_EQ(LogLevel({"--help"}, &out), 0);
  EXPECT_NE(out.find("usage: zelctl log-level"), std::string::npos);
}

}  // namespace
}  // namespace zel
