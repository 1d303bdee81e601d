/*
 * Checks the C&C alert export: the header, whose titles follow the low option bits; the fixed
 * table of column identifiers and widths; and the file WriteCCCAExportFile writes from a cache. In
 * that file lines end in CR LF, and values are cut or space-padded to their column. Paths that
 * cannot be created are refused. Titles builds the expected header from resource strings, each
 * followed by a TAB.
 */
#include <gtest/gtest.h>

#include <string>

#include "ccca/ccca_export.h"
#include "ccca/ccca_fixture.h"
#include "common/console.h"

namespace zel::test {
namespace {

using ListCcca = CccaTest;

std::string Titles(std::initializer_list<int> ids) {
  std::string s;
  for (int id : ids) s += std::string(getResourceString(id)) + "\t";
  return s;
}

// Each set bit adds one title in a fixed order; the 0xFFFFFF00 case shows that only the low eight
// bits count.
TEST_F(ListCcca, HeaderTitlesFollowTheOptionBits) {
  struct Case {
    uint32_t option;
    std::string want;
  } cases[] = {
      {0x00, ""},
      {0x05, Titles({11977, 11979})},
      {0x08, Titles({11975})},
      {0xFF, Titles({11975, 11977, 11978, 11979, 11980, 11981, 11982, 11985})},
      {0x60, Titles({11981, 11982})},
      {0xFFFFFF00, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.option);
    EXPECT_EQ(ccca::CCCAExportHeader(c.option), c.want);
  }
}

TEST_F(ListCcca, ColumnsAreFixed) {
  std::vector<std::pair<int32_t, size_t>> want = {{1, 19}, {3, 26},  {4, 32}, {5, 32},
                                                  {6, 512}, {7, 32}, {8, 32}, {11, 32}};
  // The widths sum to 717 (19 + 26 + 32 + 32 + 512 + 32 + 32 + 32), the length of every full line
  // written below.
  EXPECT_EQ(GetCCCAExportColumns(), want);
}

TEST_F(ListCcca, FileHoldsHeaderAndFixedWidthLines) {
  CCCAOutAlertLogCache cache;
  int32_t count = 0;
  std::string answer = FullRecord(1700000000) + "\n" +
                       Record({"", "1", "", std::string(30, 'k'), "", "", "", "0", "0", "", "",
                               "0", "3", "0"}) +
                       "\n";
  // Two records come from one answer. The third item is built by hand with only columns 1 and 11,
  // to show how missing keys are written.
  ParseAndWriteCCCALogResult(cache, answer.c_str(), &count, 0);
  ASSERT_EQ(cache.size(), 2u);
  CCCAOutAlertLogItem partial = {{1, "2024-01-01 00:00:00"}, {11, "tail"}};
  cache.push_back(partial);

  const std::string file = install_.home() + "listing.txt";
  ASSERT_TRUE(WriteCCCAExportFile(cache, file.c_str(), 0x05));
  std::string text = ReadWholeFile(file);

  std::vector<std::string> lines;
  for (size_t pos = 0; pos < text.size();) {
    size_t end = text.find("\r\n", pos);
    ASSERT_NE(end, std::string::npos) << "every line ends in CR LF";
    lines.push_back(text.substr(pos, end - pos));
    pos = end + 2;
  }
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0], Titles({11977, 11979}));
  EXPECT_EQ(lines[1].size(), 717u);
  EXPECT_EQ(lines[2].size(), 717u);
  // The second column starts at offset 19, after the 19-character time; the first record's "x4" is
  // padded with spaces to 26 bytes.
  EXPECT_EQ(lines[1].substr(19, 26), "x4" + std::string(24, ' '));
  EXPECT_EQ(lines[2].substr(19, 26), std::string(26, 'k')) << "cut to the column";
  // Offset 621 is the column with identifier 8; its label comes out empty and still takes 32
  // spaces.
  EXPECT_EQ(lines[2].substr(19 + 26 + 32 + 32 + 512, 32), std::string(32, ' '))
      << "an empty type label still fills its column";
  // The 19 characters of time plus "tail" padded to 32 make a 51-character line.
  EXPECT_EQ(lines[3], "2024-01-01 00:00:00tail" + std::string(28, ' '))
      << "missing keys leave their columns out";
}

TEST_F(ListCcca, EmptyCacheIsTheHeaderAlone) {
  const std::string file = install_.home() + "empty.txt";
  ASSERT_TRUE(WriteCCCAExportFile({}, file.c_str(), 0x08));
  // An empty cache still writes the header line and its CR LF.
  EXPECT_EQ(ReadWholeFile(file), Titles({11975}) + "\r\n");
  // The same file is first written with 5000 bytes through the root's path, so the check proves
  // truncation; option 0 gives an empty header, leaving only CR LF.
  root_.WriteFile("/opt/zel/old.txt", std::string(5000, 'z'));
  ASSERT_TRUE(WriteCCCAExportFile({}, (install_.home() + "old.txt").c_str(), 0));
  EXPECT_EQ(ReadWholeFile(install_.home() + "old.txt"), "\r\n") << "an old file is truncated";
}

TEST_F(ListCcca, UncreatableFileIsRefused) {
  // A path under a missing directory, an empty path and a null pointer are each refused.
  for (const std::string& name : {install_.home() + "missing/dir/file.txt", std::string()}) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(WriteCCCAExportFile({}, name.c_str(), 0x01));
  }
  EXPECT_FALSE(WriteCCCAExportFile({}, nullptr, 0x01));
}

}  // namespace
}  // namespace zel::test
