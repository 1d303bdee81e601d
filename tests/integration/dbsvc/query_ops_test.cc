// The library's query operations against a running zel-dbsvc with seeded
// detections, each answer checked against a direct SQL query of the same
// window.
#include <unistd.h>

#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "answer_records.h"
#include "dbclient/db_queries.h"
#include "support/dbsvc_launcher.h"
#include "support/test_root.h"

namespace {

using zel::test::DbServiceLauncher;
using zel::test::DateTimeTexts;
using zel::test::LocalDateTimeTexts;
using zel::test::Num;
using zel::test::Records;

constexpr int64_t kStart = 1700000000;
constexpr int64_t kSpan = 7200;
constexpr char kTarget[] = "ROOT\t00000000-0000-0000-0000-000000000000";

class DbQueries : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    setenv("TZ", "UTC", 1);
    tzset();
  }

  void SetUp() override {
    localPath_ = zel::test::InstallLocalPath(root_.path());
    DbServiceLauncher::Seed(DbServiceLauncher::SeedOptions{
        .count = 3000, .computers = 40, .start = kStart, .span = kSpan, .seed = 11});
    service_ = std::make_unique<DbServiceLauncher>();
  }

  // Turns `start` into the local date and time texts the library takes, while `end` stays in epoch
  // seconds. The count starts at 12345 so that a call reporting success without writing it shows
  // up as a mismatch.
  uint32_t CountVirus(int64_t start, int64_t end) {
    DateTimeTexts t = LocalDateTimeTexts(start);
    uint32_t count = 12345;
    EXPECT_TRUE(dbCountVirus(t.date, t.time, &count, end));
    return count;
  }
  // Same as CountVirus but for the spyware count, whose window includes both edges.
  uint32_t CountSpyware(int64_t start, int64_t end) {
    DateTimeTexts t = LocalDateTimeTexts(start);
    uint32_t count = 12345;
    EXPECT_TRUE(dbCountSpyware(t.date, t.time, &count, end));
    return count;
  }

  // Members are destroyed in reverse order, so `service_` stops before `root_` removes the
  // directory it runs under.
  zel::test::TestRoot root_;
  std::string localPath_;
  std::unique_ptr<DbServiceLauncher> service_;
};

// Each window is compared with the same half-open SQL condition. The empty window {b, b} and the
// reversed one {c, a} both give 0 in SQL, so the library must also answer 0 for them.
TEST_F(DbQueries, VirusCountsAreHalfOpenWindowsThatAddUp) {
  // Times of seeded virus rows picked by index and used as window edges; the additivity check
  // below needs a ≤ b ≤ c.
  int64_t a = DbServiceLauncher::NthLogTime("virus_log", 100), b = DbServiceLauncher::NthLogTime("virus_log", 1500),
          c = DbServiceLauncher::NthLogTime("virus_log", 2900);
  struct Case {
    int64_t start, end;
  } cases[] = {{a, b}, {b, c}, {a, c}, {kStart - 10, kStart + kSpan + 10}, {b, b}, {c, a}};
  for (const Case& w : cases) {
    SCOPED_TRACE(testing::Message() << "[" << w.start << ", " << w.end << ")");
    EXPECT_EQ(CountVirus(w.start, w.end),
              DbServiceLauncher::SqlCount(
                  "SELECT COUNT(*) FROM virus_log WHERE log_time >= ?1 AND log_time < ?2",
                  {w.start, w.end}));
  }
  // Consecutive windows of the outbreak check ([last alert, now]) count a
  // detection on the shared second once.
  EXPECT_EQ(CountVirus(a, b) + CountVirus(b, c), CountVirus(a, c));
  // A half-open window one second long still holds the row whose time is b.
  EXPECT_GT(CountVirus(b, b + 1), 0u) << "a detection at the start second is counted";
  // End -1 is the present: everything seeded lies in the past.
  EXPECT_EQ(CountVirus(kStart, -1), DbServiceLauncher::SqlCount("SELECT COUNT(*) FROM virus_log"));
}

