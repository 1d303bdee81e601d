// The query operations' side of the protocol, against the fake service:
// exact request texts, count answers, result files, ConvertDateTime.
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "dbclient/db_queries.h"
#include "dbclient/wire.h"
#include "platform/registry.h"
#include "support/fake_dbservice.h"
#include "support/test_root.h"

namespace {

using zel::dbclient::Utf16LeBytes;
using zel::test::FakeDbService;

// Keeps only the low byte of each code unit, which is enough for the ASCII texts these tests
// compare.
std::string Narrow(const std::u16string& s) { return std::string(s.begin(), s.end()); }

// Fields of a request text after the request id, joined by '|'.
std::string Params(const std::u16string& text) {
  std::string t = Narrow(text);
  // Drops the second field, the request id. For example, "DB_COUNT_VIRUS\t7\ta\tb" becomes
  // "DB_COUNT_VIRUS|a|b".
  size_t first = t.find('\t');
  size_t second = t.find('\t', first + 1);
  std::string out = t.substr(0, first) + "|" + t.substr(second + 1);
  for (char& c : out)
    if (c == '\t') c = '|';
  return out;
}

class DbQueryOps : public ::testing::Test {
 protected:
  // Points the registry's Local_Path at local_, trailing slash included, and creates its temp
  // folder with mode 0700, where the result files of these tests live. UTC is forced so that the
  // epochs in the expected texts do not depend on the host's zone.
  void SetUp() override {
    local_ = root_.path() + "/opt/zel/";
    mkdir((root_.path() + "/opt").c_str(), 0755);
    mkdir(local_.c_str(), 0755);
    mkdir((local_ + "temp").c_str(), 0700);
    std::u16string wide(local_.begin(), local_.end());
    zel::platform::GetRegistry().SetValue("SOFTWARE\\Quillon\\Corvane\\service\\Information",
                                          "Local_Path", zel::platform::RegValue::String(wide));
    setenv("TZ", "UTC", 1);
    tzset();
  }

  // Result files are written into the temp folder, the only place readResultFile accepts them from
  // in the tests below.
  std::string WriteTemp(const std::string& name, const std::string& content) {
    std::string path = local_ + "temp/" + name;
    FILE* f = fopen(path.c_str(), "wb");
    fwrite(content.data(), 1, content.size(), f);
    fclose(f);
    return path;
  }

  // Uses lstat, so a link counts as present even when its target does not.
  static bool Exists(const std::string& path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
  }

