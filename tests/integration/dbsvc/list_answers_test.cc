// Virus lists of zel-dbsvc against stores the tests fill row by row: the
// order of the records (log time or receive time, the row id breaking
// ties) with and without the store's order index, the text of a record
// byte for byte, and a long answer arriving whole.
#include <algorithm>
#include <memory>
#include <numeric>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "answer_records.h"
#include "dbclient/db_queries.h"
#include "store/detection_db.h"
#include "support/dbsvc_launcher.h"
#include "support/fake_dbservice.h"
#include "support/test_root.h"

namespace {

using zel::dbsvc::Db;
using zel::dbsvc::LogRow;
using zel::test::DbServiceLauncher;

constexpr int64_t kT = 1700000000;

// A virus row in record order. Texts are UTF-8; numbers are decimals.
struct Virus {
  std::string computer = "PC-1", domain = "DOM", agentGuid = "agent";
  int64_t scanType = 1, logTime = kT;
  std::string virusName = "EICAR", fileName = "eicar.com", detail = "", folder = "/tmp",
              source = "";
  int64_t action1 = 1, action2 = 2, resultFlags = 0;
  std::string logGuid = "guid";
  int64_t recvTime = kT;

  LogRow Row() const {
    auto text = [](const std::string& s) { return LogRow::Value{0, s}; };
    auto num = [](int64_t n) { return LogRow::Value{n, ""}; };
    return LogRow{{text(computer), text(domain), num(scanType), text(agentGuid), num(logTime),
                   text(virusName), text(fileName), text(detail), text(folder), text(source),
                   num(action1), num(action2), num(resultFlags), text(logGuid)},
                  recvTime};
  }
  // The record as the service writes it, UTF-8, with its LF.
  std::string Record() const {
    std::vector<std::string> fields{computer, domain, std::to_string(scanType), agentGuid,
                                    std::to_string(logTime), virusName, fileName, detail, folder,
                                    source, std::to_string(action1), std::to_string(action2),
                                    std::to_string(resultFlags), logGuid};
    std::string out;
    for (size_t i = 0; i < fields.size(); ++i) {
      if (i != 0) out += '\t';
      out += fields[i];
    }
    return out + '\n';
  }
};

class DbLists : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    setenv("TZ", "UTC", 1);
    tzset();
  }
  void SetUp() override { zel::test::InstallLocalPath(root_.path()); }

  // Creates the store with these rows (ids 1, 2, ... in this order). Without
  // the order index it is a store as an earlier service made it.
  static void MakeStore(const std::vector<Virus>& rows, bool withOrderIndex) {
    Db db;
    std::string error;
    ASSERT_TRUE(db.Open(zel::dbsvc::DetectionDbPath(), Db::Mode::kReadWrite, &error)) << error;
    if (!withOrderIndex) {
      ASSERT_TRUE(db.Exec("DROP INDEX virus_log_order;", &error)) << error;
    }
    std::vector<LogRow> logRows;
    for (const Virus& v : rows) logRows.push_back(v.Row());
    ASSERT_TRUE(zel::dbsvc::InsertRows(db, zel::dbsvc::SpecOf(zel::dbsvc::LogKind::kVirus),
                                       logRows, &error))
        << error;
  }

  static bool HasOrderIndex() {
    return DbServiceLauncher::SqlCount(
               "SELECT COUNT(*) FROM sqlite_master WHERE type = 'index' AND name = "
               "'virus_log_order'") == 1;
  }

  static std::string Export(int64_t start) {
    zel::test::DateTimeTexts t = zel::test::LocalDateTimeTexts(start);
    std::string answer;
    EXPECT_TRUE(dbExportVirus(&answer, t.date, t.time));
    return answer;
  }

  zel::test::TestRoot root_;
};

// The log guids (last field) of the records, in answer order.
std::vector<std::u16string> Guids(const std::string& answer) {
  std::vector<std::u16string> out;
  for (const auto& r : zel::test::Records(answer)) out.push_back(r.back());
  return out;
}

// The guids of the rows `keep` takes, ordered by `key` and then by id
// (insertion order).
template <class Key, class Keep>
std::vector<std::u16string> ExpectedGuids(const std::vector<Virus>& rows, Key key, Keep keep) {
  std::vector<size_t> ids(rows.size());
  std::iota(ids.begin(), ids.end(), 0);
  std::stable_sort(ids.begin(), ids.end(),
                   [&](size_t a, size_t b) { return key(rows[a]) < key(rows[b]); });
  std::vector<std::u16string> out;
  for (size_t i : ids)
    if (keep(rows[i])) out.emplace_back(rows[i].logGuid.begin(), rows[i].logGuid.end());
  return out;
}

