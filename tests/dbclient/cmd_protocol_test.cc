/*
 * Checks CCmdProtocol, the tab-separated UTF-16 command text. It covers building text with Append
 * and AppendTime, constructing it from UTF-16LE bytes or narrow locale text, and reading fields
 * back with Extract, ExtractView and ExtractNumber under configurable separator sets. The
 * request-id test ties makeRequestId's packing to the callback pipe name and to the signed number
 * written in the text.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dbclient/cmd_protocol.h"
#include "dbclient/wire.h"
#include "support/test_root.h"

namespace {

using zel::dbclient::Utf16LeBytes;

// The bytes carry no terminating NUL, so the constructor has to stop at the given length.
CCmdProtocol FromText(std::u16string_view text) {
  std::string bytes = Utf16LeBytes(text, false);
  return CCmdProtocol(bytes.data(), static_cast<int>(bytes.size()));
}

TEST(CCmdProtocol, BuildsTabJoinedFieldsWithSignedUnsignedAndTimeNumbers) {
  CCmdProtocol cmd;
  // The unsigned value is written without a sign.
  cmd.Append(u"DB_COUNT_VIRUS").Append(int32_t{-5}).Append(uint32_t{4000000000u});
  // AppendTime of 0x100000007 writes only the low 32 bits, 7, while -1 stays -1. A tab inside an
  // appended field is kept as it is, so on reading it splits that field in two.
  cmd.AppendTime(int64_t{0x100000000} + 7).AppendTime(int64_t{-1}).Append(u"ROOT\tx");
  EXPECT_EQ(cmd.GetText(), u"DB_COUNT_VIRUS\t-5\t4000000000\t7\t-1\tROOT\tx");
  CCmdProtocol empty;
  // The first Append adds no separator and the second adds one, so two empty fields come out as a
  // single tab.
  empty.Append(u"");
  empty.Append(u"");
  EXPECT_EQ(empty.GetText(), u"\t") << "two empty fields";
}

TEST(CCmdProtocol, TextBuiltFromBytesOrNarrowTextContinuesWithASeparator) {
  CCmdProtocol fromBytes = FromText(u"A\tB");
  fromBytes.Append(u"C");
  EXPECT_EQ(fromBytes.GetText(), u"A\tB\tC");

  std::string nulTerminated = Utf16LeBytes(u"X\tY", true);
  // A length of -1 reads up to the UTF-16 NUL.
  CCmdProtocol fromNul(nulTerminated.data(), -1);
  EXPECT_EQ(fromNul.GetText(), u"X\tY");

  // Five bytes hold two whole code units; the odd trailing byte is dropped.
  std::string odd = Utf16LeBytes(u"AB", false) + "Z";
  EXPECT_EQ(CCmdProtocol(odd.data(), static_cast<int>(odd.size())).GetText(), u"AB");

  CCmdProtocol fromEmpty = FromText(u"");
  fromEmpty.Append(u"first");
  EXPECT_EQ(fromEmpty.GetText(), u"first");

  // The UTF-8 locale lets the narrow constructor turn the two-byte é into one code unit. A null
  // pointer gives empty text.
  zel::test::ScopedEnv locale("LC_ALL", "C.UTF-8");
  CCmdProtocol narrow("caf\xC3\xA9\t12");
  EXPECT_EQ(narrow.GetText(), u"caf\u00E9\t12");
  EXPECT_EQ(CCmdProtocol(static_cast<const char*>(nullptr)).GetText(), u"");
}

TEST(CCmdProtocol, ExtractionPastTheEndGivesEmptyFieldsAndZero) {
  CCmdProtocol cmd = FromText(u"a\t\tccc");
  EXPECT_EQ(cmd.Extract(), u"a");
  EXPECT_EQ(cmd.Extract(), u"") << "two separators in a row delimit an empty field";
  char16_t small[3];
  // Capacity 3 holds two characters and the NUL, so "ccc" is cut to "cc". The rest of the field is
  // still consumed, as AtEnd shows.
  cmd.Extract(small, 3);
  EXPECT_EQ(std::u16string(small), u"cc") << "cut to capacity - 1";
  EXPECT_TRUE(cmd.AtEnd());
  char16_t buf[8] = u"junk";
  // Past the end, Extract still writes an empty string over "junk".
  cmd.Extract(buf, 8);
  EXPECT_EQ(std::u16string(buf), u"");
  EXPECT_EQ(cmd.ExtractNumber(), 0);
  cmd.Extract(buf, 0);  // writes nothing
}

// Every character in the set splits on its own, and their order in the set does not matter. The
// trailing newline yields one last empty field whenever newline is a separator; with tab alone,
// newlines stay inside the fields.
TEST(CCmdProtocol, EverySeparatorCharacterSplitsOnItsOwn) {
  // One, two (the answers' own, scanned on a path of its own) and three
  // separator characters; views and copies give the same fields.
  struct Case {
    const char16_t* separator;
    std::vector<std::u16string> fields;
  } cases[] = {
      {u"\t", {u"r1a", u"r1b\nr2a", u"r2b;x\n"}},
      {u"\t\n", {u"r1a", u"r1b", u"r2a", u"r2b;x", u""}},
      {u"\n\t", {u"r1a", u"r1b", u"r2a", u"r2b;x", u""}},
      {u"\t\n;", {u"r1a", u"r1b", u"r2a", u"r2b", u"x", u""}},
  };
  for (const Case& c : cases) {
    CCmdProtocol copies = FromText(u"r1a\tr1b\nr2a\tr2b;x\n");
    CCmdProtocol views = FromText(u"r1a\tr1b\nr2a\tr2b;x\n");
    copies.SetSeparator(c.separator);
    views.SetSeparator(c.separator);
    for (const std::u16string& want : c.fields) {
      EXPECT_EQ(copies.Extract(), want);
      EXPECT_EQ(views.ExtractView(), want);
    }
    EXPECT_TRUE(views.AtEnd());
  }
}

// Leading whitespace, including \v, is skipped, one sign is accepted, and digits are read up to
// the first other character. The result wraps to 32 bits, so 4294967295 gives -1 and 4294967296
// gives 0. Longer fields keep their first 19 characters, 1234567890123456789, before the wrap.
TEST(CCmdProtocol, NumbersAreReadLikeTheWindowsFieldReader) {
  struct Case {
    const char16_t* field;
    int32_t want;
  } cases[] = {
      {u"42", 42},
      {u"  -12", -12},
      {u"+7x", 7},
      {u"\v 3", 3},
      {u"abc", 0},
      {u"", 0},
      {u"-", 0},
      {u"2147483647", 2147483647},
      {u"-2147483648", INT32_MIN},
      {u"4294967295", -1},  // an unsigned field: the same 32 bits
      {u"4294967296", 0},
      // Cut to 19 characters first.
      {u"12345678901234567890123", static_cast<int32_t>(static_cast<uint32_t>(1234567890123456789ull))},
      {u"99999999999999999999", static_cast<int32_t>(static_cast<uint32_t>(9999999999999999999ull))},
  };
  for (const Case& c : cases) {
    CCmdProtocol cmd = FromText(c.field);
    EXPECT_EQ(cmd.ExtractNumber(), c.want) << std::string(c.field, c.field + std::u16string(c.field).size());
  }
}

TEST(RequestId, HighBitsFromTheThreadLowBitsFromTheTick) {
  // The low half of the thread value, 0x5678, becomes the high half, and the low half of the tick,
  // 0xEF01, becomes the low half.
  EXPECT_EQ(makeRequestId(0x12345678, 0xABCDEF01), 0x5678EF01u);
  uint32_t id = makeRequestId(0x8001, 0x1234);
  EXPECT_EQ(id, 0x80011234u);
  EXPECT_EQ(zel::dbclient::CallbackPipeName(static_cast<int32_t>(id)), "DbCln_-2147413452");
  CCmdProtocol cmd;
  cmd.Append(u"DB_COUNT_VIRUS").Append(static_cast<int32_t>(id));
  EXPECT_EQ(cmd.GetText(), u"DB_COUNT_VIRUS\t-2147413452");
}

}  // namespace