  zel::test::TestRoot root_;
  std::string local_;
};

TEST_F(DbQueryOps, RequestTextsCarryTheirParametersInOrder) {
  // Every request gets the UTF-16LE answer "3", which is enough for the count calls to succeed.
  FakeDbService service(FakeDbService::Answer({Utf16LeBytes(u"3", false)}));
  ASSERT_EQ(service.Start(), 0u);
  uint32_t count = 0;
  std::string answer;
  ASSERT_TRUE(dbCountVirus("20231114", "221320", &count, 1700000100));
  ASSERT_TRUE(dbCountSpyware("20231114", "221320", &count, 1700000100));
  ASSERT_TRUE(dbCountUniqueVirusOnlySrc("20231114", "221320", &count));
  ASSERT_TRUE(dbCountUniqueSpywareLogSrc("20231114", nullptr, &count));
  ASSERT_TRUE(dbExportVirus(&answer, "19691231", "235959"));
  ASSERT_TRUE(dbGetActFailedVirusLogCount(&count, 5, 0x100000007LL));
  ASSERT_TRUE(dbGetActFailedVirusLogInfo(&answer, 5, 6, 6, 0));
  uint32_t total = 0;
  dbQuerySpywareLog(&answer, &total, 5, 6, 2, "ROOT\t00000000-0000-0000-0000-000000000000", -1, "",
                    0);
  dbQueryCCCALogW(&answer, 5, 6, "ROOT\t00000000-0000-0000-0000-000000000000", "", 1, 3, 1, 0,
                  false, 1);
  dbQueryCCCALogW(&answer, 5, 6, "ROOT\tG", "x", 0, 0, 0, 0, true, 1);
  service.Stop();
  // A null time gives midnight of the date, 80000 seconds earlier than 22:13:20 on the same day. A
  // pre-1970 date gives 0, and the 64-bit 0x100000007 is sent as its low 32 bits, 7. The
  // tab-joined group argument is moved to the end of the text, and the two CCCA calls go out under
  // different request names.
  std::vector<std::string> expected = {
      "DB_COUNT_VIRUS|1700000000|1700000100|0",
      "DB_COUNT_SPYWARE|1700000000|1700000100|0",
      "DB_COUNT_UNIQUE_VIRUSONLY_SRC|1700000000|0",
      "DB_COUNT_UNIQUE_SPYWARELOG_SRC|1699920000|0",
      "DB_EXPORT_VIRUS|0|0",
      "DB_GET_ACT_FAILED_VIRUS_LOG_COUNT|5|7",
      "DB_GET_ACT_FAILED_VIRUS_LOG_INFO|5|6|6|0",
      "DB_QUERY_SPYWARE_LOG_NATIVE|5|6|2|-1||0|ROOT|00000000-0000-0000-0000-000000000000",
      "DB_QUERY_CCCA_LOG|5|6||1|3|1|0|1|ROOT|00000000-0000-0000-0000-000000000000",
      "DB_QUERY_CCCA_LOG_BY_RECV_TIME|5|6|x|0|0|0|0|1|ROOT|G",
  };
  auto requests = service.Requests();
  std::vector<std::string> got;
  for (const auto& r : requests) got.push_back(Params(r.request.text));
  // The arrival order of requests is not fixed, so both lists are sorted before they are compared.
  std::sort(got.begin(), got.end());
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(got, expected);
}

TEST_F(DbQueryOps, EndMinusOneIsThePresent) {
  FakeDbService service(FakeDbService::Answer({Utf16LeBytes(u"1", false)}));
  ASSERT_EQ(service.Start(), 0u);
  uint32_t count = 0;
  time_t before = time(nullptr);
  ASSERT_TRUE(dbCountVirus("20231114", "221320", &count, -1));
  time_t after = time(nullptr);
  service.Stop();
  std::string text = Narrow(service.Requests().at(0).request.text);
  // Searching backwards from size - 3 skips the final "\t0" field and finds the tab before the end
  // time; for example "...\t123\t0" yields 123.
  long end = std::stol(text.substr(text.rfind('\t', text.size() - 3) + 1));
  EXPECT_GE(end, before);
  EXPECT_LE(end, after);
}

TEST_F(DbQueryOps, CountAnswersReadTheirLeadingNumber) {
  struct Case {
    std::string answer;
    uint32_t count;
  } cases[] = {
      {Utf16LeBytes(u"17", false), 17},      {Utf16LeBytes(u"17\r\n", false), 17},
      {"", 0},                               {Utf16LeBytes(u"abc", false), 0},
      {Utf16LeBytes(u" 42x", false), 42},    {Utf16LeBytes(u"4294967295", false), 4294967295u},
  };
  for (const Case& c : cases) {
    FakeDbService service(FakeDbService::Answer({c.answer}));
    ASSERT_EQ(service.Start(), 0u);
    // The preset 99 shows the count is overwritten even when the answer parses as 0.
    uint32_t count = 99;
    EXPECT_TRUE(dbCountVirus("20231114", "000000", &count, 1));
    EXPECT_EQ(count, c.count) << Narrow(zel::dbclient::FromUtf16LeBytes(c.answer.data(), c.answer.size()));
  }
}

TEST_F(DbQueryOps, FileAnswersReadTheResultFileAndDeleteIt) {
  std::string records = Utf16LeBytes(u"1700000000\tPC-1\tSPY\t1\t2\n", false);
  std::string path = WriteTemp("dbq0001.tmp", records);
  // The answer is the total, a tab, then the result file path; the records come back byte for byte
  // and the file is deleted.
  FakeDbService service(FakeDbService::Answer({Utf16LeBytes(u"1\t" + std::u16string(path.begin(), path.end()), false)}));
  ASSERT_EQ(service.Start(), 0u);
  std::string answer;
  uint32_t total = 0;
  ASSERT_TRUE(dbQuerySpywareLog(&answer, &total, 0, 1, 0, "ROOT\tG", -1, "", 0));
  EXPECT_EQ(total, 1u);
  EXPECT_EQ(answer, records);
  EXPECT_FALSE(Exists(path));

  // An empty result file; the C&C answer gets two zero bytes after it.
  path = WriteTemp("dbq0002.tmp", "");
  FakeDbService ccca(FakeDbService::Answer({Utf16LeBytes(u"0\t" + std::u16string(path.begin(), path.end()), false)}));
  // The first service is stopped before the second one starts.
  service.Stop();
  ASSERT_EQ(ccca.Start(), 0u);
  ASSERT_TRUE(dbQueryCCCALogW(&answer, 0, 1, "ROOT\tG", "", 0, 0, 0, 0, false, 1));
  EXPECT_EQ(answer, std::string(2, '\0'));
}

TEST_F(DbQueryOps, ResultFilesOutsideTheTempFolderAreRefusedAndKept) {
  std::string outside = root_.path() + "/secret.txt";
  FILE* f = fopen(outside.c_str(), "wb");
  fputs("keep me", f);
  fclose(f);
  std::string link = local_ + "temp/link.tmp";
  ASSERT_EQ(symlink(outside.c_str(), link.c_str()), 0);
  mkdir((local_ + "temp/sub").c_str(), 0700);
  std::string nested = local_ + "temp/sub/x.tmp";
  f = fopen(nested.c_str(), "wb");
  fclose(f);
  // The cases are an absolute path outside the folder, a link inside it pointing out, a path
  // climbing out with "..", a subfolder, a file inside that subfolder, a relative name and an
  // empty name. Each is refused, the answer is left unchanged and nothing is deleted.
  std::string cases[] = {outside, link, local_ + "temp/../../secret.txt", local_ + "temp/sub",
                         nested, "relative.tmp", ""};
  for (const std::string& name : cases) {
    std::string answer = "untouched";
    EXPECT_FALSE(readResultFile(&answer, name.c_str())) << name;
    EXPECT_EQ(answer, "untouched") << name;
  }
  EXPECT_TRUE(Exists(outside));
  EXPECT_TRUE(Exists(link));
  EXPECT_TRUE(Exists(nested));

  // A regular file lying directly in the temp folder is accepted, and it is deleted once read.
  std::string good = WriteTemp("ok.tmp", "abc");
  std::string answer;
  EXPECT_TRUE(readResultFile(&answer, good.c_str()));
  EXPECT_EQ(answer, "abc");
  EXPECT_FALSE(Exists(good));
}

TEST_F(DbQueryOps, ConvertDateTimeUsesTheDatesOwnDaylightSavingRule) {
  // The Berlin zone makes summer dates two hours ahead of UTC and winter dates one hour, whatever
  // the season when the test runs.
  zel::test::ScopedEnv tz("TZ", "Europe/Berlin");
  tzset();
  struct Case {
    const char* date;
    const char* time;
    int64_t epoch;
  } cases[] = {
      {"20260715", "120000", 1784109600},  // CEST, UTC+2, whatever the season now
      {"20260115", "120000", 1768474800},  // CET, UTC+1
      {"20260115", "", 1768431600},        // empty time: midnight
      {"20260115", nullptr, 1768431600},
      {"19691231", "235959", 0},           // before 1970
      {"", "120000", 0},
      {nullptr, nullptr, 0},
      {"20261301", "000000", 1798758000},  // month 13 rolls into January 2027
  };
  for (const Case& c : cases)
    EXPECT_EQ(ConvertDateTime(c.date, c.time), c.epoch)
        << (c.date ? c.date : "null") << " " << (c.time ? c.time : "null");
  // Consecutive windows across the autumn change keep their hour.
  EXPECT_EQ(ConvertDateTime("20261025", "040000") - ConvertDateTime("20261024", "040000"),
            25 * 3600);
}

}  // namespace