TEST_F(DbLists, EqualTimesKeepIdOrderWithAndWithoutTheOrderIndex) {
  // Many rows share a log time and a receive time; computers and receive
  // times fall as ids rise, so an order by anything but the id would show.
  std::vector<Virus> rows;
  const int64_t logOffsets[] = {2, 0, 1, 0, 2};
  for (int i = 0; i < 40; ++i) {
    Virus v;
    v.logTime = kT + logOffsets[i % 5];
    v.recvTime = kT + 100 - i / 3;
    v.computer = "PC-" + std::to_string(99 - i);
    v.resultFlags = i % 4 == 3 ? 1 : 0;  // action done: not in the failed list
    v.logGuid = "G" + std::to_string(i);
    rows.push_back(v);
  }
  auto all = [](const Virus&) { return true; };
  auto failed = [](const Virus& v) { return (v.resultFlags & 3) == 0; };
  auto byLogTime = [](const Virus& v) { return v.logTime; };
  auto byRecvTime = [](const Virus& v) { return v.recvTime; };

  auto checkOrders = [&](const char* what) {
    SCOPED_TRACE(what);
    EXPECT_EQ(Guids(Export(kT)), ExpectedGuids(rows, byLogTime, all)) << "export";
    std::string list;
    ASSERT_TRUE(dbGetActFailedVirusLogInfo(&list, kT, kT + 3, 6, 1));
    EXPECT_EQ(Guids(list), ExpectedGuids(rows, byLogTime, failed)) << "failed, by log time";
    ASSERT_TRUE(dbGetActFailedVirusLogInfo(&list, kT, kT + 3, 6, 0));
    EXPECT_EQ(Guids(list), ExpectedGuids(rows, byRecvTime, failed)) << "failed, by receive time";
  };

  MakeStore(rows, /*withOrderIndex=*/false);
  ASSERT_FALSE(HasOrderIndex());
  DbServiceLauncher service;
  EXPECT_TRUE(HasOrderIndex()) << "the service's start adds the index to an earlier store";
  checkOrders("with the order index");

  Db db;
  std::string error;
  ASSERT_TRUE(db.Open(zel::dbsvc::DetectionDbPath(), Db::Mode::kReadWrite, &error)) << error;
  ASSERT_TRUE(db.Exec("DROP INDEX virus_log_order;", &error)) << error;
  checkOrders("without it (SQLite sorts)");
}

TEST_F(DbLists, TabCrAndLfInTextsArriveAsSpacesAndOtherUnitsUnchanged) {
  Virus v;
  v.computer = "PC\t1";
  v.domain = "D\r\nX";
  v.agentGuid = "\n";
  // U+0909 and U+0A0D hold the bytes of TAB, LF and CR; U+1F600 is a pair.
  v.virusName = "\u0909\u0A0D\u0D09 \xF0\x9F\x98\x80";
  v.fileName = "\xC3\xBC.exe";
  v.detail = "a\t\tb";
  v.folder = "C:\\dir\r";
  v.source = "";
  v.logGuid = "L";
  MakeStore({v}, true);
  DbServiceLauncher service;
  Virus want = v;
  want.computer = "PC 1";
  want.domain = "D  X";
  want.agentGuid = " ";
  want.detail = "a  b";
  want.folder = "C:\\dir ";
  std::string answer = Export(kT);
  EXPECT_EQ(answer, zel::test::Utf16Le(want.Record()));
  ASSERT_EQ(zel::test::Records(answer).size(), 1u);
  EXPECT_EQ(zel::test::Records(answer)[0].size(), 14u);
}

TEST_F(DbLists, LongAnswerArrivesWholeAndInOrder) {
  // About 5 MB in many messages, with one record longer than a message.
  std::vector<Virus> rows;
  std::string expected;
  for (int i = 0; i < 400; ++i) {
    Virus v;
    size_t len = i == 200 ? 4096 : 500 + i % 97;
    auto text = [&](char base) {
      std::string s(len, base);
      for (size_t k = 0; k < len; k += 7) s[k] = static_cast<char>('0' + (i + k) % 10);
      return s;
    };
    v.computer = text('a');
    v.domain = text('b');
    v.agentGuid = text('c');
    v.virusName = text('d');
    v.fileName = text('e');
    v.detail = text('f');
    v.folder = text('g');
    v.source = text('h');
    v.logGuid = "G" + std::to_string(i);
    v.logTime = kT + i / 2;
    v.resultFlags = i % 8;
    rows.push_back(v);
    expected += zel::test::Utf16Le(v.Record());
  }
  MakeStore(rows, true);
  DbServiceLauncher service;
  std::string answer = Export(kT);
  ASSERT_EQ(answer.size(), expected.size());
  EXPECT_TRUE(answer == expected) << "first difference at byte "
                                  << std::mismatch(answer.begin(), answer.end(), expected.begin())
                                             .first -
                                         answer.begin();
}

}  // namespace
