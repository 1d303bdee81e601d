/*
 * Tests the shared log-level map, a four-byte little-endian file under the test machine root that
 * writers store and readers map, holding a filter value that packs an on bit above a signed 16-bit
 * rank. The fixture resets the reader state before and after each test, so a value or mapping from
 * one root is not carried into the next. The tests cover a missing map, the file's bytes and mode,
 * values written by forked processes, a map that appears after the first read, files readers must
 * ignore, repair of a short file, and torn reads during constant writes.
 */
#include "platform/level_map.h"

#include <errno.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "support/sysfac_process.h"
#include "support/test_root.h"

namespace zel::platform {
namespace {

constexpr char kMapFile[] = "/run/zel/shm/log_level_map_file";

// Each test reads the map of its own machine root.
class LevelMapTest : public ::testing::Test {
 protected:
  // Reset on both construction and destruction, because reader state outlives a test unless it is
  // cleared.
  LevelMapTest() { ResetLevelMapForTesting(); }
  ~LevelMapTest() override { ResetLevelMapForTesting(); }

  test::TestRoot root_;
};

// 65540 is 0x10004: bit 16 marks the filter as on and the low 16 bits hold the rank, so -1 becomes
// 0xFFFF under the on bit, 0x1FFFF, and reads back as -1; 9 lacks bit 16, so it is off.
TEST(LevelMapLayout, FilterBitAndSignedRank) {
  EXPECT_EQ(LevelFilterValue(4), 65540u);
  EXPECT_TRUE(LevelFilterIsOn(65540));
  EXPECT_EQ(LevelFilterRank(65540), 4);
  EXPECT_EQ(LevelFilterValue(-1), 0x1FFFFu);
  EXPECT_EQ(LevelFilterRank(0x1FFFF), -1);
  EXPECT_FALSE(LevelFilterIsOn(9));
}

TEST_F(LevelMapTest, MissingMapLetsEverythingPass) {
  EXPECT_EQ(LevelMapValue(), 0u);
  uint32_t value = 7;
  // A missing file reports ENOENT and leaves the out-parameter as it was, while LevelMapValue
  // falls back to 0.
  EXPECT_EQ(ReadLevelMapFile(&value), ENOENT);
  EXPECT_EQ(value, 7u);
}

TEST_F(LevelMapTest, WriterCreatesAFourByteLittleEndianFileForItsOwnerOnly) {
  ASSERT_EQ(WriteLevelMap(LevelFilterValue(4)), 0);
  // Rank first, then the on bit in the third byte: 65540 in little-endian order is 04 00 01 00.
  EXPECT_EQ(root_.ReadFile(kMapFile), std::string("\x04\x00\x01\x00", 4));
  struct stat st;
  ASSERT_EQ(stat(root_.Path(kMapFile).c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0644u);
  EXPECT_EQ(st.st_uid, geteuid());
  EXPECT_EQ(LevelMapValue(), 65540u);
  uint32_t value = 0;
  EXPECT_EQ(ReadLevelMapFile(&value), 0);
  EXPECT_EQ(value, 65540u);
}

TEST_F(LevelMapTest, ReaderSeesWhatAnotherProcessWrites) {
  ASSERT_EQ(WriteLevelMap(0), 0);
  // After this first read the file is mapped, so the later values must reach this process through
  // that mapping, written by children that share nothing else with it.
  EXPECT_EQ(LevelMapValue(), 0u);  // mapped from here on
  test::Child writer = test::Child::Fork([] { return WriteLevelMap(LevelFilterValue(5)); });
  ASSERT_EQ(writer.Wait(), 0);
  EXPECT_EQ(LevelMapValue(), LevelFilterValue(5));
  test::Child resetter = test::Child::Fork([] { return WriteLevelMap(0); });
  ASSERT_EQ(resetter.Wait(), 0);
  EXPECT_EQ(LevelMapValue(), 0u);
}

TEST_F(LevelMapTest, MapThatAppearsLaterIsPickedUp) {
  EXPECT_EQ(LevelMapValue(), 0u);
  ASSERT_EQ(WriteLevelMap(LevelFilterValue(2)), 0);
  // Readers look again at most once a second; allow them plenty.
  auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  // Polls until a reader's periodic look finds the file; the 30-second limit only bounds a failing
  // run.
  while (LevelMapValue() == 0 && std::chrono::steady_clock::now() < end)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(LevelMapValue(), LevelFilterValue(2));
}

TEST_F(LevelMapTest, FilesThatAreNotAMapAreIgnoredByReaders) {
  struct Case {
    const char* what;
    void (*make)(const test::TestRoot& root);
  };
  const Case cases[] = {
      {"a file cut short", [](const test::TestRoot& r) { r.WriteFile(kMapFile, "\x05\x00"); }},
      {"a directory",
       [](const test::TestRoot& r) {
         r.WriteFile("/run/zel/shm/x", "");
         EXPECT_EQ(mkdir(r.Path(kMapFile).c_str(), 0755), 0);
       }},
      {"a symbolic link to a map",
       [](const test::TestRoot& r) {
         r.WriteFile("/elsewhere", std::string("\x05\x00\x01\x00", 4));
         r.WriteFile("/run/zel/shm/x", "");
         // The link's target is a well-formed map, so only the link itself is what readers must
         // refuse.
         EXPECT_EQ(symlink(r.Path("/elsewhere").c_str(), r.Path(kMapFile).c_str()), 0);
       }},
  };
  for (const Case& c : cases) {
    test::TestRoot root;
    // Each case gets its own root and a reset reader, so a file seen in an earlier case is not
    // kept.
    ResetLevelMapForTesting();
    c.make(root);
    EXPECT_EQ(LevelMapValue(), 0u) << c.what;
    uint32_t value = 0;
    EXPECT_NE(ReadLevelMapFile(&value), 0) << c.what;
  }
}

TEST_F(LevelMapTest, WriterRestoresAFileCutShort) {
  root_.WriteFile(kMapFile, "\x05");
  ASSERT_EQ(WriteLevelMap(LevelFilterValue(7)), 0);
  EXPECT_EQ(root_.ReadFile(kMapFile), std::string("\x07\x00\x01\x00", 4));
  EXPECT_EQ(LevelMapValue(), LevelFilterValue(7));
}

TEST_F(LevelMapTest, ReadersNeverSeeAHalfWrittenValue) {
  const uint32_t a = LevelFilterValue(2);
  // Since every byte differs, a read that mixes bytes of both values equals neither, so any value
  // other than a or b counts as torn.
  const uint32_t b = 0xFFFE0009;  // every byte differs from a's
  ASSERT_EQ(WriteLevelMap(a), 0);
  ASSERT_EQ(LevelMapValue(), a);
  std::atomic<bool> done{false};
  std::thread writer([&] {
    for (int i = 0; i < 2000; ++i) WriteLevelMap(i % 2 != 0 ? a : b);
    done = true;
  });
  uint32_t torn = 0;
  // Reads spin for as long as the writer runs, to overlap as many writes as possible.
  while (!done.load()) {
    uint32_t v = LevelMapValue();
    if (v != a && v != b) torn = v;
  }
  writer.join();
  EXPECT_EQ(torn, 0u);
}

}  // namespace
}  // namespace zel::platform