// The spyware count includes both ends of its window, unlike the virus count.
TEST_F(DbQueries, SpywareCountsAreClosedWindowsThatAddUp) {
  int64_t a = DbServiceLauncher::NthLogTime("spyware_log", 200), b = DbServiceLauncher::NthLogTime("spyware_log", 1700),
          c = DbServiceLauncher::NthLogTime("spyware_log", 2800);
  // {a, a} is a one-second closed window that holds at least the row at a.
  for (auto [s, e] : std::vector<std::pair<int64_t, int64_t>>{{a, b}, {b, c}, {a, a}}) {
    EXPECT_EQ(CountSpyware(s, e),
              DbServiceLauncher::SqlCount(
                  "SELECT COUNT(*) FROM spyware_log WHERE log_time >= ?1 AND log_time <= ?2",
                  {s, e}));
  }
  EXPECT_GT(CountSpyware(b, b), 0u) << "both edges are in the window";
  // The spyware check's windows: [last + 1, end]; the next starts at end + 1.
  EXPECT_EQ(CountSpyware(a, b) + CountSpyware(b + 1, c), CountSpyware(a, c));
}

// The "since" counts have no end argument, so the SQL checks bound only the start.
TEST_F(DbQueries, UniqueSourceCountsAndFailedActions) {
  // A time near the end of the seeded rows keeps the since-window small.
  int64_t a = DbServiceLauncher::NthLogTime("virus_log", 2990);
  DateTimeTexts t = LocalDateTimeTexts(a);
  uint32_t count = 0;
  ASSERT_TRUE(dbCountUniqueVirusOnlySrc(t.date, t.time, &count));
  EXPECT_EQ(count, DbServiceLauncher::SqlCount(
                       "SELECT COUNT(DISTINCT computer) FROM virus_log WHERE log_time >= ?1", {a}));
  ASSERT_TRUE(dbCountUniqueSpywareLogSrc(t.date, t.time, &count));
  EXPECT_EQ(count, DbServiceLauncher::SqlCount(
                       "SELECT COUNT(DISTINCT computer) FROM spyware_log WHERE log_time >= ?1",
                       {a}));

  int64_t s = DbServiceLauncher::NthLogTime("virus_log", 300), e = DbServiceLauncher::NthLogTime("virus_log", 2000);
  // The SQL picks failed actions as rows whose two low bits of result_flags are both clear, within
  // the same half-open window the virus count uses.
  ASSERT_TRUE(dbGetActFailedVirusLogCount(&count, s, e));
  EXPECT_EQ(count, DbServiceLauncher::SqlCount(
                       "SELECT COUNT(*) FROM virus_log WHERE log_time >= ?1 AND log_time < ?2"
                       " AND (result_flags & 3) = 0",
                       {s, e}));
  std::string all, plain, restart;
  // Selectors 2 and 4 must split selector 6's list between them, and selector 6's list must match
  // the count above.
  ASSERT_TRUE(dbGetActFailedVirusLogInfo(&all, s, e, 6, 0));
  ASSERT_TRUE(dbGetActFailedVirusLogInfo(&plain, s, e, 2, 0));
  ASSERT_TRUE(dbGetActFailedVirusLogInfo(&restart, s, e, 4, 0));
  auto records = Records(all);
  EXPECT_EQ(records.size(), count) << "selector 6 lists what the count counts";
  EXPECT_EQ(Records(plain).size() + Records(restart).size(), records.size());
  for (const auto& r : records) {
    // Each record has 14 fields: field 12 carries the result flags and field 4 the detection time,
    // as the checks below read them.
    ASSERT_EQ(r.size(), 14u);
    EXPECT_EQ(Num(r[12]) & 3, 0);
    EXPECT_GE(Num(r[4]), s);
    EXPECT_LT(Num(r[4]), e);
  }
}

