/*
 * Feeds ParseAndWriteCCCALogResult answers built with the fixture's Record and FullRecord, then
 * checks the items and count it leaves. A zero trigger turns each line into an item keyed 1 to 11
 * and adds the number of items to the caller's count. A nonzero trigger only compares the first
 * line's time with it and sets the count. Expected texts come from DateTime, which formats with
 * the date-text library, and from Label, which reads resource strings. The cases cover line ends,
 * empty lines, labels chosen from numeric fields, cutting of long texts, and the ASCII and UTF-16
 * paths.
 */
#include <gtest/gtest.h>

#include <string>

#include "ccca/ccca_fixture.h"
#include "ccca/ccca_log_cache.h"
#include "common/console.h"
#include "datetext/datetext.h"

namespace zel::test {
namespace {

using namespace zel::ccca;

// Formats a time as key 1 is expected to hold it, year-month-day and hours-minutes-seconds, into a
// zeroed 64-byte buffer that always keeps a terminator.
std::string DateTime(long long t) {
  char buf[64] = {};
  _qxGetDateTimeStringA(t, buf, 63, kDateTextDateYmd, kDateTextTimeHms);
  return buf;
}

// Id 0 stands for an empty label, so table rows can expect no text.
std::string Label(int id) { return id == 0 ? "" : getResourceString(id); }

using ParseCcca = CccaTest;

TEST_F(ParseCcca, LinesItemsAndCount) {
  std::string thousand500;
  // 1500 records with times 1700000000 to 1700001499, all expected as items.
  for (int i = 0; i < 1500; ++i) thousand500 += FullRecord(1700000000 + i) + "\n";
  struct Case {
    const char* name;
    std::string answer;
    int32_t countBefore;
    size_t wantItems;
    int32_t wantCount;
  } cases[] = {
      {"empty answer", "", 5, 0, 5},
      {"first line empty", "\n" + FullRecord(1) + "\n", 5, 0, 5},
      {"three, a blank line, two more",
       FullRecord(1) + "\n" + FullRecord(2) + "\n" + FullRecord(3) + "\n\n" + FullRecord(4) +
           "\n" + FullRecord(5) + "\n",
       0, 3, 3},
      {"last line without LF", FullRecord(1) + "\n" + FullRecord(2), 0, 2, 2},
      {"CR LF line ends", FullRecord(1) + "\r\n" + FullRecord(2) + "\r\n", 0, 2, 2},
      {"1500 lines, beyond the detections limit", thousand500, 0, 1500, 1500},
      {"count adds to the caller's", FullRecord(1) + "\n", 4, 1, 5},
  };
  // An empty line ends the answer: a leading one gives no items, and a blank line after three
  // records drops the two after it. count only grows by the items kept, so 4 before one record
  // gives 5.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CCCAOutAlertLogCache cache;
    int32_t count = c.countBefore;
    ParseAndWriteCCCALogResult(cache, c.answer.c_str(), &count, 0);
    EXPECT_EQ(cache.size(), c.wantItems);
    EXPECT_EQ(count, c.wantCount);
    // Every item holds exactly eleven keys, whatever the record.
    for (const auto& item : cache) EXPECT_EQ(item.size(), 11u);
  }
}

TEST_F(ParseCcca, NullAnswerLeavesEverythingAlone) {
  // Starts with two items to show that a null answer adds and removes none, both with trigger 0
  // and with trigger 12.
  CCCAOutAlertLogCache cache(2);
  int32_t count = 9;
  ParseAndWriteCCCALogResult(cache, nullptr, &count, 0);
  ParseAndWriteCCCALogResult(cache, nullptr, &count, 12);
  EXPECT_EQ(cache.size(), 2u);
  EXPECT_EQ(count, 9);
}

TEST_F(ParseCcca, FieldsGoToTheirKeys) {
  CCCAOutAlertLogCache cache;
  int32_t count = 0;
  // Field 1 is dropped, field 2 becomes the date text under key 1, and fields 3 to 7 move to keys
  // 2 to 6. Fields 8, 9 and 12 pick labels for keys 7, 8 and 11, field 11 goes to key 10, and key
  // 9 comes out empty here.
  std::string answer = Record({"first", "1700000000", "three", "four", "five", "six", "seven", "1",
                               "3", "10", "eleven", "2", "1", "9"}) +
                       "\n";
  ParseAndWriteCCCALogResult(cache, answer.c_str(), &count, 0);
  ASSERT_EQ(cache.size(), 1u);
  CCCAOutAlertLogItem want = {
      {1, DateTime(1700000000)}, {2, "three"},  {3, "four"},         {4, "five"},
      {5, "six"},                {6, "seven"},  {7, Label(7104)},    {8, Label(11989)},
      {9, ""},                   {10, "eleven"}, {11, Label(11993)},
  };
  EXPECT_EQ(cache[0], want);
}

TEST_F(ParseCcca, OnlyALogTime) {
  CCCAOutAlertLogCache cache;
  int32_t count = 0;
  // A record holding only a time still yields all eleven keys: the texts are empty and the label
  // keys take the labels of absent fields, which read as 0.
  ParseAndWriteCCCALogResult(cache, "\t1700000000\n", &count, 0);
  ASSERT_EQ(cache.size(), 1u);
  const auto& item = cache[0];
  EXPECT_EQ(item.at(1), DateTime(1700000000));
  for (int key : {2, 3, 4, 5, 6, 7, 9, 10}) EXPECT_EQ(item.at(key), "") << key;
  EXPECT_EQ(item.at(8), Label(11991));
  EXPECT_EQ(item.at(11), Label(11995));
}

TEST_F(ParseCcca, Labels) {
  struct Case {
    std::string f8, f9, f12, f13, f14;
    int want7, want8, want11;
  } cases[] = {
      {"0", "2", "1", "2", "4", 0, 11990, 11992},
      {"3", "3", "2", "1", "0", 7105, 11989, 11993},
      {"2", "1", "3", "1", "0", 7105, 11991, 11994},
      {"1", "0", "4", "1", "0", 7104, 11991, 11995},
      {"4", "0", "0", "1", "0", 0, 11991, 11995},
      {"0", "0", "0", "2", "0", 7103, 11991, 11995},
      {"0", "0", "0", "2", "1", 7102, 11991, 11995},
      {"0", "0", "0", "2", "2", 7101, 11991, 11995},
      {"0", "0", "0", "2", "3", 7107, 11991, 11995},
      {"0", "0", "0", "2", "5", 7106, 11991, 11995},
      {"0", "0", "0", "2", "6", 7108, 11991, 11995},
      {"1", "0", "0", "3", "0", 0, 11991, 11995},
      // Leading blanks read as the number; a CR left before the LF does
      // not change field 14; words read as 0.
      {"  1", " 3", "  2", "  2", "6\r", 7108, 11989, 11993},
      {"one", "two", "x", "2", "abc", 7103, 11991, 11995},
      {"99999999999999999999999", "-3", "+1", "2", "-2", 0, 11991, 11992},
  };
  // Key 7 follows field 8 when field 13 is 1, follows field 14 when field 13 is 2, and is empty
  // when field 13 is 3. Key 8 follows field 9 and key 11 follows field 12. For example, fields 8,
  // 9, 12, 13 and 14 of 3, 3, 2, 1, 0 give 7105, 11989 and 11993. Values such as 4 in field 8 or 4
  // in field 14 leave key 7 empty.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.f8 + "/" + c.f9 + "/" + c.f12 + "/" + c.f13 + "/" + c.f14);
    CCCAOutAlertLogCache cache;
    int32_t count = 0;
    std::string answer =
        Record({"", "5", "", "", "", "", "", c.f8, c.f9, "", "", c.f12, c.f13, c.f14}) + "\n";
    ParseAndWriteCCCALogResult(cache, answer.c_str(), &count, 0);
    ASSERT_EQ(cache.size(), 1u);
    EXPECT_EQ(cache[0].at(7), Label(c.want7));
    EXPECT_EQ(cache[0].at(8), Label(c.want8));
    EXPECT_EQ(cache[0].at(11), Label(c.want11));
  }
}

