/*
 * Tests the .reg text format. ParseRegFile turns bytes into a header, a list of entries and
 * per-line errors, and ApplyRegEntries replays those entries into a store. FormatRegValue and
 * ExportRegText write text back out, while IsValidKeyPath and IsValidValueName bound the names the
 * text can hold. Most tests build text, parse it, load it into an in-memory store through Load,
 * and compare values or re-exported text. The damage tests check that each bad line is reported
 * with its line number while everything else is kept. They also check that what is kept exports to
 * text that parses again without errors.
 */
#include <gtest/gtest.h>

#include <random>

#include "platform/codepage.h"
#include "platform/reg_format.h"
#include "support/test_root.h"

namespace zel::platform {
namespace {

constexpr const char* kHeader = "Windows Registry Editor Version 5.00\n\n";

// Each char is converted to uint8_t, so '\xff' becomes 255.
std::vector<uint8_t> Bytes(std::string_view s) { return {s.begin(), s.end()}; }

// The registry a text describes, as an import into an empty store makes it.
std::unique_ptr<Registry> Load(const RegParseResult& parsed) {
  // Load uses EXPECT rather than ASSERT, so a failed import is recorded but the test still goes on
  // with whatever the store holds.
  auto reg = NewMemRegistry();
  EXPECT_EQ(ApplyRegEntries(parsed.entries, reg.get()), RegStatus::kOk);
  return reg;
}

std::string Export(Registry& reg) {
  std::string text;
  // An empty key path exports from the root of the store.
  EXPECT_EQ(ExportRegText(reg, "", &text), RegStatus::kOk);
  return text;
}

// UTF-16LE bytes with a BOM, as regedit writes its exports.
std::string WindowsExportBytes(std::string_view utf8) {
  std::u16string wide;
  EXPECT_EQ(ToWide(kCodePageUtf8, utf8, &wide, true), kConvOk);
  std::string out = "\xFF\xFE";
  for (char16_t c : wide) {
    out.push_back(static_cast<char>(c & 0xFF));
    out.push_back(static_cast<char>(c >> 8));
  }
  return out;
}

struct ValueCase {
  const char* what;
  std::string name;
  RegValue value;
};

// Besides well-formed values, the list holds raw byte data under string and DWORD types, an
// unpaired high surrogate and an unknown type number. These must read back byte for byte even
// though their bytes do not fit their type.
std::vector<ValueCase> EveryKindOfValue() {
  std::u16string unpaired = u"a";
  unpaired.push_back(static_cast<char16_t>(0xD800));
  return {
      {"plain string", "Local_Path", RegValue::String(u"/opt/zel/")},
      {"quotes and backslashes", "Path", RegValue::String(u"C:\\Program Files\\\"Zel\"\\")},
      {"empty string", "Empty", RegValue::String(u"")},
      {"non-ASCII and a surrogate pair", "Text", RegValue::String(u"é 日本 \U0001F600")},
      {"string with a line break", "Message", RegValue::String(u"line 1\r\nline 2")},
      {"string with an inner NUL", "Nul", RegValue::String(std::u16string(u"a\0b", 3))},
      {"string without terminator", "NoNul", RegValue::Binary(Bytes("a\0b\0"), kRegSz)},
      {"string with an odd byte count", "Odd", RegValue::Binary(Bytes("abc"), kRegSz)},
      {"unpaired surrogate", "Bad16", RegValue::String(unpaired)},
      {"default value", "", RegValue::String(u"default")},
      {"name with quotes and backslashes", "a\"b\\c", RegValue::Dword(1)},
      {"name with non-ASCII", "名前", RegValue::Dword(2)},
      {"expandable string", "Expand", RegValue::String(u"%SystemRoot%\\x", kRegExpandSz)},
      {"multi-string", "Multi", RegValue::MultiString({u"a", u"bc", u"日本"})},
      {"empty multi-string", "NoItems", RegValue::MultiString({})},
      {"dword", "Action_Length", RegValue::Dword(0xDEADBEEF)},
      {"dword of 3 bytes", "Short", RegValue::Binary(Bytes("\x01\x02\x03"), kRegDword)},
      {"qword", "Stamp", RegValue::Qword(0xFFFFFFFFFFFFFFFFull)},
      {"empty binary", "NoBytes", RegValue::Binary({})},
      {"long binary", "Blob", RegValue::Binary(std::vector<uint8_t>(1000, 0xAB))},
      {"REG_NONE", "None", RegValue::Binary(Bytes("\x01"), kRegNone)},
      {"unknown type", "Custom", RegValue::Binary(Bytes("\x01\x02"), 0x20000)},
  };
}

TEST(RegFormat, EveryValueReadsBackExactly) {
  std::string text = std::string(kHeader) +
                     "[HKEY_LOCAL_MACHINE\\SOFTWARE]\n\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Quillon]\n";
  for (const ValueCase& c : EveryKindOfValue()) {
    std::string line;
    ASSERT_TRUE(FormatRegValue(c.name, c.value, &line)) << c.what;
    size_t start = 0;
    // Long values wrap onto continued lines. The loop runs while start <= size, so the last
    // segment is checked too, and it ends once start passes the end. Only names under 10 bytes are
    // held to 80 characters.
    while (start <= line.size()) {  // every physical line stays short
      size_t end = line.find('\n', start);
      if (end == std::string::npos) end = line.size();
      if (c.name.size() < 10) {
        EXPECT_LE(end - start, 80u) << c.what;
      }
      start = end + 1;
    }
    text += line + "\n";
  }
  text += "\n";
  RegParseResult parsed = ParseRegFile(text);
  EXPECT_EQ(parsed.header, RegHeader::kVersion5);
  for (const auto& e : parsed.errors) ADD_FAILURE() << "line " << e.line << ": " << e.message;
  auto reg = Load(parsed);
  for (const ValueCase& c : EveryKindOfValue()) {
    RegValue got;
    ASSERT_EQ(reg->GetValue("SOFTWARE\\Quillon", c.name, &got), RegStatus::kOk) << c.what;
    EXPECT_EQ(got, c.value) << c.what;
  }
  // Exporting the loaded store must reproduce the built text exactly: the same header, key
  // sections, blank lines and value lines.
  EXPECT_EQ(Export(*reg), text);
}

TEST(RegFormat, ReadsTheFormsWindowsWrites) {
  struct Case {
    std::string line;
    RegValue want;
  } cases[] = {
      {"\"a\"=\"x\"", RegValue::String(u"x")},
      {"@=\"default\"", RegValue::String(u"default")},
      {"\"a\" = \"spaces around =\"", RegValue::String(u"spaces around =")},
      {"\"a\"=\"C:\\\\dir\\\\\\\"q\\\"\"", RegValue::String(u"C:\\dir\\\"q\"")},
      {"\"a\"=dword:0000001F", RegValue::Dword(31)},
      {"\"a\"=DWORD:1f", RegValue::Dword(31)},
      {"\"a\"=dword:ffffffff  ", RegValue::Dword(0xFFFFFFFF)},
      {"\"a\"=hex(b):01,00,00,00,00,00,00,80", RegValue::Qword(0x8000000000000001ull)},
      {"\"a\"=hex:", RegValue::Binary({})},
      {"\"a\"=hex: 0a , B,ff,", RegValue::Binary({0x0A, 0x0B, 0xFF})},
      {"\"a\"=hex(2):25,00,41,00,25,00,00,00", RegValue::String(u"%A%", kRegExpandSz)},
      {"\"a\"=hex(7):61,00,00,00,62,00,00,00,00,00", RegValue::MultiString({u"a", u"b"})},
      {"\"a\"=hex(0):", RegValue::Binary({}, kRegNone)},
      {"\"a\"=hex(1):41,00,00,00", RegValue::String(u"A")},
      {"\"a\"=hex:01,02,\\\n  03,04,\\\n\t05", RegValue::Binary({1, 2, 3, 4, 5})},
      {"\"a\"=hex:\\\n  01", RegValue::Binary({1})},
      {"\"a\"=hex:01,02,\\   \r\n  03\r", RegValue::Binary({1, 2, 3})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    RegParseResult parsed =
        ParseRegFile(std::string(kHeader) + "[HKEY_LOCAL_MACHINE\\K]\n" + c.line + "\n");
    EXPECT_TRUE(parsed.errors.empty()) << parsed.errors[0].message;
    ASSERT_EQ(parsed.entries.size(), 2u);
    EXPECT_EQ(parsed.entries[1].kind, RegEntry::kValue);
    EXPECT_EQ(parsed.entries[1].line, 4u);
    EXPECT_EQ(parsed.entries[1].value, c.want);
  }
}

// Each bad line sits between two good keys: it is reported with its line
// number and everything else is kept.
TEST(RegFormat, BadLinesAreReportedAndTheRestKept) {
  const std::string huge(1 << 20, 'x');
  // Among the cases: a DWORD of 9 hex digits, a three-digit hex byte, an empty hex item and a hex
  // type too large for 32 bits. Others are a name of 16384 characters, an empty or doubled key
  // path part, a 256-character part, a CR inside a key, deleting the hive itself, and any hive
  // other than HKEY_LOCAL_MACHINE.
  const std::string cases[] = {
      "garbage",
      std::string("\x00\x01\x02\xff\xfe binary", 12),
      huge,
      "\"a\"=\"unterminated",
      "\"a\"=\"x\" trailing",
      "\"a\"=\"C:\\Temp\"",  // an unescaped backslash
      "\"a\"=\"\xff\xfe\"",  // not UTF-8
      "\"a\"",
      "\"a\"=",
      "\"a\"=str:text",
      "\"unterminated name=\"x\"",
      "\"a\"=dword:123456789",
      "\"a\"=dword:",
      "\"a\"=dword:12g",
      "\"a\"=hex:0g",
      "\"a\"=hex:123",
      "\"a\"=hex:01,,02",
      "\"a\"=hex(zz):00",
      "\"a\"=hex(1:00",
      "\"a\"=hex(123456789):00",
      "\"" + std::string(16384, 'n') + "\"=\"too long a name\"",
      "\"a\"=\"" + huge,
      "[HKEY_LOCAL_MACHINE\\no closing bracket",
      "[HKEY_LOCAL_MACHINE\\a]trailing",
      "[HKEY_LOCAL_MACHINE\\a\\\\b]",
      "[HKEY_LOCAL_MACHINE\\a\\]",
      "[HKEY_LOCAL_MACHINE\\" + std::string(256, 'k') + "]",
      "[HKEY_LOCAL_MACHINE\\" + huge + "]",
      "[HKEY_LOCAL_MACHINE\\a\rb]",
      "[-HKEY_LOCAL_MACHINE]",
      "[]",
      "[HKEY_CURRENT_USER\\Software]",
      "[HKLM\\SOFTWARE]",
  };
  for (const std::string& bad : cases) {
    SCOPED_TRACE(bad.substr(0, 60));
    std::string text = std::string(kHeader) + "[HKEY_LOCAL_MACHINE\\Before]\n\"v\"=\"1\"\n" + bad +
                       "\n[HKEY_LOCAL_MACHINE\\After]\n\"v\"=\"2\"\n";
    RegParseResult parsed = ParseRegFile(text);
    // Exactly one error per case shows that the parser resumes on the next line without losing the
    // After key.
    ASSERT_EQ(parsed.errors.size(), 1u);
    EXPECT_EQ(parsed.errors[0].line, 5u);
    auto reg = Load(parsed);
    RegValue v;
    ASSERT_EQ(reg->GetValue("Before", "v", &v), RegStatus::kOk);
    EXPECT_EQ(v, RegValue::String(u"1"));
    ASSERT_EQ(reg->GetValue("After", "v", &v), RegStatus::kOk);
    EXPECT_EQ(v, RegValue::String(u"2"));
  }
}

TEST(RegFormat, ValuesWithoutAUsableKeyAreReportedOneByOne) {
  std::string text = std::string(kHeader) +
                     "\"orphan\"=\"1\"\n"                    // 3: before any key
                     "[HKEY_CURRENT_USER\\x]\n"               // 4
                     "\"a\"=\"1\"\n"                          // 5
                     "\"b\"=hex:01,\\\n  02\n"                // 6-7
                     "[-HKEY_LOCAL_MACHINE\\Gone]\n"          // 8
                     "\"c\"=\"1\"\n"                          // 9
                     "[HKEY_LOCAL_MACHINE\\Good]\n"           // 10
                     "\"d\"=\"1\"";                           // 11, no final newline
  RegParseResult parsed = ParseRegFile(text);
  std::vector<size_t> lines;
  for (const auto& e : parsed.errors) lines.push_back(e.line);
  // An orphan value, a key in another hive, each value under that key, and a value under a deleted
  // key are reported one by one. A continued value is reported at its first line, 6, and the
  // deletion header itself is no error.
  EXPECT_EQ(lines, (std::vector<size_t>{3, 4, 5, 6, 9}));
  auto reg = Load(parsed);
  RegValue v;
  EXPECT_EQ(reg->GetValue("Good", "d", &v), RegStatus::kOk);
}

TEST(RegFormat, AFileCutShortKeepsEverythingBeforeTheCut) {
  // A hex list cut off, then a key written after it (two writers, no lock),
  // and a file that ends inside a continued hex list.
  std::string text = std::string(kHeader) +
                     "[HKEY_LOCAL_MACHINE\\A]\n"
                     "\"x\"=\"1\"\n"
                     "\"blob\"=hex:01,02,\\\n"
                     "[HKEY_LOCAL_MACHINE\\B]\n"
                     "\"y\"=hex:01,\\\n"
                     "  02,\\";
  RegParseResult parsed = ParseRegFile(text);
  // The cut blob is reported at its first line when a key header follows the continuation. The
  // file ending inside y's continued list is reported at y's first line.
  ASSERT_EQ(parsed.errors.size(), 2u);
  EXPECT_EQ(parsed.errors[0].line, 5u);
  EXPECT_EQ(parsed.errors[1].line, 7u);
  auto reg = Load(parsed);
  RegValue v;
  EXPECT_EQ(reg->GetValue("A", "x", &v), RegStatus::kOk);
  // Key B is still created from its header, even though its only value is lost.
  EXPECT_EQ(reg->OpenKey("B"), RegStatus::kOk);
  EXPECT_EQ(reg->GetValue("B", "y", &v), RegStatus::kNotFound);
}

TEST(RegFormat, DuplicatesFirstWinsAndDeletionsStartOver) {
  std::string text = std::string(kHeader) +
                     "[HKEY_LOCAL_MACHINE\\K]\n"
                     "\"a\"=\"first\"\n"
                     "\"A\"=\"second\"\n"
                     "\"gone\"=\"x\"\n"
                     "\"again\"=\"1\"\n"
                     "\"again\"=-\n"
                     "\"again\"=\"3\"\n"
                     "[HKEY_LOCAL_MACHINE\\k]\n"
                     "\"a\"=\"third\"\n"
                     "\"b\"=\"merged\"\n"
                     "\"gone\"=-\n"
                     "[HKEY_LOCAL_MACHINE\\K\\Sub]\n"
                     "\"s\"=\"old\"\n"
                     "[HKEY_LOCAL_MACHINE\\K\\Sub\\Deep]\n"
                     "\"d\"=\"x\"\n"
                     "[-HKEY_LOCAL_MACHINE\\k\\sub]\n"
                     "[HKEY_LOCAL_MACHINE\\K\\Sub]\n"
                     "\"s\"=\"new\"\n";
  RegParseResult parsed = ParseRegFile(text);
  ASSERT_TRUE(parsed.errors.empty());
  auto reg = Load(parsed);
  std::vector<std::pair<std::string, RegValue>> values;
  ASSERT_EQ(reg->ListValues("k", &values), RegStatus::kOk);
  std::vector<std::pair<std::string, RegValue>> want = {
      {"a", RegValue::String(u"first")},
      {"again", RegValue::String(u"3")},
      {"b", RegValue::String(u"merged")},
  };
  EXPECT_EQ(values, want);
  RegValue v;
  ASSERT_EQ(reg->GetValue("K\\SUB", "s", &v), RegStatus::kOk);
  EXPECT_EQ(v, RegValue::String(u"new"));
  EXPECT_EQ(reg->OpenKey("K\\Sub\\Deep"), RegStatus::kNotFound);

  // Into a store that has values already, an import replaces them, and
  // deleting what is missing is no error.
  ASSERT_EQ(reg->SetValue("K", "b", RegValue::Dword(1)), RegStatus::kOk);
  // Deleting a missing key or value is no error. Against values already in the store, the import
  // replaces, so "B" overwrites "b".
  RegParseResult more = ParseRegFile(std::string(kHeader) +
                                     "[-HKEY_LOCAL_MACHINE\\Missing]\n"
                                     "[HKEY_LOCAL_MACHINE\\K]\n\"nothing\"=-\n\"B\"=\"imported\"\n");
  ASSERT_EQ(ApplyRegEntries(more.entries, reg.get()), RegStatus::kOk);
  ASSERT_EQ(reg->GetValue("K", "b", &v), RegStatus::kOk);
  EXPECT_EQ(v, RegValue::String(u"imported"));
}

TEST(RegFormat, ReadsWindowsExportsAndOtherEncodings) {
  const std::string body =
      "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Quillon]\r\n"
      "\"Name\"=\"é 日本 \U0001F600\"\r\n"
      "\"Path\"=hex(2):25,00,41,00,\\\r\n"
      "  25,00,00,00\r\n"
      "\r\n";
  struct Case {
    const char* what;
    std::string bytes;
    RegHeader header;
  } cases[] = {
      {"UTF-16LE with BOM, CRLF",
       WindowsExportBytes("Windows Registry Editor Version 5.00\r\n\r\n" + body),
       RegHeader::kVersion5},
      {"UTF-8 with BOM", "\xEF\xBB\xBFWindows Registry Editor Version 5.00\r\n\r\n" + body,
       RegHeader::kVersion5},
      {"no header", body, RegHeader::kNone},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RegParseResult parsed = ParseRegFile(c.bytes);
    EXPECT_EQ(parsed.header, c.header);
    EXPECT_TRUE(parsed.errors.empty());
    auto reg = Load(parsed);
    RegValue v;
    ASSERT_EQ(reg->GetValue("SOFTWARE\\Quillon", "Name", &v), RegStatus::kOk);
    EXPECT_EQ(v, RegValue::String(u"é 日本 \U0001F600"));
    ASSERT_EQ(reg->GetValue("SOFTWARE\\Quillon", "Path", &v), RegStatus::kOk);
    EXPECT_EQ(v, RegValue::String(u"%A%", kRegExpandSz));
  }

  // The bytes after the BOM are 'A', an unpaired 0xD800 and one leftover byte.
  RegParseResult bad = ParseRegFile(std::string("\xFF\xFE\x41\x00\x00\xD8\x42", 7));
  ASSERT_EQ(bad.errors.size(), 3u);  // odd length, unpaired surrogate, then the text "A?"
  EXPECT_EQ(bad.errors[0].line, 0u);
  EXPECT_EQ(bad.errors[1].line, 0u);
  // A byte-swapped BOM is reported as a single error.
  EXPECT_EQ(ParseRegFile("\xFE\xFFstuff").errors.size(), 1u);
}

TEST(RegFormat, Regedit4TextIsInTheAnsiCodePage) {
  // The ANSI code page follows LC_ALL, which is set here to CP1252.
  test::ScopedEnv locale("LC_ALL", "en_US.CP1252");
  std::string text =
      "REGEDIT4\r\n\r\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Caf\xE9]\r\n"
      "\"Name\"=\"caf\xE9\"\r\n"
      "\"Exp\"=hex(2):25,41,25,e9,00\r\n"
      "\"Multi\"=hex(7):61,00,e9,00,00\r\n"
      "\"Bad\"=hex(1):81,00\r\n";  // 0x81 has no character in CP1252
  RegParseResult parsed = ParseRegFile(text);
  EXPECT_EQ(parsed.header, RegHeader::kRegedit4);
  ASSERT_EQ(parsed.errors.size(), 1u);
  EXPECT_EQ(parsed.errors[0].line, 7u);
  auto reg = Load(parsed);
  RegValue v;
  ASSERT_EQ(reg->GetValue("SOFTWARE\\Café", "Name", &v), RegStatus::kOk);
  EXPECT_EQ(v, RegValue::String(u"café"));
  ASSERT_EQ(reg->GetValue("SOFTWARE\\Café", "Exp", &v), RegStatus::kOk);
  EXPECT_EQ(v, RegValue::String(u"%A%é", kRegExpandSz));
  ASSERT_EQ(reg->GetValue("SOFTWARE\\Café", "Multi", &v), RegStatus::kOk);
  EXPECT_EQ(v, RegValue::MultiString({u"a", u"é"}));
}

TEST(RegFormat, NamesTheTextCannotHoldAreRefused) {
  // An empty path names the root. A key path part holds at most 255 characters, and a path holds
  // at most 512 parts. Empty parts and line breaks are refused.
  EXPECT_TRUE(IsValidKeyPath(""));
  EXPECT_TRUE(IsValidKeyPath(std::string(255, 'k')));
  EXPECT_TRUE(IsValidKeyPath("日本"));
  EXPECT_FALSE(IsValidKeyPath(std::string(256, 'k')));
  EXPECT_FALSE(IsValidKeyPath("a\\\\b"));
  EXPECT_FALSE(IsValidKeyPath("a\\"));
  EXPECT_FALSE(IsValidKeyPath("a\nb"));
  std::string deep = "k";
  for (int i = 1; i < 512; ++i) deep += "\\k";
  EXPECT_TRUE(IsValidKeyPath(deep));
  EXPECT_FALSE(IsValidKeyPath(deep + "\\k"));
  // A value name holds at most 16383 characters, may be empty for the default value, and may not
  // contain a NUL or a line break.
  EXPECT_TRUE(IsValidValueName(""));
  EXPECT_TRUE(IsValidValueName(std::string(16383, 'n')));
  EXPECT_FALSE(IsValidValueName(std::string(16384, 'n')));
  EXPECT_FALSE(IsValidValueName(std::string("a\0b", 3)));
  EXPECT_FALSE(IsValidValueName("a\r"));

  std::string line;
  EXPECT_FALSE(FormatRegValue("two\nlines", RegValue::Dword(1), &line));
  auto reg = NewMemRegistry();  // the in-memory store takes any name
  ASSERT_EQ(reg->SetValue("K", "two\nlines", RegValue::Dword(1)), RegStatus::kOk);
  std::string text;
  // The in-memory store holds the name, but export refuses it rather than writing a line that
  // would not parse back. A missing start key gives kNotFound.
  EXPECT_EQ(ExportRegText(*reg, "", &text), RegStatus::kInvalidParameter);
  EXPECT_EQ(ExportRegText(*reg, "Missing", &text), RegStatus::kNotFound);
}

// A sample with every kind of line, for the damage tests below.
std::string SampleText() {
  // Values alternate between two keys: even positions go to Sub and odd ones to Quillon.
  auto reg = NewMemRegistry();
  int n = 0;
  for (const ValueCase& c : EveryKindOfValue())
    EXPECT_EQ(reg->SetValue(n++ % 2 ? "SOFTWARE\\Quillon" : "SOFTWARE\\Quillon\\Sub", c.name,
                            c.value),
              RegStatus::kOk);
  return Export(*reg);
}

// Whatever the damage, the reader keeps going, and what it keeps is
// written back so that it reads the same again without errors.
TEST(RegFormat, DamagedTextNeverBreaksTheReaderOrTheWriter) {
  const std::string sample = SampleText();
  // A fixed seed makes every round repeat identically from run to run.
  std::mt19937 rng(20240613);
  std::string alphabet = "\n\r\\\",=[]@-:;(){}0aFx \t\xff\xfe";
  alphabet.push_back('\0');
  for (int round = 0; round < 400; ++round) {
    std::string text = sample;
    // Each round makes 1 to 8 edits. An edit inserts a syntax character, erases 1 to 20 bytes,
    // overwrites one byte with a random value, or inserts a copy of up to 199 bytes from elsewhere
    // in the text.
    int edits = 1 + static_cast<int>(rng() % 8);
    for (int i = 0; i < edits; ++i) {
      // at may equal the size, so an insertion can append at the very end.
      size_t at = rng() % (text.size() + 1);
      switch (rng() % 4) {
        case 0:
          text.insert(at, 1, alphabet[rng() % alphabet.size()]);
          break;
        case 1:
          if (at < text.size()) text.erase(at, 1 + rng() % 20);
          break;
        case 2:
          if (at < text.size()) text[at] = static_cast<char>(rng());
          break;
        case 3:
          if (!text.empty()) text.insert(at, text.substr(rng() % text.size(), rng() % 200));
          break;
      }
    }
    RegParseResult parsed = ParseRegFile(text);
    auto reg = Load(parsed);
    std::string written = Export(*reg);
    RegParseResult again = ParseRegFile(written);
    // Whatever was kept must export to text that parses cleanly, and loading it again must export
    // the same text: a fixed point after one pass.
    ASSERT_TRUE(again.errors.empty()) << "round " << round << ": " << again.errors[0].message;
    auto reread = Load(again);
    ASSERT_EQ(Export(*reread), written) << "round " << round;
  }
}

TEST(RegFormat, EveryValueCompleteBeforeACutSurvivesIt) {
  const std::string sample = SampleText();
  RegParseResult full = ParseRegFile(sample);
  ASSERT_TRUE(full.errors.empty());
  // Where each value's text ends: the end of its last (continued) line.
  std::vector<size_t> lineStart{0};
  for (size_t i = 0; i < sample.size(); ++i)
    if (sample[i] == '\n') lineStart.push_back(i + 1);
  auto lineEnd = [&](size_t line) { return lineStart[line] - 1; };  // 1-based line's '\n'
  std::vector<std::pair<const RegEntry*, size_t>> values;
  for (const RegEntry& e : full.entries) {
    if (e.kind != RegEntry::kValue) continue;
    size_t line = e.line;
    while (sample[lineEnd(line) - 1] == '\\') ++line;
    values.push_back({&e, lineEnd(line)});
  }
  // Tries every prefix length, from the empty text to the whole sample.
  for (size_t cut = 0; cut <= sample.size(); ++cut) {
    auto reg = Load(ParseRegFile(std::string_view(sample).substr(0, cut)));
    for (const auto& [e, end] : values) {
      // end is the offset of the value's final '\n', and the prefix stops before offset cut. When
      // end equals cut, only that newline is missing, and the value must still be read.
      if (end > cut) continue;
      RegValue got;
      ASSERT_EQ(reg->GetValue(e->key, e->name, &got), RegStatus::kOk) << "cut " << cut;
      ASSERT_EQ(got, e->value) << "cut " << cut << " value " << e->name;
    }
  }
}

}  // namespace
}  // namespace zel::platform