TEST_F(DbQueries, ExportVirusRecordsParseBackToTheStoredRows) {
  int64_t a = DbServiceLauncher::NthLogTime("virus_log", 2500);
  DateTimeTexts t = LocalDateTimeTexts(a);
  std::string answer;
  ASSERT_TRUE(dbExportVirus(&answer, t.date, t.time));
  auto records = Records(answer);
  ASSERT_EQ(records.size(),
            DbServiceLauncher::SqlCount("SELECT COUNT(*) FROM virus_log WHERE log_time >= ?1", {a}));
  // Starting at 0 lets the first record pass the ordering check.
  int64_t last = 0;
  for (const auto& r : records) {
    ASSERT_EQ(r.size(), 14u);
    EXPECT_GE(Num(r[4]), last) << "by detection time";
    last = Num(r[4]);
    // `rfind(..., 0) == 0` is a prefix test, meaning every computer name starts with "PC-". Field
    // 0 is narrowed one UTF-16 unit per char.
    EXPECT_EQ(std::string(r[0].begin(), r[0].end()).rfind("PC-", 0), 0u);
  }
  // Field by field against the store for the first record.
  const auto& first = records.front();
  EXPECT_EQ(Num(first[4]), a);
  // SqlCount reads any single integer, not only counts. `ORDER BY log_time, id LIMIT 1` picks the
  // row the export is expected to list first.
  EXPECT_EQ(Num(first[10]), DbServiceLauncher::SqlCount(
                                "SELECT action1 FROM virus_log WHERE log_time >= ?1 ORDER BY "
                                "log_time, id LIMIT 1",
                                {a}));
  EXPECT_EQ(Num(first[2]), DbServiceLauncher::SqlCount(
                               "SELECT scan_type FROM virus_log WHERE log_time >= ?1 ORDER BY "
                               "log_time, id LIMIT 1",
                               {a}));
}

// Selectors 0 through 3 together must cover the closed window exactly: every row appears once, and
// no GUID appears twice.
TEST_F(DbQueries, FourSpywareSelectorsReturnEachRecordOnce) {
  int64_t s = DbServiceLauncher::NthLogTime("spyware_log", 500), e = DbServiceLauncher::NthLogTime("spyware_log", 1500);
  std::set<std::u16string> guids;
  size_t rows = 0;
  uint32_t totals = 0;
  for (uint32_t selector = 0; selector < 4; ++selector) {
    std::string answer;
    uint32_t total = 0;
    // The -1 stands where the limited call below passes 5.
    ASSERT_TRUE(dbQuerySpywareLog(&answer, &total, s, e, selector, kTarget, -1, "", 0));
    auto records = Records(answer);
    EXPECT_EQ(records.size(), total);
    totals += total;
    for (const auto& r : records) {
      // Spyware records have 17 fields: field 0 is the log time and field 16 is the GUID used to
      // detect repeats.
      ASSERT_EQ(r.size(), 17u);
      EXPECT_GE(Num(r[0]), s);
      EXPECT_LE(Num(r[0]), e);
      guids.insert(r[16]);
      ++rows;
    }
  }
  int64_t expected = DbServiceLauncher::SqlCount(
      "SELECT COUNT(*) FROM spyware_log WHERE log_time >= ?1 AND log_time <= ?2", {s, e});
  EXPECT_EQ(rows, static_cast<size_t>(expected));
  EXPECT_EQ(guids.size(), rows) << "no record twice";
  EXPECT_EQ(totals, expected);

  // A limit cuts the list, not the total; result files are deleted.
  std::string answer;
  uint32_t total = 0;
  // With a limit of 5, the list shrinks to 5 records while `total` still counts the whole window,
  // so it must exceed 5.
  ASSERT_TRUE(dbQuerySpywareLog(&answer, &total, s, e, 1, kTarget, 5, "", 0));
  EXPECT_EQ(Records(answer).size(), 5u);
  EXPECT_GT(total, 5u);
  // `grep -q .` exits 1 when `ls -A` printed nothing, so exit status 1 means the temp folder is
  // empty. `localPath_` ends with its separator, so "temp" is appended directly.
  EXPECT_EQ(zel::test::RunProgram({"/bin/sh", "-c", "ls -A '" + localPath_ + "temp' | grep -q ."}),
            1)
      << "the temp folder is empty again";
}