TEST_F(ParseCcca, TextsAreCutToTheirFields) {
  const std::string e(300, 'e');
  const std::string accents = [] {
    std::string s;
    for (int i = 0; i < 200; ++i) s += "\xC3\xA9";  // é
    return s;
  }();
  struct Case {
    int field;  // 1-based record field
    std::string text;
    int key;
    std::string want;
  } cases[] = {
      {3, std::string(40, 'a'), 2, std::string(34, 'a')},
      {4, std::string(500, 'b'), 3, std::string(119, 'b')},
      {5, std::string(65, 'c'), 4, std::string(64, 'c')},
      {6, std::string(5000, 'd'), 5, std::string(511, 'd')},
      {7, std::string(513, 'f'), 6, std::string(512, 'f')},
      {11, std::string(100000, 'g'), 10, std::string(775, 'g')},
      // 119 characters of two bytes each do not fit the 120-byte buffer:
      // cut at a character boundary.
      {4, accents, 3, accents.substr(0, 118)},
      {3, accents, 2, accents.substr(0, 34)},
  };
  // Each key has its own byte limit: 34 for key 2, 119 for key 3, 64 for key 4, 511 for key 5, 512
  // for key 6 and 775 for key 10. Two-byte characters are cut only between characters: field 4
  // keeps 59 of them (118 bytes) and field 3 keeps 17 (exactly 34).
  for (const auto& c : cases) {
    SCOPED_TRACE(c.field);
    std::vector<std::string> fields(14);
    // Field 2 holds a time, so the record is kept.
    fields[1] = "7";
    fields[static_cast<size_t>(c.field - 1)] = c.text;
    std::string answer = Record(fields) + "\n";
    CCCAOutAlertLogCache cache;
    int32_t count = 0;
    ParseAndWriteCCCALogResult(cache, answer.c_str(), &count, 0);
    ASSERT_EQ(cache.size(), 1u);
    EXPECT_EQ(cache[0].at(c.key), c.want);
  }
}

