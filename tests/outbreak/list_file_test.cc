/*
 * Tests the detection-list helpers. convertFormat cuts columns out of a list, meaning a header
 * line followed by fixed-width CRLF rows from ExportLogVirus or ExportLogSpyware, as chosen by a
 * listOption bitmask; it writes the result to a file and, in its string form, also appends to a
 * string. countListLines and countDistinctSources each come in a FILE* form and a string_view
 * form, and the helpers run both forms on the same input so every case checks that they agree.
 * keepMailCopy is checked against the debug DWORD.
 */
#include "outbreak/list_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "common/console.h"
#include "outbreak/detection_list.h"
#include "outbreak/state_files.h"
#include "outbreak_fixture.h"

namespace zel::test {
namespace {

class ListFileTest : public OutbreakTest {
 protected:
  // The "e" mode flag opens the file close-on-exec. The FilePtr closes the file on return, so the
  // bytes are flushed before anything reads the path.
  std::string Write(const std::string& name, const std::string& content) {
    std::string path = home() + name;
    FilePtr f(std::fopen(path.c_str(), "we"));
    std::fwrite(content.data(), 1, content.size(), f.get());
    return path;
  }
  // Converts once from a file and once from the in-memory list. The string form must append after
  // the string's earlier contents and write the same file.
  std::string Convert(const std::string& list, uint32_t option, int kind,
                      uint32_t actionLength) {
    OutbreakAlertSettings settings;
    settings.actionLength = actionLength;
    std::string in = Write("list.tmp", list);
    std::string out = home() + "out.tmp";
    EXPECT_TRUE(convertFormat(settings, in.c_str(), out.c_str(), option, kind));
    std::string fromFile = ReadWholeFile(out);
    // The list held in memory converts to the same lines, in the string
    // (after what it held) and in the file.
    std::string converted = "before";
    EXPECT_TRUE(convertFormat(settings, list, out.c_str(), option, kind, &converted));
    EXPECT_EQ(converted, "before" + fromFile);
    EXPECT_EQ(ReadWholeFile(out), fromFile);
    return fromFile;
  }
  // The file functions' counts, checked against the same counts of the
  // list held in memory.
  int Distinct(const std::string& list, int rows) {
    FilePtr f(std::fopen(Write("distinct.tmp", list).c_str(), "re"));
    int n = countDistinctSources(f.get(), rows);
    EXPECT_EQ(countDistinctSources(std::string_view(list), rows), n) << "rows " << rows;
    return n;
  }
  int Lines(const std::string& list) {
    FilePtr f(std::fopen(Write("lines.tmp", list).c_str(), "re"));
    int n = countListLines(f.get());
    EXPECT_EQ(countListLines(std::string_view(list)), n);
    return n;
  }
  // The record is fixed except for computer and name, so rows built from it differ only in their
  // leading columns.
  static VirusLogRecord Virus(const std::string& computer, const std::string& name) {
    VirusLogRecord r;
    r.computer = computer;
    r.virusName = name;
    r.detectionTime = Utc(2026, 12, 13, 9, 0, 0);
    r.folder = "/srv/";
    r.fileName = "x.exe";
    r.resultFlags = 1;
    r.firstAction = 2;
    return r;
  }
};

// The virus row at action width 40 has these columns: option 1 is bytes 0 to 120, option 2 the
// next 65 bytes, option 16 bytes 186 to 205, option 8 the 41 bytes from 206 (one more than the
// width), and option 4 the folder joined to the file name. Combined bits follow the row's order,
// and all five together give the whole row without its CRLF.
TEST_F(ListFileTest, VirusColumnsByListOption) {
  std::string list = VirusListHeader(40, false);
  ExportLogVirus(&list, 40, false, Virus("PC-1", "EICAR"));
  const std::string row = list.substr(list.find("\r\n") + 2);
  struct Case {
    uint32_t option;
    std::string expected;
  } cases[] = {
      {1, row.substr(0, 121)},
      {2, row.substr(121, 65)},
      {16, row.substr(186, 20)},
      {8, row.substr(206, 41)},
      {4, "/srv/x.exe"},
      {1 | 16, row.substr(0, 121) + row.substr(186, 20)},
      {1 | 2 | 4 | 8 | 16, row.substr(0, row.size() - 2)},
  };
  for (const Case& c : cases) {
    std::string out = Convert(list, c.option, kOutbreakVirus, 40);
    // Skips the converted header line so that only the data row is compared.
    size_t second = out.find("\r\n") + 2;
    EXPECT_EQ(out.substr(second), c.expected + "\r\n") << "option " << c.option;
  }
}

// At width 60 the action column is 61 bytes, so the 33-byte scan type column starts at byte
// 121+65+20+61 = 267. Option 4|32 gives that column, a space, then the path.
TEST_F(ListFileTest, ActionWidthIsTheOneTheListWasWrittenWith) {
  std::string list = VirusListHeader(60, true);
  ExportLogVirus(&list, 60, true, Virus("PC-1", "EICAR"));
  const std::string row = list.substr(list.find("\r\n") + 2);
  std::string out = Convert(list, 4 | 32, kOutbreakVirus, 60);
  EXPECT_EQ(out.substr(out.find("\r\n") + 2),
            row.substr(121 + 65 + 20 + 61, 33) + " /srv/x.exe\r\n")
      << "the scan type column and the rest, cut after an action column of 61";
}

TEST_F(ListFileTest, SpywareUsesItsOwnActionColumn) {
  std::string list = SpywareListHeader(true);
  SpywareLogRecord r;
  r.detectionTime = 1;
  r.computer = "PC";
  r.spywareName = "Spy";
  r.scanType = 2;
  ExportLogSpyware(&list, r, true);
  const std::string row = list.substr(list.find("\r\n") + 2);
  // The settings' action width (40) does not apply to spyware lists.
  std::string out = Convert(list, 8 | 32, kOutbreakSpyware, 40);
  // Spyware rows carry a 257-byte action column at byte 206 followed by the 33-byte scan type
  // column; option 8|32 yields the two together.
  EXPECT_EQ(out.substr(out.find("\r\n") + 2), row.substr(206, 257 + 33) + "\r\n");
}

// For option 1, a header alone converts to its first 121 bytes plus CRLF. An empty list, or a
// first line shorter than that, converts to nothing, not even a header.
TEST_F(ListFileTest, HeaderOnlyAndEmptyLists) {
  std::string header = VirusListHeader(40, false);
  EXPECT_EQ(Convert(header, 1, kOutbreakVirus, 40), header.substr(0, 121) + "\r\n");
  EXPECT_EQ(Convert("", 1, kOutbreakVirus, 40), "");
  EXPECT_EQ(Convert("short line\r\n", 1, kOutbreakVirus, 40), "");
}

// convertFormat returns false when the input file is missing or when the output's directory does
// not exist.
TEST_F(ListFileTest, MissingFilesFail) {
  OutbreakAlertSettings settings;
  std::string out = home() + "out.tmp";
  EXPECT_FALSE(convertFormat(settings, (home() + "nope").c_str(), out.c_str(), 1, 1));
  std::string in = Write("in.tmp", "x");
  EXPECT_FALSE(convertFormat(settings, in.c_str(), (home() + "no/dir/out").c_str(), 1, 1));
}

// Five rows from three computers. With a row limit, only the first N rows are compared: the first
// two are PC-2 and PC-1, giving 2, and the first alone gives 1. A trailing line without a line end
// is not counted.
TEST_F(ListFileTest, RowsAndDistinctComputers) {
  std::string list = VirusListHeader(40, false);
  for (const char* pc : {"PC-2", "PC-1", "PC-2", "PC-3", "PC-1"}) {
    ExportLogVirus(&list, 40, false, Virus(pc, "n"));
  }
  int rows = Lines(list) - 1;
  EXPECT_EQ(rows, 5);
  EXPECT_EQ(Distinct(list, rows), 3);
  EXPECT_EQ(Distinct(list, 2), 2) << "only the first rows are looked at";
  EXPECT_EQ(Distinct(list, 1), 1);
  EXPECT_EQ(Distinct(list, 0), 0);
  EXPECT_EQ(Lines("header\r\nrow without end"), 1) << "only complete lines count";
  EXPECT_EQ(Lines(""), 0);
}

// The key is the first 120 bytes of a row, compared whole.
TEST_F(ListFileTest, DistinctComputersByTheFirst120Bytes) {
  const std::string a(120, 'a');
  struct Case {
    const char* what;
    std::vector<std::string> rows;
    int distinct;
    int askedBeyond = 0;  // rows asked for beyond those in the file
  } cases[] = {
      {"differ after byte 120", {a + "x", a + "y"}, 1},
      {"differ at byte 120", {a.substr(0, 119) + "x", a.substr(0, 119) + "y"}, 2},
      {"one a prefix of the other", {"PC-1", "PC-1 "}, 2},
      {"empty rows", {"", "", "PC"}, 2},
      {"more rows asked than the file has", {"PC-1", "PC-1"}, 1, 3},
      // A slot is padded with NULs: a row's own NULs at its end go unseen.
      {"NULs at the end", {std::string("PC\0", 3), "PC", std::string("PC\0x", 4)}, 2},
      {"a last row without its line end", {"PC-1", "PC-2\n"}, 2},
  };
  // Worked cases. Rows differing only after byte 120 count once. Rows differing at byte 119 count
  // twice. "PC-1" and "PC-1 " differ because a space is not padding. Two empty rows count as one
  // key.
  for (const Case& c : cases) {
    std::string list = "header\r\n";
    for (const std::string& row : c.rows) list += row + "\r\n";
    // A row given with a trailing LF marks the last row as having no line end: its LF and the
    // appended CR LF are both cut off.
    if (list.ends_with("\n\r\n")) list.resize(list.size() - 3);
    // askedBeyond asks for more rows than the list holds; counting stops at the end of the data,
    // so two PC-1 rows asked as five still give 1.
    int rows = static_cast<int>(c.rows.size()) + c.askedBeyond;
    EXPECT_EQ(Distinct(list, rows), c.distinct) << c.what;
  }
}

// /dev/full opens but fails every write, so both forms must return false even though the input is
// valid.
TEST_F(ListFileTest, FailedWriteOfTheMailListIsReported) {
  std::string list = VirusListHeader(40, false);
  ExportLogVirus(&list, 40, false, Virus("PC-1", "EICAR"));
  std::string in = Write("list.tmp", list);
  OutbreakAlertSettings settings;
  settings.actionLength = 40;
  EXPECT_FALSE(convertFormat(settings, in.c_str(), "/dev/full", 1 | 2 | 4, kOutbreakVirus));
  std::string converted;
  EXPECT_FALSE(convertFormat(settings, list, "/dev/full", 1 | 2 | 4, kOutbreakVirus, &converted));
}

// keepMailCopy writes path.log only while the debug DWORD is nonzero. The copy must have exactly
// owner read and write permission, with no group or other bits.
TEST_F(ListFileTest, MailCopiesOnlyInDebugMode) {
  std::string path = Write("mail.tmp", "body");
  keepMailCopy(path.c_str());
  EXPECT_FALSE(std::filesystem::exists(path + ".log"));
  SetDword("debug", 1);
  keepMailCopy(path.c_str());
  EXPECT_EQ(ReadWholeFile(path + ".log"), "body");
  EXPECT_EQ(std::filesystem::status(path + ".log").permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
}

}  // namespace
}  // namespace zel::test
