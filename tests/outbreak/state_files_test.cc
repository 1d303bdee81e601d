/*
 * Tests the state kept between alerts. rotateAlertStamps moves Stamp_Current into Stamp_Last and
 * writes now, in the registry for virus alerts and in the spyware section of zelscan.ini for
 * spyware. storeDetectionCount writes Count_Current. LogOutbreakEvent and LogSpywareOutbreakEvent
 * turn a UTF-16LE answer into CRLF text under Log, moving the previous Current file to Last.
 * RecordText and ToCrLf are also tested directly, including answers cut into pieces.
 */
#include "outbreak/state_files.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "outbreak/alert_settings.h"
#include "outbreak_fixture.h"
#include "platform/profile.h"
#include "support/fake_dbservice.h"

namespace zel::test {
namespace {

class StateFilesTest : public OutbreakTest {
 protected:
  StateFilesTest() { SetZelscanPath(home() + "zelscan.ini"); }
  std::string IniStamp(const char* key) {
    return platform::ReadProfileString(outbreak::kSpywareSection, key, "<none>",
                                       (home() + "zelscan.ini").c_str());
  }
};

// The first rotation writes only Stamp_Current. Ten minutes later, the second rotation moves that
// first value into Stamp_Last.
TEST_F(StateFilesTest, VirusStampsShiftOneGenerationPerAttempt) {
  const int64_t first = g_fixedNow;
  rotateAlertStamps(kOutbreakVirus);
  EXPECT_EQ(Dword("Stamp_Current"), first);
  EXPECT_EQ(Dword("Stamp_Last"), -1) << "the first alert has no previous one";

  g_fixedNow += 600;
  rotateAlertStamps(kOutbreakVirus);
  EXPECT_EQ(Dword("Stamp_Current"), g_fixedNow);
  EXPECT_EQ(Dword("Stamp_Last"), first);
  EXPECT_EQ(IniStamp("Stamp_Current"), "<none>") << "a virus alert leaves the INI stamps alone";
}

TEST_F(StateFilesTest, SpywareStampsLiveInZelscanIni) {
  const int64_t first = g_fixedNow;
  rotateAlertStamps(kOutbreakSpyware);
  EXPECT_EQ(IniStamp("Stamp_Current"), std::to_string(first));
  EXPECT_EQ(IniStamp("Stamp_Last"), "<none>");

  g_fixedNow += 61;
  rotateAlertStamps(kOutbreakSpyware);
  EXPECT_EQ(IniStamp("Stamp_Current"), std::to_string(g_fixedNow));
  EXPECT_EQ(IniStamp("Stamp_Last"), std::to_string(first));
  EXPECT_EQ(Dword("Stamp_Current"), -1) << "a spyware alert leaves the registry stamps alone";
}

// With the key deleted, neither call recreates it or writes a value.
TEST_F(StateFilesTest, MissingKeyIsNeitherCreatedNorWritten) {
  install_.registry().DeleteKey(outbreak::kOutbreakAlertKey);
  rotateAlertStamps(kOutbreakVirus);
  storeDetectionCount(7);
  EXPECT_EQ(install_.registry().OpenKey(outbreak::kOutbreakAlertKey),
            platform::RegStatus::kNotFound);
}

TEST_F(StateFilesTest, DetectionCountIsStored) {
  storeDetectionCount(42);
  EXPECT_EQ(Dword("Count_Current"), 42);
}

// LF becomes CRLF and an existing CRLF stays as it is. Each call moves the previous Current file
// to Last. Spyware events go to their own file and leave the virus logs untouched.
TEST_F(StateFilesTest, RecordFilesKeepCurrentAndLastWithCrLf) {
  LogOutbreakEvent(Utf16Le("pc1\tfirst\n"));
  EXPECT_EQ(File("Log/Outbreak_Current.log"), "pc1\tfirst\r\n");
  EXPECT_FALSE(std::filesystem::exists(home() + "Log/Outbreak_Last.log"));

  LogOutbreakEvent(Utf16Le("pc2\tsecond\r\npc3\tthird\n"));
  EXPECT_EQ(File("Log/Outbreak_Current.log"), "pc2\tsecond\r\npc3\tthird\r\n");
  EXPECT_EQ(File("Log/Outbreak_Last.log"), "pc1\tfirst\r\n");

  LogSpywareOutbreakEvent(Utf16Le("spy\n"));
  EXPECT_EQ(File("Log/Spyware_Outbreak_Current.log"), "spy\r\n");
  EXPECT_EQ(File("Log/Outbreak_Current.log"), "pc2\tsecond\r\npc3\tthird\r\n");
}

// An empty answer still moves the old file to Last and leaves a zero-length Current file.
TEST_F(StateFilesTest, EmptyAnswerLeavesAnEmptyCurrentFile) {
  LogOutbreakEvent(Utf16Le("old\n"));
  LogOutbreakEvent(std::string());
  EXPECT_TRUE(std::filesystem::exists(home() + "Log/Outbreak_Current.log"));
  EXPECT_EQ(File("Log/Outbreak_Current.log"), "");
  EXPECT_EQ(File("Log/Outbreak_Last.log"), "old\r\n");
}

TEST_F(StateFilesTest, MultiByteTextIsNotCutToTheAnswerSize) {
  // Two UTF-16 units (4 bytes) become six UTF-8 bytes.
  LogOutbreakEvent(Utf16Le("日本"));
  EXPECT_EQ(File("Log/Outbreak_Current.log"), "日本");
}

// Without Local_Path there is no Log directory to resolve, so no file is created.
TEST_F(StateFilesTest, WithoutLocalPathNothingIsWritten) {
  install_.SetLocalPath(nullptr);
  LogOutbreakEvent(Utf16Le("x\n"));
  EXPECT_FALSE(std::filesystem::exists(home() + "Log/Outbreak_Current.log"));
}

// A long answer is converted in pieces of 65536 units: a pair or a CR LF
// that falls across two pieces comes out as if the answer were whole.
TEST_F(StateFilesTest, LongRecordFileIsWrittenAsIfConvertedWhole) {
  // The C.UTF-8 locale makes the ANSI output UTF-8. After 65535 'a' units, the next unit is the
  // last of the first piece. That splits the emoji's surrogate pair and the CR LF across two
  // pieces, and puts a lone LF first in the second piece.
  ScopedEnv utf8("LC_ALL", "C.UTF-8");
  const std::string before(65535, 'a');
  struct Case {
    const char* what;
    std::string answer;    // UTF-8, made UTF-16LE
    std::string expected;  // in the (UTF-8) ANSI code page
  } cases[] = {
      {"pair across the pieces", before + "\xF0\x9F\x98\x80\n", before + "\xF0\x9F\x98\x80\r\n"},
      {"CR LF across the pieces", before + "\r\nb\n", before + "\r\nb\r\n"},
      {"LF first in a piece", before + "x\nb", before + "x\r\nb"},
  };
  for (const Case& c : cases) {
    LogOutbreakEvent(Utf16Le(c.answer));
    EXPECT_EQ(File("Log/Outbreak_Current.log"), c.expected) << c.what;
  }
}

std::string Joined(const std::vector<std::string>& chunks) {
  std::string text;
  for (const std::string& chunk : chunks) text += chunk;
  return text;
}

// The record text made from the answer in pieces, cut at every byte: the
// same as made from the whole answer.
TEST(RecordTextTest, PiecesCutAnywhereGiveTheWholeText) {
  ScopedEnv utf8("LC_ALL", "C.UTF-8");
  const std::string answer = Utf16Le("a\xF0\x9F\x98\x80\r\n\xC3\xA9\nz\r");
  const std::string whole = "a\xF0\x9F\x98\x80\r\n\xC3\xA9\r\nz\r";
  for (size_t cut = 0; cut <= answer.size(); ++cut) {
    RecordText text;
    text.Add(std::string_view(answer).substr(0, cut));
    text.Add(std::string_view(answer).substr(cut));
    EXPECT_EQ(Joined(text.Take()), whole) << "cut at byte " << cut;
  }
  RecordText bytewise;
  for (char byte : answer) bytewise.Add(std::string_view(&byte, 1));
  EXPECT_EQ(Joined(bytewise.Take()), whole);
  EXPECT_TRUE(bytewise.Take().empty()) << "taken once";

  // A trailing odd byte is dropped. With a trailing unpaired high surrogate, only the text before
  // it is checked.
  RecordText odd;
  odd.Add(answer + "x");
  EXPECT_EQ(Joined(odd.Take()), whole) << "an odd last byte is left out";
  RecordText lone;
  lone.Add(Utf16Le("ab") + std::string("\x3D\xD8", 2));  // a high surrogate at the end
  EXPECT_EQ(Joined(lone.Take()).substr(0, 2), "ab");
}

// A long text goes into chunks of about a megabyte, and a CR LF is never
// cut between two of them.
TEST(RecordTextTest, LongTextsComeInChunksThatKeepLineEndsWhole) {
  ScopedEnv utf8("LC_ALL", "C.UTF-8");
  const std::string line = std::string(99, 'x') + "\r\n";  // 101 bytes, CR LF already
  std::string whole;
  RecordText text;
  for (int piece = 0; piece < 40; ++piece) {
    // Each piece ends between the CR and the LF of its last line.
    std::string part;
    for (int i = 0; i < 1000; ++i) part += line;
    part.pop_back();
    if (piece > 0) part.insert(0, "\n");
    whole += part;
    text.Add(Utf16Le(part));
  }
  whole += "\n";
  text.Add(Utf16Le("\n"));
  std::vector<std::string> chunks = text.Take();
  EXPECT_GT(chunks.size(), 2u);
  EXPECT_EQ(Joined(chunks), whole);
  for (size_t i = 0; i + 1 < chunks.size(); ++i) {
    EXPECT_EQ(chunks[i].substr(chunks[i].size() - 2), "\r\n") << "chunk " << i;
    EXPECT_LE(chunks[i].size(), (size_t{1} << 20) + 2 * 101 * 1000) << "chunk " << i;
  }
}

// A lone LF becomes CRLF, an existing CRLF is not doubled, and empty input stays empty.
TEST(ToCrLfTest, LineEnds) {
  EXPECT_EQ(ToCrLf("a\nb"), "a\r\nb");
  EXPECT_EQ(ToCrLf("a\r\nb\n"), "a\r\nb\r\n");
  EXPECT_EQ(ToCrLf("\n"), "\r\n");
  EXPECT_EQ(ToCrLf(""), "");
}

}  // namespace
}  // namespace zel::test
