/*
 * Tests the trace level filter Passes against level map values, and AppendWideFormatV, a
 * printf-like formatter. The formatter appends UTF-16 into a std::u16string, stops at a unit limit
 * and follows the Windows wide conventions for %s and %S. The tests check its string, number and
 * odd formats, and how huge widths and precisions are held.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cstdarg>

#include "common/trace_levels.h"
#include "common/wide_format.h"

namespace zel::trace {
namespace {

// With map 0 or 4, every level passes. With 0x10004 or 0x10009, the low 16 bits act as a rank, and
// levels 256 and 200 pass regardless.
TEST(TraceLevels, FilterByRank) {
  struct Case {
    uint32_t map;
    unsigned level;
    bool passes;
  } cases[] = {
      {65540, 0, true},   {65540, 1, true},   {65540, 2, true},    {65540, 3, true},
      {65540, 4, true},   {65540, 'E', true}, {65540, 'F', true},  {65540, 'N', true},
      {65540, 5, false},  {65540, 8, false},  {65540, 'D', false}, {65540, 'I', false},
      {65540, 'W', false}, {65540, 256, true}, {0, 8, true},       {4, 'D', true},
      {0x1FFFF, 'D', false},  // low 16 bits read as signed: -1 lets only N through
      {0x1FFFF, 'N', true},   {0x10009, 'D', true}, {0x10009, 200, true},
  };
  for (const auto& c : cases)
    EXPECT_EQ(Passes(c.level, c.map), c.passes) << "map " << c.map << " level " << c.level;
}

// Turns the variadic arguments into a va_list for AppendWideFormatV and ends it before returning
// the result.
std::u16string Format(size_t limit, const char16_t* fmt, ...) {
  std::u16string out;
  va_list args;
  va_start(args, fmt);
  AppendWideFormatV(&out, limit, fmt, args);
  va_end(args);
  return out;
}

// In the wide form, %s and %ls take char16_t strings while %S and %hs take narrow ones; %c takes a
// wide character and %C a narrow one.
TEST(WideFormat, WindowsTextConversions) {
  EXPECT_EQ(Format(100, u"%s - %S", u"CQxNotifyDLL::Init", "narrow"),
            u"CQxNotifyDLL::Init - narrow");
  EXPECT_EQ(Format(100, u"%hs|%ls|%c|%C", "a", u"b", u'\u00E9', 'x'), u"a|b|\u00E9|x");
  EXPECT_EQ(Format(100, u"[%5s][%-3s][%.2s]", u"ab", u"c", u"xyz"), u"[   ab][c  ][xy]");
  EXPECT_EQ(Format(100, u"%s", static_cast<const char16_t*>(nullptr)), u"(null)");
}

TEST(WideFormat, NumbersAndOddFormats) {
  EXPECT_EQ(Format(100, u"%d %u %X %08x %lld %%", -5, 7u, 0xABu, 0x1fu, -1234567890123LL),
            u"-5 7 AB 0000001f -1234567890123 %");
  // 2.25 is exact in binary, so %.1f rounds the tie to even and gives 2.2.
  EXPECT_EQ(Format(100, u"%*d|%.1f", 4, 7, 2.25), u"   7|2.2");
  EXPECT_EQ(Format(100, u"100%"), u"100%");  // a lone percent at the end stays
  // An unknown conversion is copied through as written.
  EXPECT_EQ(Format(100, u"%y"), u"%y");
}

TEST(WideFormat, StopsAtTheLimitWithoutSplittingPairs) {
  EXPECT_EQ(Format(5, u"%s", u"abcdefgh"), u"abcde");
  // After 'a', one unit remains, but the surrogate pair needs two, so the pair is dropped whole.
  EXPECT_EQ(Format(2, u"a%s", u"\U0001F600"), u"a");
  EXPECT_EQ(Format(0, u"%d", 1), u"");
}

TEST(WideFormat, HugeWidthsAndPrecisionsAreHeldAtTheLargestInt) {
  // More digits than an int holds, and the most negative '*' width.
  EXPECT_EQ(Format(3, u"%99999999999s|", u"ab"), u"   ");
  EXPECT_EQ(Format(6, u"%.99999999999s|", u"ab"), u"ab|");
  // A negative '*' width means left-justify; INT_MIN's magnitude is held at INT_MAX, so "ab" is
  // followed by padding cut at 3.
  EXPECT_EQ(Format(3, u"%*s|", INT_MIN, u"ab"), u"ab ");
}

TEST(WideFormat, NumbersHoldHugeWidthsAndPrecisionsAtTheirBuffer) {
  // glibc would size a work area from these; a number prints at most 511 units.
  struct Case {
    const char16_t* format;
    std::u16string expected;
  } cases[] = {
      {u"%.420134201330e", u"1." + std::u16string(509, u'0')},
      {u"%2000000000.3f", std::u16string(506, u' ') + u"1.000"},
      {u"%-*.1f|", u"1.0" + std::u16string(508, u' ')},
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    // Only the format "%-*.1f|" has '*' at index 2, so only that case receives INT_MIN as its
    // width.
    std::u16string out = c.format[2] == u'*' ? Format(1000, c.format, INT_MIN, 1.0)
                                               : Format(1000, c.format, 1.0);
    EXPECT_EQ(out.substr(0, 511), c.expected) << "case " << i;
  }
  // The digit count is held at 511 units, 510 zeros and the 7, and the "|" after it still fits the
  // limit of 1000.
  std::u16string digits = Format(1000, u"%.99999999d|", 7);
  EXPECT_EQ(digits, std::u16string(510, u'0') + u"7|");
}

TEST(WideFormat, NothingFollowsAPairDroppedAtTheLimit) {
  // The output is always the start of what a larger limit gives.
  EXPECT_EQ(Format(3, u"ab%s x", u"😀"), u"ab");
  EXPECT_EQ(Format(3, u"ab😀x"), u"ab");
  // With a limit of 4 the pair fits whole, and the 'x' after it is cut.
  EXPECT_EQ(Format(4, u"ab😀x"), u"ab😀");
}

}  // namespace
}  // namespace zel::trace
