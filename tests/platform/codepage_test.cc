#include "platform/codepage.h"

#include <gtest/gtest.h>

#include "support/test_root.h"

namespace zel::platform {
namespace {

using test::ScopedEnv;

TEST(CodePage, FromLocaleEnvironment) {
  struct Case {
    const char* lcAll;
    const char* lcCtype;
    const char* lang;
    uint32_t codePage;
    uint16_t langId;
  } cases[] = {
      {nullptr, nullptr, nullptr, 65001, 1033},
      {"C", nullptr, nullptr, 65001, 1033},
      {"POSIX", nullptr, "ja_JP.SJIS", 65001, 1033},  // LC_ALL wins
      {nullptr, nullptr, "ja_JP.UTF-8", 65001, 1041},
      {nullptr, "ja_JP.SJIS", "en_US.UTF-8", 932, 1041},
      {nullptr, nullptr, "en_US.CP1252", 1252, 1033},
      {nullptr, nullptr, "de_DE.ISO-8859-1", 28591, 1031},
      {nullptr, nullptr, "en_GB.utf8", 65001, 2057},
      {"", nullptr, "fr_FR.UTF-8@euro", 65001, 1036},
  };
  for (const auto& c : cases) {
    ScopedEnv a("LC_ALL", c.lcAll), b("LC_CTYPE", c.lcCtype), d("LANG", c.lang);
    EXPECT_EQ(AnsiCodePage(), c.codePage) << (c.lang ? c.lang : "") << (c.lcAll ? c.lcAll : "");
    EXPECT_EQ(SystemLanguageId(), c.langId) << (c.lang ? c.lang : "");
  }
}

TEST(CodePage, ConvertsKnownCodePages) {
  std::u16string w;
  ASSERT_EQ(ToWide(1252, "\xE9\x80", &w), kConvOk);
  EXPECT_EQ(w, u"\u00E9\u20AC");
  std::string n;
  ASSERT_EQ(FromWide(65001, w, &n), kConvOk);
  EXPECT_EQ(n, "\xC3\xA9\xE2\x82\xAC");
  ASSERT_EQ(ToWide(932, "\x93\xFA\x96\x7B", &w), kConvOk);  // 日本
  EXPECT_EQ(w, u"\u65E5\u672C");
  ASSERT_EQ(FromWide(kCodePageIso2022Jp, w, &n), kConvOk);
  EXPECT_EQ(n, "\x1B$BF|K\\\x1B(B");  // ends in ESC ( B after the flush
}

TEST(CodePage, InvalidInputIsReplacedOrRefused) {
  std::u16string w = u"keep";
  EXPECT_EQ(ToWide(65001, "a\xFF" "b", &w, /*strict=*/true), kConvNoUnicodeTranslation);
  EXPECT_EQ(w, u"keep");
  ASSERT_EQ(ToWide(65001, "a\xFF" "b", &w), kConvOk);
  EXPECT_EQ(w, u"a\uFFFDb");
  ASSERT_EQ(ToWide(1252, "\x81", &w), kConvOk);  // undefined in CP1252
  EXPECT_EQ(w, u"\uFFFD");
  std::string n;
  ASSERT_EQ(FromWide(1252, u"x\u65E5y", &n), kConvOk);
  EXPECT_EQ(n, "x?y");
  ASSERT_EQ(FromWide(65001, std::u16string(u"a") + char16_t(0xD800) + u"b", &n), kConvOk);
  EXPECT_EQ(n, "a?b");
  EXPECT_EQ(ToWide(4242, "x", &w), kConvInvalidParameter);
  // A replacement inside a JIS run goes out in ASCII mode.
  ASSERT_EQ(FromWide(kCodePageIso2022Jp, u"\u65E5\uFF71\u672C", &n), kConvOk);
  EXPECT_EQ(n, "\x1B$BF|\x1B(B?\x1B$BK\\\x1B(B");
}

TEST(CodePage, CutsAtCharacterBoundaries) {
  struct Case {
    uint32_t cp;
    std::string text;
    size_t max;
    size_t want;
  } cases[] = {
      {65001, "abc", 5, 3},
      {65001, "ab\xC3\xA9", 3, 2},           // never half of é
      {65001, "\xE2\x82\xAC\xE2\x82\xAC", 5, 3},
      {65001, "\xF0\x9F\x98\x80x", 3, 0},
      {932, "a\x93\xFA\x96\x7B", 2, 1},      // lead byte left out
      {932, "a\x93\xFA\x96\x7B", 3, 3},
      {932, "\xB1\xB2", 1, 1},               // half-width katakana is one byte
      {1252, "\xE9\xE9\xE9", 2, 2},
  };
  for (const auto& c : cases)
    EXPECT_EQ(CutAtCharBoundary(c.text.data(), c.text.size(), c.max, c.cp), c.want)
        << c.cp << " " << c.max;
}

}  // namespace
}  // namespace zel::platform
