// The C&C watch: parsing the database answer and deciding when to alert.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ccca_watch.h"

namespace zel::masterd {
namespace {

// Writes each UTF-16 unit low byte first, so u'A' (0x41) becomes "\x41\x00".
std::string Utf16le(std::u16string_view text) {
  std::string out;
  for (char16_t c : text) {
    out.push_back(static_cast<char>(c & 0xFF));
    out.push_back(static_cast<char>(c >> 8));
  }
  return out;
}

// A record with the log time in field 2 and 12 more fields.
std::u16string Record(std::u16string_view time) {
  // The time is the second tab-separated field of fourteen.
  return u"id\t" + std::u16string(time) + u"\tc\td\te\tf\tg\t1\t2\t3\tk\t4\t5\t6";
}

// Both "\n" and "\r\n" end a line, times keep file order rather than being sorted, and the "99"
// after the empty line is never read.
TEST(CccaLogTimes, ReadsFieldTwoOfEachLineUntilTheFirstEmptyLine) {
  std::u16string text = Record(u"1700000001") + u"\n" + Record(u"1700000003") + u"\r\n" +
                        Record(u"1700000002") + u"\n\n" + Record(u"99") + u"\n";
  int skipped = -1;
  // skipped receives the number of malformed lines passed over.
  EXPECT_EQ(ParseCccaLogTimes(Utf16le(text), &skipped),
            (std::vector<int64_t>{1700000001, 1700000003, 1700000002}));
  EXPECT_EQ(skipped, 0);
}

// The cases show that a line with no tab, an empty time, a time with trailing junk and a negative
// time are each skipped and counted, while a NUL ends the text so the record after it is neither
// read nor counted.
TEST(CccaLogTimes, SkipsMalformedLinesAndStopsAtNul) {
  struct Case {
    std::u16string text;
    std::vector<int64_t> times;
    int skipped;
  } cases[] = {
      {u"", {}, 0},
      {u"no tabs at all\n" + Record(u"5"), {5}, 1},
      {Record(u"") + u"\n" + Record(u"12x") + u"\n" + Record(u"-3"), {}, 3},
      {Record(u"7") + std::u16string(1, u'\0') + u"\n" + Record(u"8"), {7}, 0},
      {u"a\t42", {42}, 0},  // the last line needs no line end
  };
  for (const Case& c : cases) {
    int skipped = -1;
    EXPECT_EQ(ParseCccaLogTimes(Utf16le(c.text), &skipped), c.times);
    EXPECT_EQ(skipped, c.skipped);
  }
  // An odd trailing byte is ignored.
  EXPECT_EQ(ParseCccaLogTimes(Utf16le(u"a\t9") + "x"), std::vector<int64_t>{9});
}

// Records each queried window and returns only the logs inside the inclusive range [start, end];
// with fail set it returns false and leaves times alone.
class FakeSource : public CccaLogSource {
 public:
  bool LogTimes(int64_t start, int64_t end, std::vector<int64_t>* times) override {
    queries.push_back({start, end});
    if (fail) return false;
    times->clear();
    for (int64_t t : logs)
      if (t >= start && t <= end) times->push_back(t);
    return true;
  }
  std::vector<int64_t> logs;
  bool fail = false;
  std::vector<std::pair<int64_t, int64_t>> queries;
};

TEST(CccaDecision, ThresholdWindowAndNewestTrigger) {
  const int64_t now = 1'700'000'000;
  FakeSource source;
  source.logs = {now - 4000, now - 3000, now - 10, now - 500};  // three in the last hour

  // The arguments are the source, the current time, the last alert (0 here), the threshold of 3
  // and a period of 3600 s. The window [now − 3600, now] holds now − 3000, now − 500 and now − 10,
  // so 3 logs reach the threshold while now − 4000 falls outside.
  CccaDecision d = DecideCccaAlert(source, now, 0, 3, 3600);
  EXPECT_TRUE(d.raise);
  EXPECT_EQ(d.count, 3u);
  EXPECT_EQ(d.endTime, now);
  EXPECT_EQ(d.period, 3600u);
  // now − 500 comes last in the list, but the trigger is the largest time, now − 10.
  EXPECT_EQ(d.triggerLogTime, now - 10) << "the newest log, not the last line";
  ASSERT_EQ(source.queries.size(), 1u);
  EXPECT_EQ(source.queries[0], (std::pair<int64_t, int64_t>{now - 3600, now}));

  EXPECT_FALSE(DecideCccaAlert(source, now, 0, 4, 3600).raise) << "one below the threshold";
}

// An alert is blocked only while now − lastAlert is below the period: 3599 blocks without any
// query, 3600 allows one, and a last alert in the future never blocks.
TEST(CccaDecision, AtMostOncePerPeriod) {
  const int64_t now = 1'700'000'000;
  FakeSource source;
  source.logs = {now - 1};
  struct Case {
    int64_t lastAlert;
    bool raise;
    size_t queries;
  } cases[] = {
      {0, true, 1},             // never alerted
      {now - 3599, false, 0},   // within the period: not even a query
      {now - 3600, true, 1},    // a whole period later
      {now + 100, true, 1},     // a last alert in the future (clock set back) does not block
  };
  for (const Case& c : cases) {
    source.queries.clear();
    EXPECT_EQ(DecideCccaAlert(source, now, c.lastAlert, 1, 3600).raise, c.raise) << c.lastAlert;
    EXPECT_EQ(source.queries.size(), c.queries) << c.lastAlert;
  }
}

TEST(CccaDecision, OffFailedOrEmpty) {
  FakeSource source;
  // A threshold of 0 decides without querying the source.
  EXPECT_FALSE(DecideCccaAlert(source, 1000, 0, 0, 60).raise);
  EXPECT_TRUE(source.queries.empty()) << "threshold 0 turns the watch off";

  source.fail = true;
  source.logs = {999};
  // A failed query never raises, and reports itself through queryFailed.
  CccaDecision d = DecideCccaAlert(source, 1000, 0, 1, 60);
  EXPECT_FALSE(d.raise);
  EXPECT_TRUE(d.queryFailed);

  source.fail = false;
  source.logs.clear();
  // No logs is a valid answer, not a failure.
  d = DecideCccaAlert(source, 1000, 0, 1, 60);
  EXPECT_FALSE(d.raise);
  EXPECT_FALSE(d.queryFailed);
}

}  // namespace
}  // namespace zel::masterd
