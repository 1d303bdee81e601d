/*
 * Checks how detection lists are built and parsed. Tab-separated virus and spyware answer records
 * are built as UTF-8, turned to UTF-16LE and read with CCmdProtocol into log records. Those
 * records become padded lines whose column widths come from the header texts and an action width.
 * The list builders query a database service; FakeDbService stands in for it, so a whole list must
 * equal the header plus each line ExportLogVirus or ExportLogSpyware writes alone. Pad and
 * resource-id helpers are checked through tables of cases.
 */
#include "outbreak/detection_list.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "common/console.h"
#include "consoleres/consoleres.h"
#include "dbclient/cmd_protocol.h"
#include "outbreak/state_files.h"
#include "outbreak_fixture.h"

namespace zel::test {
namespace {

// The buffer is zero-filled, so the result is an empty string if the call writes nothing into it.
std::string Text(int id) {
  char buf[4096] = {};
  cgi_GetMultiByteString(id, buf, sizeof buf);
  return buf;
}

// Works by bytes, not characters: "abc" at 5 gives "abc  " and "abcdef" at 4 gives "abcd", unlike
// padField below.
std::string Padded(const std::string& s, size_t width) {
  return s.size() >= width ? s.substr(0, width) : s + std::string(width - s.size(), ' ');
}

// A virus answer record: computer, shown name, scan type, -, time, name,
// file, detail, folder, -, first action, second action, result flags, -.
std::string VirusRecord(const std::string& computer, const std::string& shown, int scanType,
                        int64_t time, const std::string& name, const std::string& file,
                        const std::string& detail, const std::string& folder, int a1, int a2,
                        int r) {
  // The "guid" and "x" texts fill fields the lines never show; each record ends in LF.
  return computer + "\t" + shown + "\t" + std::to_string(scanType) + "\tguid\t" +
         std::to_string(time) + "\t" + name + "\t" + file + "\t" + detail + "\t" + folder +
         "\tx\t" + std::to_string(a1) + "\t" + std::to_string(a2) + "\t" + std::to_string(r) +
         "\tguid\n";
}

// A spyware answer record (17 fields).
std::string SpywareRecord(int64_t time, const std::string& computer, const std::string& name,
                          int scanType, int action, const std::string& shown) {
  // Seventeen fields: time, computer, name, scan type, action, "-", shown name, then the ten
  // letters a to j.
  return std::to_string(time) + "\t" + computer + "\t" + name + "\t" + std::to_string(scanType) +
         "\t" + std::to_string(action) + "\t-\t" + shown + "\ta\tb\tc\td\te\tf\tg\th\ti\tj\n";
}

// Stops at the first record whose detectionTime is 0, which is both a zero-time record and the end
// of the input; an empty text therefore gives no records.
std::vector<VirusLogRecord> ParseVirus(const std::string& utf8) {
  std::string bytes = Utf16Le(utf8);
  CCmdProtocol reader(bytes.data(), static_cast<int>(bytes.size()));
  reader.SetSeparator(u"\t\n");
  std::vector<VirusLogRecord> out;
  for (VirusLogRecord r = ParseVirusRecord(reader); r.detectionTime != 0;
       r = ParseVirusRecord(reader)) {
    out.push_back(r);
  }
  return out;
}

class DetectionListTest : public OutbreakTest {};

TEST(PadFieldTest, CutsOrPads) {
  struct Case {
    std::string text;
    size_t width;
    std::string expected;
  } cases[] = {
      {"abc", 5, "abc  "},
      {"abcdef", 4, "abcd"},
      {"", 3, "   "},
      {"abc", 0, ""},
      // "é" is two bytes: a cut inside it keeps the character out and pads.
      {"ab\xC3\xA9", 3, "ab "},
      {"\xE6\x97\xA5\xE6\x9C\xAC", 4, "\xE6\x97\xA5 "},
  };
  // The destination starts with junk so that a result which kept old content would fail.
  for (const Case& c : cases) {
    std::string dest = "junk";
    EXPECT_EQ(padField(dest, c.text, c.width), c.expected) << c.text << "/" << c.width;
  }
  // PadToWidth only pads and never cuts, so "abcdef" stays whole at width 4.
  EXPECT_EQ(PadToWidth("abcdef", 4), "abcdef");
  EXPECT_EQ(PadToWidth("ab", 4), "ab  ");
}

TEST(VirusActionTextTest, ResourceIdByActionsAndFlags) {
  struct Case {
    int a1, a2, r, scanType, id;
  } cases[] = {
      {25, 0, 1, 0, 6529}, {0, 25, 2, 0, 6529},
      {1, 0, 1, 0, 6514},  {2, 0, 1, 0, 6512}, {3, 0, 1, 0, 6513}, {4, 0, 1, 0, 6511},
      {9, 0, 1, 0, 6510},  {1, 0, 1, 1, 6530},
      {2, 0, 2, 0, 6517},  {3, 0, 2, 0, 6518}, {4, 0, 2, 0, 6516}, {4, 0, 6, 0, 6527},
      {5, 0, 2, 0, 6515},  {7, 0, 2, 0, 6510},
      {0, 1, 2, 0, 6522},  {0, 1, 2, 1, 6530}, {0, 2, 2, 0, 6520}, {0, 3, 2, 0, 6521},
      {0, 4, 2, 0, 6519},  {0, 9, 2, 0, 6510},
      {0, 2, 0, 0, 6524},  {0, 3, 0, 0, 6525}, {0, 4, 0, 0, 6523}, {0, 4, 4, 0, 6528},
      {0, 1, 0, 0, 6510},
  };
  // The scan type changes the id for some actions: action 1 with scan type 1 gives 6530, not 6514.
  // A 25 in either action gives 6529 whatever the result. Pairs outside the table's rules, such as
  // (7, 0, 2), fall to 6510.
  for (const Case& c : cases) {
    EXPECT_EQ(VirusActionTextId(c.a1, c.a2, c.r, c.scanType), c.id)
        << c.a1 << "," << c.a2 << "," << c.r << "," << c.scanType;
  }
}

TEST(SpywareActionTextTest, ResourceIdByResult) {
  const std::pair<int, int> cases[] = {{1, 6021},  {2, 6022},  {3, 6020},  {4, 6023},
                                       {6, 6027},  {8, 6024},  {10, 6028}, {12, 6029},
                                       {14, 6030}, {16, 6025}, {32, 6026}, {0, 6020}};
  // Results 3 and 0 both give 6020, next to the single flags and the pairs 6, 10, 12 and 14.
  for (auto [result, id] : cases) EXPECT_EQ(SpywareActionTextId(result), id) << result;
}

TEST_F(DetectionListTest, VirusHeaderColumns) {
  std::string line = VirusListHeader(40, true);
  // Column widths are 120, 64, 19, the given action width, 32 and 120, with one space between
  // columns and CRLF at the end.
  std::string expected = Padded(getResourceString(5091), 120) + " " +
                         Padded(getResourceString(5092), 64) + " " +
                         Padded(getResourceString(5093), 19) + " " +
                         Padded(getResourceString(5094), 40) + " " +
                         Padded(getResourceString(3023), 32) + " " +
                         Padded(getResourceString(5095), 120) + "\r\n";
  EXPECT_EQ(line, expected);
  // Without the flag, the scan-type column (text 3023) is left out.
  EXPECT_EQ(VirusListHeader(40, false).find(getResourceString(3023)), std::string::npos);
}

TEST_F(DetectionListTest, SpywareHeaderColumns) {
  EXPECT_EQ(SpywareListHeader(false),
            Padded(getResourceString(6000), 120) + " " + Padded(getResourceString(6001), 64) +
                " " + Padded(getResourceString(6002), 19) + " " +
                Padded(getResourceString(6003), 256) + " \r\n");
}

TEST_F(DetectionListTest, VirusLineColumns) {
  const int64_t t = Utc(2026, 12, 13, 9, 15, 30);
  auto records = ParseVirus(
      VirusRecord("PC-01", "Domain", 1, t, "EICAR", "eicar.com", "zip", "/home/a/", 1, 0, 1) +
      VirusRecord("", "Domain", 9, t, std::string(63, 'v'), "f", "", "", 0, 2, 0) +
      VirusRecord("PC-03", "", 0, t, std::string(100, 'w'), "f", "", "d/", 0, 2, 0));
  ASSERT_EQ(records.size(), 3u);

  std::string line;
  ExportLogVirus(&line, 40, true, records[0]);
  // The shown name comes before the computer name. Scan type 1 with action 1 puts text 6530 in the
  // 40-wide action column. The path is folder, file, then the detail in parentheses.
  EXPECT_EQ(line, Padded("Domain PC-01", 120) + " " + Padded("EICAR", 64) + " " +
                      "2026-12-13 09:15:30 " + Padded(Text(6530), 40) + " " +
                      Padded(Text(6491), 33) + " " + "/home/a/eicar.com(zip)\r\n");

  line.clear();
  ExportLogVirus(&line, 40, false, records[1]);
  EXPECT_EQ(line.substr(0, 121), Padded(Text(6599), 120) + " ")
      << "no computer name: text 6599 alone";
  EXPECT_EQ(line.substr(121, 65), std::string(63, 'v') + "  ") << "63 characters are padded";
  // Each column takes its width plus one space: 121 + 65 + 20 + 41 = 247 bytes come before the
  // path. Here the path is just "f", with no folder and no parentheses.
  EXPECT_EQ(line.substr(121 + 65 + 20 + 41), "f\r\n") << "no scan type column, no detail";

  line.clear();
  ExportLogVirus(&line, 40, false, records[2]);
  EXPECT_EQ(line.substr(0, 121), Padded("PC-03", 120) + " ");
  // The 100-character name overruns its 64 width with one space, so the time starts at 121 + 101 =
  // 222.
  EXPECT_EQ(line.substr(121, 101), std::string(100, 'w') + " ") << "a long name is whole";
  EXPECT_EQ(line.substr(222, 20), "2026-12-13 09:15:30 ");
}

TEST_F(DetectionListTest, ParseStopsAtZeroTimeAndMissingRecords) {
  EXPECT_TRUE(ParseVirus("").empty());
  auto records = ParseVirus(
      VirusRecord("PC", "", 0, 100, "n", "f", "", "", 0, 0, 0) +
      VirusRecord("PC", "", 0, 0, "n", "f", "", "", 0, 0, 0) +
      VirusRecord("PC", "", 0, 100, "n", "f", "", "", 0, 0, 0));
  // The zero-time second record ends the parse, so the third is never read.
  EXPECT_EQ(records.size(), 1u);
}

TEST_F(DetectionListTest, SpywareLineColumns) {
  const int64_t t = Utc(2026, 1, 2, 3, 4, 5);
  std::string bytes = Utf16Le(SpywareRecord(t, "PC-9", "Adware.X", 2, 3, "") +
                              SpywareRecord(t, "", "Y", 7, 1, "Dom"));
  CCmdProtocol reader(bytes.data(), static_cast<int>(bytes.size()));
  reader.SetSeparator(u"\t\n");
  SpywareLogRecord first = ParseSpywareRecord(reader);
  SpywareLogRecord second = ParseSpywareRecord(reader);

  std::string line;
  ExportLogSpyware(&line, first, true);
  // Spyware columns take 121, 65, 20, 257 and, with the scan type shown, 33 bytes.
  EXPECT_EQ(line, Padded(" PC-9 ", 121) + Padded("Adware.X ", 65) + "2026-01-02 03:04:05 " +
                      Padded(std::string(getResourceString(6020)) + " ", 257) +
                      Padded(Text(6492), 33) + "\r\n")
      << "an empty field 7 still leaves its space; result 3 shows text 6020";

  line.clear();
  ExportLogSpyware(&line, second, false);
  EXPECT_EQ(line.substr(0, 121), Padded("Dom " + Text(6599) + " ", 121));
  // Without the scan-type column the line is the four column widths plus CRLF.
  EXPECT_EQ(line.size(), 121u + 65 + 20 + 257 + 2);
}

TEST_F(DetectionListTest, FailedVirusQueryLeavesTheHeaderOnly) {
  std::string list;
  uint32_t width = 0;
  SetDword("Action_Length", 50);
  // No database service answers here.
  EXPECT_FALSE(CSVLogVirus(&list, "20261213", "000000", false, 0, 0, false, &width));
  // Action_Length becomes the reported width and the header's action width even though the query
  // fails.
  EXPECT_EQ(width, 50u);
  EXPECT_EQ(list, VirusListHeader(50, false));
}

// Whole lists through the query: each line as ExportLogVirus or
// ExportLogSpyware writes it alone, whatever texts the lines before it
// showed (the list fetches each resource text once).
TEST_F(DetectionListTest, ListLinesMatchSingleLines) {
  const int64_t t = Utc(2026, 12, 13, 9, 0, 0);
  struct Kind {
    int a1, a2, r, scanType;
  } kinds[] = {{1, 0, 1, 1}, {0, 2, 2, 0}, {4, 0, 2, 2}, {0, 3, 0, 4},
               {25, 0, 0, 3}, {1, 0, 1, 0}, {0, 4, 4, 9}};
  std::string virusAnswer, spywareAnswer;
  for (int i = 0; i < 14; ++i) {
    const Kind& k = kinds[i % 7];
    std::string computer = i % 3 == 0 ? "" : "PC-" + std::to_string(i);
    virusAnswer += VirusRecord(computer, "", k.scanType, t + i, "EICAR", "f.com", "", "/d/", k.a1,
                               k.a2, k.r);
    spywareAnswer += SpywareRecord(t + i, computer, "Adware", k.scanType, 1 << (i % 7), "");
  }
  std::filesystem::create_directories(home() + "temp");
  std::atomic<int> files{0};
  FakeDbService service([&](const dbclient::DbRequest& request) {
    FakeAnswer a;
    if (request.text.rfind(u"DB_EXPORT_VIRUS", 0) == 0) {
      a.messages = {Utf16Le(virusAnswer)};
    } else {
      // The spyware list comes in a result file; the first selector has it all.
      int n = files++;
      std::string path = home() + "temp/result" + std::to_string(n) + ".dat";
      std::string content = n == 0 ? Utf16Le(spywareAnswer) : std::string();
      FILE* f = std::fopen(path.c_str(), "we");
      if (f != nullptr) {
        std::fwrite(content.data(), 1, content.size(), f);
        std::fclose(f);
      }
      a.messages = {Utf16Le("1\t" + path)};
    }
    return a;
  });
  ASSERT_EQ(service.Start(), 0u);

  std::string list;
  uint32_t width = 0;
  ASSERT_TRUE(CSVLogVirus(&list, "20261213", "000000", false, 0, 0, true, &width));
  // The expected list is built with the width the call reported, not a fixed one.
  std::string want = VirusListHeader(width, true);
  for (const VirusLogRecord& r : ParseVirus(virusAnswer)) ExportLogVirus(&want, width, true, r);
  EXPECT_EQ(list, want);

  list.clear();
  ASSERT_TRUE(CSVLogSpyware(&list, 0, 0, true));
  want = SpywareListHeader(true);
  std::string bytes = Utf16Le(spywareAnswer);
  CCmdProtocol reader(bytes.data(), static_cast<int>(bytes.size()));
  reader.SetSeparator(u"\t\n");
  int lines = 0;
  for (SpywareLogRecord r = ParseSpywareRecord(reader); r.detectionTime != 0;
       r = ParseSpywareRecord(reader), ++lines) {
    ExportLogSpyware(&want, r, true);
  }
  EXPECT_EQ(lines, 14);
  EXPECT_EQ(list, want);
  service.Stop();
}

// A long answer is read while it arrives, in pieces cut anywhere (here in
// messages of an odd size, so even a UTF-16 unit is cut): the list comes
// out as one reader of the whole answer makes it (records over two lines,
// a record short of fields and one without a detection time included),
// and the record file holds the whole answer.
TEST_F(DetectionListTest, ListReadWhileArrivingAsIfWhole) {
  ScopedEnv utf8("LC_ALL", "C.UTF-8");
  const int64_t t = Utc(2026, 12, 13, 9, 0, 0);
  constexpr int kRecords = 8000;
  struct Case {
    const char* what;
    int zeroAt;       // the record without a detection time; -1: none
    int shortAt;      // a record with fields missing; -1: none
    bool twoLines = false;  // a LF after a record's first field
  } cases[] = {
      {"whole", -1, -1},
      {"ended early", kRecords / 10, -1},
      {"ended late", kRecords - 3, -1},
      {"a record short of fields", -1, kRecords / 3},
      {"records over two lines", -1, -1, true},
  };
  for (const Case& c : cases) {
    std::string answer;
    for (int i = 0; i < kRecords; ++i) {
      std::string record = VirusRecord("PC-" + std::to_string(i), "", i % 5,
                                       i == c.zeroAt ? 0 : t + i, "EICAR-Test-\xC3\xA9",
                                       "file.com", "detail", "/srv/share/", 1 + i % 4, 0, 1);
      // Removing four bytes takes the tab, "x", tab and the one-digit first action, so the record
      // is two fields short.
      if (i == c.shortAt) record.erase(record.find("\tx\t"), 4);  // folder's neighbour gone
      // Only the first tab, after the computer name, becomes an LF.
      if (c.twoLines) record.replace(record.find('\t'), 1, "\n");
      answer += record;
    }
    const std::string bytes = Utf16Le(answer);
    FakeDbService service([&](const dbclient::DbRequest&) {
      FakeAnswer a;
      for (size_t at = 0; at < bytes.size(); at += 99999) a.messages.push_back(bytes.substr(at, 99999));
      return a;
    });
    ASSERT_EQ(service.Start(), 0u);
    std::string list;
    uint32_t width = 0;
    ASSERT_TRUE(CSVLogVirus(&list, "20261213", "000000", false, 0, 0, true, &width)) << c.what;
    std::string want = VirusListHeader(width, true);
    for (const VirusLogRecord& r : ParseVirus(answer)) ExportLogVirus(&want, width, true, r);
    // Sizes are compared first and the lists with EXPECT_TRUE, so a mismatch does not print
    // megabytes of text.
    EXPECT_EQ(list.size(), want.size()) << c.what;
    EXPECT_TRUE(list == want) << c.what;
    // The record file must hold every record, the zero-time and short ones too, in the form ToCrLf
    // gives.
    EXPECT_TRUE(File("Log/Outbreak_Current.log") == ToCrLf(answer)) << c.what;
    service.Stop();
  }
}

TEST(AppendAnswerTest, JoinsAnswersOnRecordBorders) {
  std::string joined;
  AppendAnswer(&joined, Utf16Le("a\tb"));
  AppendAnswer(&joined, Utf16Le("c\n"));
  AppendAnswer(&joined, std::string("\x64", 1));  // an odd byte alone adds nothing
  AppendAnswer(&joined, Utf16Le("d"));
  // A piece that does not end in LF gets one before the next piece, so "a\tb" and "c\n" join as
  // "a\tb\nc\n"; "d" then follows with nothing added, and the single odd byte is dropped.
  EXPECT_EQ(joined, Utf16Le("a\tb\nc\nd"));
}

}  // namespace
}  // namespace zel::test
