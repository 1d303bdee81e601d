/*
 * Checks two text conversions: UTF-16 to UTF-8, with U+FFFD for lone surrogates, and narrow text
 * in the locale's code page to UTF-16. The narrow side picks its code page through LANG, with
 * LC_ALL and LC_CTYPE cleared. Both return buffers that the tests hold in MallocPtr.
 */
#include "common/text_conversion.h"

#include <gtest/gtest.h>

#include <string>

#include "support/test_root.h"

namespace {

using zel::MallocPtr;
using zel::test::ScopedEnv;

// Builds a string from raw code units, so that lone surrogates, which a u"" literal cannot hold,
// can be given as input.
std::u16string Units(std::initializer_list<char16_t> units) { return std::u16string(units); }

TEST(WideToUtf8, EncodesUnitsPairsAndLoneSurrogates) {
  struct Case {
    std::u16string in;
    std::string want;
  } cases[] = {
      {u"", ""},
      {u"Az~", "Az~"},
      {Units({0x00E9}), "\xC3\xA9"},
      {Units({0x0080}), "\xC2\x80"},
      {Units({0x07FF}), "\xDF\xBF"},
      {Units({0x0800}), "\xE0\xA0\x80"},
      {Units({0x20AC}), "\xE2\x82\xAC"},
      {Units({0xFFFF}), "\xEF\xBF\xBF"},
      {Units({0xD83D, 0xDE00}), "\xF0\x9F\x98\x80"},
      {Units({0xD800, 0xDC00}), "\xF0\x90\x80\x80"},
      {Units({0xDBFF, 0xDFFF}), "\xF4\x8F\xBF\xBF"},
      // Unpaired surrogates become U+FFFD; the unit after them is kept.
      {Units({0xD83D}), "\xEF\xBF\xBD"},
      {Units({0xDE00}), "\xEF\xBF\xBD"},
      {Units({0xD83D, 0x0041}), "\xEF\xBF\xBD" "A"},
      {Units({0xDE00, 0xD83D}), "\xEF\xBF\xBD\xEF\xBF\xBD"},
      {Units({0xD83D, 0xD83D, 0xDE00}), "\xEF\xBF\xBD\xF0\x9F\x98\x80"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.want);
    // Each call returns a new buffer, owned by MallocPtr for the rest of the iteration.
    MallocPtr<char> out(WideToUtf8(c.in.c_str()));
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(std::string(out.get()), c.want);
  }
  // A null input gives a null result, not an empty string.
  EXPECT_EQ(WideToUtf8(nullptr), nullptr);
}

// Every unit of 5000 × U+20AC takes three UTF-8 bytes, so the output is 15000 bytes; this checks
// that the buffer is sized for the widest BMP units.
TEST(WideToUtf8, LongTextOfWidestUnitsFits) {
  std::u16string text(5000, u'\u20AC');
  MallocPtr<char> out(WideToUtf8(text.c_str()));
  ASSERT_NE(out, nullptr);
  std::string s(out.get());
  ASSERT_EQ(s.size(), 15000u);
  EXPECT_EQ(s.substr(14997), "\xE2\x82\xAC");
}

TEST(AnsiToWideAlloc, CopiesInTheAnsiCodePage) {
  // LC_ALL and LC_CTYPE take precedence over LANG, so both are cleared for the per-case LANG to
  // choose the code page.
  ScopedEnv lcAll("LC_ALL", nullptr), lcCtype("LC_CTYPE", nullptr);
  struct Case {
    const char* lang;
    const char* in;
    std::u16string want;
  } cases[] = {
      {"en_US.UTF-8", "", u""},
      {"en_US.UTF-8", "detection list", u"detection list"},
      {"en_US.UTF-8", "caf\xC3\xA9", u"caf\u00E9"},
      {"en_US.UTF-8", "bad\xFF", u"bad\uFFFD"},
      {"en_US.CP1252", "caf\xE9", u"caf\u00E9"},
      {"ja_JP.SJIS", "\x93\xFA\x96\x7B", u"\u65E5\u672C"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.lang);
    ScopedEnv lang("LANG", c.lang);
    // A non-null sentinel, so the test can tell that the call overwrote the pointer.
    char16_t* raw = reinterpret_cast<char16_t*>(1);
    AnsiToWideAlloc(c.in, &raw);
    MallocPtr<char16_t> out(raw);
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(std::u16string(out.get()), c.want);
    // The buffer holds one spare zero unit after the terminator; reading it is in bounds only if
    // that unit was allocated.
    EXPECT_EQ(out.get()[c.want.size() + 1], u'\0') << "the spare unit is zero";
  }
}

// On each failure, null is written into the out pointer, replacing the sentinel.
TEST(AnsiToWideAlloc, FailureStoresNull) {
  char16_t* raw = reinterpret_cast<char16_t*>(1);
  AnsiToWideAlloc(nullptr, &raw);
  EXPECT_EQ(raw, nullptr);
  {
    ScopedEnv lcAll("LC_ALL", "xx_XX.CP4242");  // a code page iconv does not know
    raw = reinterpret_cast<char16_t*>(1);
    AnsiToWideAlloc("abc", &raw);
    EXPECT_EQ(raw, nullptr);
  }
  // A null out pointer is accepted and nothing is written.
  AnsiToWideAlloc("abc", nullptr);  // nothing to store into: no crash
}

}  // namespace
