// zelctl db: imports are all or nothing, seeds are reproducible, and what
// was imported comes back through the service unchanged.
#include <string>

#include <gtest/gtest.h>

#include "dbclient/db_queries.h"
#include "dbclient/wire.h"
#include "support/dbsvc_launcher.h"
#include "support/test_root.h"

namespace {

using zel::test::DbServiceLauncher;

// No service is started in SetUp; a test starts DbServiceLauncher itself once its imports are
// done.
class ZelctlDb : public ::testing::Test {
 protected:
  void SetUp() override { zel::test::InstallLocalPath(root_.path()); }
  zel::test::TestRoot root_;
};

// The first line is a comment and is skipped. Row PC-1 has 14 fields with empty ones in between.
// Row PC-2 adds a 15th field and ends in CRLF.
constexpr char kVirusTsv[] =
    "# computer domain scan ... (a comment)\n"
    "PC-1\tSales\t1\tGUID-A\t1700000100\tEICAR\tx.com\t\tC:\\tmp\\\tsrc\t1\t0\t1\tL1\n"
    "PC-2\t\t0\tGUID-B\t1700000200\tTROJ_X\ty.exe\tin zip\tD:\\\t\t2\t3\t0\tL2\t1700000999\r\n";

TEST_F(ZelctlDb, ImportedRowsComeBackAsRecords) {
  std::string output;
  // Import returns zelctl's exit status, and its output is printed when that status is not 0.
  ASSERT_EQ(DbServiceLauncher::Import("virus", kVirusTsv, &output), 0) << output;
  ASSERT_EQ(DbServiceLauncher::Import(
                "ccca",
                "{\"log_time\": 1700000300, \"computer\": \"PC-\\u00e9\", \"callback_address\": "
                "\"c2.example\", \"risk_level\": 3, \"recv_time\": 1700000400}\n",
                &output),
            0)
      << output;
  EXPECT_EQ(DbServiceLauncher::SqlCount("SELECT recv_time FROM virus_log WHERE computer = 'PC-1'"),
            1700000100)
      << "receive time defaults to the log time";
  // The service starts only after both imports are in the store.
  DbServiceLauncher service;
  std::string answer;
  ASSERT_TRUE(dbExportVirus(&answer, "20231114", "000000"));
  // The export gives back 14 fields with LF endings. PC-2's 15th field and its CR are not
  // included.
  EXPECT_EQ(zel::dbclient::FromUtf16LeBytes(answer.data(), answer.size()),
            u"PC-1\tSales\t1\tGUID-A\t1700000100\tEICAR\tx.com\t\tC:\\tmp\\\tsrc\t1\t0\t1\tL1\n"
            u"PC-2\t\t0\tGUID-B\t1700000200\tTROJ_X\ty.exe\tin zip\tD:\\\t\t2\t3\t0\tL2\n");
  // A one-second receive-time window on the CCCA row's recv_time.
  ASSERT_TRUE(dbQueryCCCALogW(&answer, 1700000400, 1700000400, "ROOT\t00000000-0000-0000-0000-000000000000",
                              "", 0, 0, 0, 0, true, 1));
  std::u16string text = zel::dbclient::FromUtf16LeBytes(answer.data(), answer.size());
  // The 29 units are: an empty first field, 11 for tab plus log time, 4 for tab plus "PC-é", three
  // tabs, and 10 for the callback address.
  EXPECT_EQ(text.substr(0, 29), u"\t1700000300\tPC-\u00e9\t\t\tc2.example");
}

TEST_F(ZelctlDb, AFileWithBadRowsIsRefusedWhole) {
  // An empty store first, so that the counts below can read it.
  ASSERT_EQ(zel::test::RunProgram({zel::test::BinDir() + "/zelctl", "db", "stats"}), 0);
  // `lines` holds the "line N:" markers the error output must contain.
  struct Case {
    const char* kind;
    std::string content;
    std::vector<std::string> lines;  // the lines that must be named
  } cases[] = {
      {"virus",
       std::string(kVirusTsv) + "PC-3\tx\tnot-a-number\tG\t1700000300\tV\tf\t\t\t\t1\t1\t1\tL\n" +
           "PC-4\tshort row\n",
       {"line 4:", "line 5:"}},
      {"spyware", "1700000000\tPC\tS\t1\t2\n", {"line 1:"}},
      {"virus", "PC\t\t0\tG\t0\tV\tf\t\t\t\t1\t1\t1\tL\n", {"line 1:"}},  // time 0 ends lists
      {"ccca",
       "{\"log_time\": 1700000000}\n{\"log_time\": \"soon\"}\n{\"computer\": \"x\"}\n"
       "{\"log_time\": 1, \"bogus\": 2}\n{\"log_time\": 1, \"computer\": \"a\\tb\"}\n",
       {"line 2:", "line 3:", "line 4:", "line 5:"}},
  };
  for (const Case& c : cases) {
    std::string output;
    EXPECT_EQ(DbServiceLauncher::Import(c.kind, c.content, &output), 1) << output;
    for (const std::string& line : c.lines)
      EXPECT_NE(output.find(line), std::string::npos) << line << " in " << output;
    EXPECT_NE(output.find("nothing imported"), std::string::npos) << output;
  }
  // The valid rows inside each refused file must not be kept either, so all three tables stay
  // empty.
  for (const char* table : {"virus_log", "spyware_log", "ccca_log"})
    EXPECT_EQ(DbServiceLauncher::SqlCount(std::string("SELECT COUNT(*) FROM ") + table), 0)
        << table;
}

TEST_F(ZelctlDb, SameSeedSameRows) {
  // An arithmetic fingerprint of the first 200 rows, compared again after two more seeds.
  const char* digest =
      "SELECT SUM(log_time * 7 + action1 * 3 + result_flags + length(virus_name) + "
      "unicode(computer) + length(log_guid)) FROM virus_log WHERE id <= 200";
  // Each Seed appends rows. The second run fills ids 201 to 400, and the third fills ids 401 to
  // 600.
  DbServiceLauncher::Seed({"--kind", "virus", "--count", "200", "--seed", "42"});
  int64_t first = DbServiceLauncher::SqlCount(digest);
  DbServiceLauncher::Seed({"--kind", "virus", "--count", "200", "--seed", "42"});
  // Ids 1–200 and 201–400 pair up by id offset and must agree on GUID and time.
  EXPECT_EQ(DbServiceLauncher::SqlCount(
                "SELECT COUNT(*) FROM virus_log a JOIN virus_log b ON b.id = a.id + 200 "
                "WHERE a.log_guid = b.log_guid AND a.log_time = b.log_time"),
            200);
  DbServiceLauncher::Seed({"--kind", "virus", "--count", "200", "--seed", "43"});
  // Seed 43 must share no GUID with the first seed-42 batch.
  EXPECT_EQ(DbServiceLauncher::SqlCount(
                "SELECT COUNT(*) FROM virus_log a JOIN virus_log b ON b.id = a.id + 400 "
                "WHERE a.log_guid = b.log_guid"),
            0);
  // An unchanged fingerprint shows that later seeds did not rewrite earlier rows.
  EXPECT_EQ(DbServiceLauncher::SqlCount(digest), first);
  EXPECT_EQ(zel::test::RunProgram({zel::test::BinDir() + "/zelctl", "db", "stats"}), 0);
}

}  // namespace