TEST_F(DbQueries, CccaLogByLogTimeAndByReceiveTime) {
  int64_t s = DbServiceLauncher::NthLogTime("ccca_log", 100), e = DbServiceLauncher::NthLogTime("ccca_log", 900);
  std::string answer;
  // The final `false` selects the log-time window; the last call passes `true` to use receive time
  // instead.
  ASSERT_TRUE(dbQueryCCCALogW(&answer, s, e, kTarget, "", 0, 0, 0, 0, false, 1));
  // Answers are UTF-16LE bytes, and the last two bytes must be zero, i.e. one UTF-16 NUL ends the
  // text.
  ASSERT_GE(answer.size(), 2u);
  EXPECT_EQ(answer.substr(answer.size() - 2), std::string(2, '\0'));
  auto records = Records(answer);
  EXPECT_EQ(records.size(), DbServiceLauncher::SqlCount(
                                "SELECT COUNT(*) FROM ccca_log WHERE log_time >= ?1 AND "
                                "log_time <= ?2",
                                {s, e}));
  for (const auto& r : records) ASSERT_EQ(r.size(), 14u);

  // The alert's check: the one-second window of the trigger log, oldest
  // first, has the trigger log on its first line.
  ASSERT_TRUE(dbQueryCCCALogW(&answer, e, e + 1, kTarget, "", 0, 0, 0, 0, false, 1));
  ASSERT_FALSE(Records(answer).empty());
  // Field 1 of a CCCA record holds its log time.
  EXPECT_EQ(Num(Records(answer)[0][1]), e);

  // Filters: risk level 3 only.
  ASSERT_TRUE(dbQueryCCCALogW(&answer, s, e, kTarget, "", 0, 3, 0, 0, false, 1));
  EXPECT_EQ(Records(answer).size(),
            DbServiceLauncher::SqlCount("SELECT COUNT(*) FROM ccca_log WHERE log_time >= ?1 AND "
                                        "log_time <= ?2 AND risk_level = 3",
                                        {s, e}));
  // Field 8 holds the risk level.
  for (const auto& r : Records(answer)) EXPECT_EQ(Num(r[8]), 3);

  // `true` moves the same closed window onto recv_time.
  ASSERT_TRUE(dbQueryCCCALogW(&answer, s, e, kTarget, "", 0, 0, 0, 0, true, 1));
  EXPECT_EQ(Records(answer).size(),
            DbServiceLauncher::SqlCount("SELECT COUNT(*) FROM ccca_log WHERE recv_time >= ?1 AND "
                                        "recv_time <= ?2",
                                        {s, e}));
}

// Eight threads, each with its own end time, run 10 rounds of count and list requests. A wrong
// count in any thread would show that answers got crossed between requests.
TEST_F(DbQueries, ConcurrentRequestsEachGetTheirOwnAnswer) {
  int64_t a = DbServiceLauncher::NthLogTime("virus_log", 10);
  std::vector<int64_t> ends;
  for (int i = 0; i < 8; ++i) ends.push_back(DbServiceLauncher::NthLogTime("virus_log", 300 * (i + 1)));
  std::vector<int64_t> expected;
  // Expected counts are computed before any thread starts, so the threads only read `ends` and
  // `expected`.
  for (int64_t e : ends)
    expected.push_back(DbServiceLauncher::SqlCount(
        "SELECT COUNT(*) FROM virus_log WHERE log_time >= ?1 AND log_time < ?2", {a, e}));
  // One counter per thread: thread i writes only `wrong[i]`, so no two threads write the same
  // element.
  std::vector<int> wrong(ends.size(), 0);
  std::vector<std::thread> threads;
  for (size_t i = 0; i < ends.size(); ++i) {
    threads.emplace_back([&, i] {
      DateTimeTexts t = LocalDateTimeTexts(a);
      for (int k = 0; k < 10; ++k) {
        uint32_t count = 0;
        // A failed call and a wrong count both count as one error.
        if (!dbCountVirus(t.date, t.time, &count, ends[i]) || count != expected[i]) ++wrong[i];
        std::string list;
        // The list is only checked for success; it adds load alongside the counts.
        if (!dbGetActFailedVirusLogInfo(&list, a, ends[i], 6, 0)) ++wrong[i];
      }
    });
  }
  // Every thread is joined before `wrong` is read.
  for (auto& t : threads) t.join();
  for (size_t i = 0; i < ends.size(); ++i) EXPECT_EQ(wrong[i], 0) << "thread " << i;
}

}  // namespace