TEST_F(ParseCcca, CheckModeLooksAtTheFirstLineOnly) {
  std::string answer = FullRecord(100) + "\n" + FullRecord(200) + "\n";
  struct Case {
    const char* name;
    std::string answer;
    int64_t trigger;
    int32_t before, want;
  } cases[] = {
      {"first line matches", answer, 100, 0, 1},
      {"second line matches", answer, 200, 0, 0},
      {"a miss resets the count", answer, 300, 7, 0},
      {"empty answer: count untouched", "", 100, 7, 7},
      {"first line empty: count untouched", "\n" + FullRecord(100), 100, 7, 7},
      {"time with blanks and CR", "x\t 100\r\n", 100, 0, 1},
  };
  // A match on the first line sets count to 1, and a miss sets it to 0 even from 7. An empty
  // answer or an empty first line leaves count alone, and no items are ever written. Blanks before
  // the time and a CR after it still match 100.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CCCAOutAlertLogCache cache;
    int32_t count = c.before;
    ParseAndWriteCCCALogResult(cache, c.answer.c_str(), &count, c.trigger);
    EXPECT_EQ(count, c.want);
    EXPECT_TRUE(cache.empty());
  }
}

// An answer that is all ASCII is read without the UTF-16 round trip; one
// non-ASCII character anywhere (here in field 1, which is not kept) makes
// the whole answer go the UTF-16 way. Both readings give the same items.
TEST_F(ParseCcca, AsciiAndUtf16ReadingsAgree) {
  std::string lines;
  // 50 records 3599 s apart, each with different values in its label fields.
  for (int i = 0; i < 50; ++i)
    lines += FullRecord(1700000000 + 3599 * i, std::to_string(i), i % 4, i % 5, i % 6, 1 + i % 3,
                        i % 8) +
             "\n";
  lines += Record({"", " 1700000001\r", std::string(40, 'a'), std::string(500, 'b'),
                   std::string(65, 'c'), std::string(5000, 'd'), std::string(513, 'f'), "  1",
                   "-3", "x", std::string(900, 'g'), "+2", " 2", "6\r"}) +
           "\n";
  // A record holding only the time -5 and a three-field record are both kept. The blank line after
  // them ends the answer, so "ignored" never becomes an item and count is 53.
  lines += "\t-5\n\t1700000000\tonly three\n";
  lines += "\nignored\t1\n";
  auto parse = [](const std::string& answer, CCCAOutAlertLogCache* cache) {
    int32_t count = 0;
    ParseAndWriteCCCALogResult(*cache, answer.c_str(), &count, 0);
    return count;
  };
  CCCAOutAlertLogCache ascii, wide;
  // The "id" prefix joins field 1 of the first line, which is dropped, so it changes no item.
  EXPECT_EQ(parse("id" + lines, &ascii), 53);
  EXPECT_EQ(parse("id\xC3\xA9" + lines, &wide), 53);
  ASSERT_EQ(ascii.size(), wide.size());
  for (size_t i = 0; i < ascii.size(); ++i) EXPECT_EQ(ascii[i], wide[i]) << "line " << i;
  EXPECT_EQ(ascii[50].at(2), std::string(34, 'a'));
  // Item 51 is the record holding only a time, showing that a negative time still reaches the date
  // text.
  EXPECT_EQ(ascii[51].at(1), DateTime(-5));
}

}  // namespace
}  // namespace zel::test
