// SMS text encoding and pager number checks.
#include "sms_text.h"

#include <gtest/gtest.h>

namespace qx {
namespace {

TEST(SmsText, GsmTextWhenAsciiFits) {
  // ASCII that fits the GSM set stays as text. A tab becomes a blank, CRLF and lone CR become LF,
  // and the text stops at 160. "x" plus 79 braces uses 1 + 158 = 159, and an 80th brace would need
  // 161.
  struct Case {
    std::u16string in;
    std::string out;
  } cases[] = {
      {u"Outbreak on 3 hosts", "Outbreak on 3 hosts"},
      {u"", ""},
      {u"a\tb\r\nc\rd", "a b\nc\nd"},
      {std::u16string(200, u'x'), std::string(160, 'x')},
      // Extension characters take two of the 160.
      {std::u16string(100, u'['), std::string(80, '[')},
      {u"x" + std::u16string(100, u'{'), "x" + std::string(79, '{')},
  };
  for (const Case& c : cases) {
    SmsText sms = EncodeSms(c.in);
    EXPECT_FALSE(sms.ucs2);
    EXPECT_EQ(sms.payload, c.out);
  }
}

TEST(SmsText, Ucs2OtherwiseCutAt70Units) {
  SmsText e = EncodeSms(u"caf\u00e9");
  EXPECT_TRUE(e.ucs2);
  // One UCS-2 unit is four hex digits, so é gives 00E9. A backtick has no GSM place and also
  // forces UCS-2.
  EXPECT_EQ(e.payload, "00630061006600E9");
  EXPECT_TRUE(EncodeSms(u"back`tick").ucs2);

  SmsText longText = EncodeSms(std::u16string(100, u'\u65e5'));
  // 70 units of 日 give 70 × 4 = 280 hex digits.
  EXPECT_EQ(longText.payload.size(), 70u * 4);

  // A surrogate pair across the limit is dropped whole.
  std::u16string pairs = std::u16string(69, u'a') + u"\U0001F600";
  pairs[0] = u'\u00e9';
  SmsText cut = EncodeSms(pairs);
  // 69 units plus a two-unit pair make 71. The pair would cross 70, so 69 units remain.
  EXPECT_EQ(cut.payload.size(), 69u * 4);
}

TEST(SmsText, PagerNumbers) {
  // A number is digits with at most one leading "+". Blanks, quotes, line breaks, ";", "-" and 21
  // digits are all refused.
  for (const char* good : {"0123456789", "+491701234567", "1"}) EXPECT_TRUE(IsValidPagerNumber(good));
  for (const char* bad : {"", "+", "12 34", "123\"\r\nATD555", "12;34", "++1", "123456789012345678901",
                          "1-2"})
    EXPECT_FALSE(IsValidPagerNumber(bad)) << bad;
}

}  // namespace
}  // namespace qx
