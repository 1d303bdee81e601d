/*
 * Checks MBWC's conversions between multibyte text in a numbered code page and UTF-16, in both
 * directions. It covers the count each call returns, the buffer and output-string contents, and
 * which error code is reported. The fixture clears LC_ALL and LC_CTYPE and sets LANG to a UTF-8
 * locale, so code page 0 means UTF-8 unless a test overrides LANG in an inner scope. Returned
 * counts include the terminator. A failed call returns 0 and leaves its output untouched.
 */
#include "common/mbwc.h"

#include <gtest/gtest.h>

#include "platform/codepage.h"
#include "support/test_root.h"

namespace {

using zel::test::ScopedEnv;

// The name gives the code page; the cases pass it wherever UTF-8 must be chosen explicitly rather
// than through code page 0.
constexpr uint32_t kUtf8 = 65001;
// The same flag is used in both directions, so the cases show it makes an unmappable UTF-16
// character fail in WCToMB as well as an invalid byte in MBToWC.
constexpr uint32_t kStrict = MBWC::kMbErrInvalidChars;

// The locale decides code page 0; pin it so the cases do not depend on the
// machine.
class MbwcTest : public ::testing::Test {
 protected:
  // A null value leaves the variable unset, so an LC_ALL or LC_CTYPE inherited from the machine
  // cannot override LANG.
  ScopedEnv lcAll_{"LC_ALL", nullptr};
  ScopedEnv lcCtype_{"LC_CTYPE", nullptr};
  ScopedEnv lang_{"LANG", "en_US.UTF-8"};
};

TEST_F(MbwcTest, MBToWCChecksTheCapacityBeforeWriting) {
  struct Case {
    const char* text;
    // Counted in UTF-16 units including the terminator: "abcde" needs 6, so capacity 5 is refused.
    int capacity;
    uint32_t codePage;
    uint32_t flags;
    int want;
    std::u16string wantText;  // when want > 0
  } cases[] = {
      {"abcde", 5, 0, 0, 0, u""},  // 6 units needed: refused, nothing written
      {"abcde", 6, 0, 0, 6, u"abcde"},
      {"abcde", 100, 0, 0, 6, u"abcde"},
      {"", 1, 0, 0, 1, u""},
      {"", 0, 0, 0, 0, u""},
      {"\xC3\xA9t\xC3\xA9", 4, kUtf8, 0, 4, u"\u00E9t\u00E9"},  // counts units, not bytes
      {"\xE9t\xE9", 4, 1252, 0, 4, u"\u00E9t\u00E9"},
      {"\xF0\x9F\x98\x80", 2, kUtf8, 0, 0, u""},  // a pair and the terminator need 3
      {"\xF0\x9F\x98\x80", 3, kUtf8, 0, 3, u"\U0001F600"},
      {"a\xFF", 10, kUtf8, 0, 3, u"a\uFFFD"},
      {"a\xFF", 10, kUtf8, kStrict, 0, u""},
      {"abc", 10, 4242, 0, 0, u""},  // unknown code page
      {nullptr, 10, 0, 0, 0, u""},
  };
  for (const auto& c : cases) {
    // A null text would be undefined when streamed as char*, so it is shown as "(null)".
    SCOPED_TRACE(testing::Message() << (c.text ? c.text : "(null)") << " cap " << c.capacity);
    char16_t buffer[16];
    // Prefilling with '#' lets a failed call be caught by checking that the first unit is still
    // '#'.
    std::fill(std::begin(buffer), std::end(buffer), u'#');
    EXPECT_EQ(MBWC::MBToWC(c.text, buffer, c.capacity, c.codePage, c.flags), c.want);
    if (c.want > 0) {
      // Building the string stops at the first zero unit, so this also proves the terminator was
      // written in the right place.
      EXPECT_EQ(std::u16string(buffer), c.wantText);
    } else {
      EXPECT_EQ(buffer[0], u'#') << "a failed conversion wrote into the buffer";
    }
  }
}

TEST_F(MbwcTest, MBToWStringForms) {
  struct Case {
    const char* text;
    uint32_t codePage;
    uint32_t flags;
    int wantCount;
    std::u16string wantText;
    uint32_t wantError;  // when wantCount is 0
  } cases[] = {
      {"", 0, 0, 1, u"", 0},
      {"trap text", 0, 0, 10, u"trap text", 0},
      {"\xC3\xA9", 0, 0, 2, u"\u00E9", 0},
      {"\x93\xFA\x96\x7B", 932, 0, 3, u"\u65E5\u672C", 0},
      {"x\x81y", 1252, 0, 4, u"x\uFFFDy", 0},
      {"x\x81y", 1252, kStrict, 0, u"", 1113},
      {"abc", 4242, 0, 0, u"", 87},
      {nullptr, 0, 0, 0, u"", 87},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << (c.text ? c.text : "(null)") << " cp " << c.codePage);
    // Both sentinels are there to show that a failing call leaves the output string alone and that
    // a succeeding call does not touch the error code.
    std::u16string out = u"previous";
    uint32_t error = 4711;
    // The count includes the terminator: "trap text" has 9 characters and returns 10, and ""
    // returns 1.
    int count = MBWC::MBToWString(c.text, out, c.codePage, c.flags, &error);
    EXPECT_EQ(count, c.wantCount);
    if (c.wantCount > 0) {
      EXPECT_EQ(out, c.wantText);
      EXPECT_EQ(error, 4711u) << "the error code is written only on failure";
    } else {
      EXPECT_EQ(out, u"previous") << "out is replaced only on success";
      EXPECT_EQ(error, c.wantError);
    }
    // Without a place for the error code the result is the same.
    std::u16string again;
    EXPECT_EQ(MBWC::MBToWString(c.text, again, c.codePage, c.flags), c.wantCount);

    uint32_t error2 = 4711;
    // This overload returns the text itself; failing cases expect u"", so failure shows up as an
    // empty result.
    EXPECT_EQ(MBWC::MBToWString(c.text, &error2, c.codePage, c.flags), c.wantText);
    EXPECT_EQ(error2, c.wantCount > 0 ? 4711u : c.wantError);
    EXPECT_EQ(MBWC::MBToWString(c.text, nullptr, c.codePage, c.flags), c.wantText);
  }
}

TEST_F(MbwcTest, WCToMBForms) {
  // A u"" literal cannot hold an unpaired surrogate, so the lone high surrogate is spliced in as a
  // char16_t between 'a' and 'b'.
  const std::u16string lonePair = std::u16string(u"a") + char16_t(0xD800) + u"b";
  struct Case {
    const char16_t* text;
    uint32_t codePage;
    uint32_t flags;
    // Bytes including the terminator: U+00E9 takes 2 bytes and U+20AC takes 3 in UTF-8, so 2 + 3 +
    // 1 = 6.
    int wantCount;
    std::string wantText;
    uint32_t wantError;
  } cases[] = {
      {u"", kUtf8, 0, 1, "", 0},
      {u"\u00E9\u20AC", kUtf8, 0, 6, "\xC3\xA9\xE2\x82\xAC", 0},
      {u"\U0001F600", kUtf8, 0, 5, "\xF0\x9F\x98\x80", 0},
      {u"\u00E9\u20AC", 1252, 0, 3, "\xE9\x80", 0},
      {u"x\u65E5y", 1252, 0, 4, "x?y", 0},  // the default character
      {u"x\u65E5y", 1252, MBWC::kWcErrInvalidChars, 0, "", 1113},
      {u"x\u65E5y", 1252, kStrict, 0, "", 1113},
      {lonePair.c_str(), kUtf8, 0, 4, "a?b", 0},
      {lonePair.c_str(), kUtf8, MBWC::kWcErrInvalidChars, 0, "", 1113},
      {u"\u65E5\u672C", 932, 0, 5, "\x93\xFA\x96\x7B", 0},
      {u"abc", 4242, 0, 0, "", 87},
      {nullptr, kUtf8, 0, 0, "", 87},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "cp " << c.codePage << " want " << c.wantText);
    std::string out = "previous";
    uint32_t error = 4711;
    EXPECT_EQ(MBWC::WCToMBString(c.text, out, c.codePage, c.flags, &error), c.wantCount);
    // On failure the output keeps its earlier contents.
    EXPECT_EQ(out, c.wantCount > 0 ? c.wantText : "previous");
    EXPECT_EQ(error, c.wantCount > 0 ? 4711u : c.wantError);

    uint32_t error2 = 4711;
    EXPECT_EQ(MBWC::WCToMB(c.text, &error2, c.codePage, c.flags), c.wantText);
    EXPECT_EQ(error2, c.wantCount > 0 ? 4711u : c.wantError);
    EXPECT_EQ(MBWC::WCToMB(c.text, nullptr, c.codePage, c.flags), c.wantText);
  }
}

// Each inner ScopedEnv changes LANG only for its block; the last expectation shows that code page
// 0 is back to UTF-8 once those blocks end.
TEST_F(MbwcTest, CodePageZeroFollowsTheLocale) {
  {
    ScopedEnv lang("LANG", "en_US.CP1252");
    EXPECT_EQ(MBWC::WCToMB(u"\u00E9", nullptr, 0, 0), "\xE9");
    EXPECT_EQ(MBWC::MBToWString("\xE9", nullptr, 0, 0), u"\u00E9");
  }
  {
    ScopedEnv lang("LANG", "ja_JP.SJIS");
    EXPECT_EQ(MBWC::WCToMB(u"\u65E5", nullptr, 0, 0), "\x93\xFA");
  }
  EXPECT_EQ(MBWC::WCToMB(u"\u00E9", nullptr, 0, 0), "\xC3\xA9");
}

}  // namespace
