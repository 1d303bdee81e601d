#include "notify/templates.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "support/test_root.h"

namespace zel::notify {
namespace {

using test::ScopedEnv;

// Every test here reads UTF-8 unless it says otherwise.
class TemplatesTest : public ::testing::Test {
 protected:
  ScopedEnv lcAll_{"LC_ALL", "C.UTF-8"};
};

const int32_t kSmall[] = {3, 7, 11, 13};
const int32_t kWide[] = {1234567890, -12345678, 123456789, -123456789};
const int32_t kExtremes[] = {INT_MIN, INT_MAX, 0, -1};
const NotifyStringArgs kTexts = {"alpha", "", "gamma", nullptr};

struct Case {
  const char* tmpl;
  TemplateExpansion how;
  const char* message;
  const char* escaped = nullptr;  // the template after the call, when checked
};

// Runs one case: measures first (the template must not change), then
// expands into a buffer of exactly the measured size.
void Check(const Case& c) {
  SCOPED_TRACE(testing::Message() << "template \"" << c.tmpl << "\"");
  std::vector<char> tmpl(c.tmpl, c.tmpl + std::strlen(c.tmpl) + 1);
  size_t length = ExpandedLength(tmpl.data(), c.how);
  EXPECT_STREQ(tmpl.data(), c.tmpl) << "measuring changed the template";
  EXPECT_EQ(length, std::strlen(c.message));
  std::vector<char> message(length + 1, '#');
  EXPECT_EQ(ExpandTemplate(tmpl.data(), message.data(), message.size(), c.how), message.data());
  EXPECT_STREQ(message.data(), c.message);
  if (c.escaped != nullptr) {
    EXPECT_STREQ(tmpl.data(), c.escaped);
  }
}

TEST_F(TemplatesTest, TokensEscapesAndNumberRules) {
  const Case cases[] = {
      // Numeric expansion: every token, letters in either case.
      {"Disk %vc of %vs\\nDone", NumericExpansion(kSmall), "Disk 3 of 7\r\nDone",
       "Disk %vc of %vs\r\nDone"},
      {"%vc|%oc|%ec|%vs|%os|%vd|%od|%vi|%dc", NumericExpansion(kSmall), "3|3|3|7|7|11|11|13|13"},
      {"%VC %Oc %eC %vS %OD %Vi %dC", NumericExpansion(kSmall), "3 3 3 7 11 13 13"},
      {"%%vc and 100%%", NumericExpansion(kSmall), "%vc and 100%"},
      {"%x %1 %c", NumericExpansion(kSmall), "%x %1 %c"},
      {"a%exb %eC", NumericExpansion(kSmall), "ab 3"},
      {"%dx %vq %o- %v%", NumericExpansion(kSmall), "%dx %vq %o- %v%"},
      {"50%", NumericExpansion(kSmall), "50"},
      {"cut %v", NumericExpansion(kSmall), "cut %v"},
      {"cut %d", NumericExpansion(kSmall), "cut %d"},
      {"cut %e", NumericExpansion(kSmall), "cut "},
      {"no numbers: %vc %dc %ex.", NumericExpansion(nullptr), "no numbers: %vc %dc ."},
      {"[%vc][%vs][%vd][%vi]", NumericExpansion(kWide), "[][-12345678][123456789][]"},
      {"[%vc][%vs][%vd][%vi]", NumericExpansion(kExtremes), "[][][0][-1]"},
      // Text expansion.
      {"%cv-%ct-%cp-%cu", TextExpansion(&kTexts), "alpha--gamma-%cu"},
      {"%CV %cP", TextExpansion(&kTexts), "alpha gamma"},
      {"%cx %vc %%cv %q", TextExpansion(&kTexts), "%cx %vc %cv %q"},
      {"100%", TextExpansion(&kTexts), "100%"},
      {"cut %c", TextExpansion(&kTexts), "cut %c"},
      {"%cv and %ct", TextExpansion(nullptr), "%cv and %ct"},
      // Plain expansion: escapes only.
      {"50% %cv %vc\\n\\\\n", PlainExpansion(), "50% %cv %vc\r\n\\n", "50% %cv %vc\r\n\\n"},
      // Outbreak expansion.
      {"%cv rows on %CC hosts", OutbreakExpansion(12, 3, kOutbreakMailBody), "12 rows on 3 hosts"},
      {"a%cxb %vc %%", OutbreakExpansion(12, 3, kOutbreakMailBody), "ab %vc %"},
      {"cut %c", OutbreakExpansion(12, 3, kOutbreakMailBody), "cut "},
      {"cut %", OutbreakExpansion(12, 3, kOutbreakMailBody), "cut "},
      {"[%cv][%cc]", OutbreakExpansion(1234567890, -12345678, kOutbreakSnmp), "[][-12345678]"},
      {"a\\nb", OutbreakExpansion(1, 1, kOutbreakMailBody), "a\r\nb", "a\r\nb"},
      {"a\\nb", OutbreakExpansion(1, 1, kOutbreakEventLog), "a\r\nb", "a\r\nb"},
      {"a\\nb", OutbreakExpansion(1, 1, kOutbreakMailSubject), "a b", "a b"},
      {"a\\Nb", OutbreakExpansion(1, 1, kOutbreakSnmp), "a b", "a b"},
      // Escapes, the same in every expansion.
      {"\\\\n", NumericExpansion(kSmall), "\\n", "\\n"},
      {"a\\Nb", TextExpansion(&kTexts), "a\r\nb", "a\r\nb"},
      {"\\x \\\\\\\\ end\\", TextExpansion(&kTexts), "\\x \\\\ end\\", "\\x \\\\ end\\"},
      {"", NumericExpansion(kSmall), ""},
  };
  for (const Case& c : cases) Check(c);
}

TEST_F(TemplatesTest, TokenLetterFollowedByMultiByteCharacter) {
  // A sequence that forms no token takes the whole following character,
  // so dropping it never leaves half a character behind.
  const Case cases[] = {
      {"x%e\xC3\xA9y", NumericExpansion(kSmall), "xy"},
      {"x%v\xC3\xA9y", NumericExpansion(kSmall), "x%v\xC3\xA9y"},
      {"x%c\xE6\x97\xA5y", OutbreakExpansion(1, 2, kOutbreakMailBody), "xy"},
      {"x%c\xC3\xA9y", TextExpansion(&kTexts), "x%c\xC3\xA9y"},
      {"x%\xC3\xA9y", TextExpansion(&kTexts), "x%\xC3\xA9y"},
  };
  for (const Case& c : cases) Check(c);
}

TEST_F(TemplatesTest, NullTemplateAndNullMessage) {
  EXPECT_EQ(ExpandedLength(nullptr, NumericExpansion(kSmall)), 0u);
  char message[4] = "xyz";
  ExpandNumericTemplate(nullptr, message, sizeof message, kSmall);
  EXPECT_STREQ(message, "");
  // Without a message buffer the template is still escaped.
  char tmpl[] = "a\\nb";
  EXPECT_EQ(ExpandPlainTemplate(tmpl, nullptr, 100), nullptr);
  EXPECT_STREQ(tmpl, "a\r\nb");
}

// The message in a buffer of `capacity` bytes placed inside a larger
// one: nothing past the capacity may change.
std::string ExpandBounded(const char* tmpl, const TemplateExpansion& how, size_t capacity) {
  std::string copy(tmpl);
  std::vector<char> buffer(capacity + 16, '#');
  ExpandTemplate(copy.data(), buffer.data(), capacity, how);
  for (size_t i = capacity; i < buffer.size(); ++i) {
    EXPECT_EQ(buffer[i], '#') << "written past the capacity at " << i;
    if (buffer[i] != '#') break;
  }
  if (capacity == 0) return "(untouched)";
  return std::string(buffer.data());
}

TEST_F(TemplatesTest, CutsAtCharacterBoundaryWithinCapacity) {
  const NotifyStringArgs accents = {"\xC3\xA9\xC3\xA9\xC3\xA9", nullptr, nullptr, nullptr};
  struct Cut {
    const char* tmpl;
    TemplateExpansion how;
    size_t capacity;
    const char* message;
  } cases[] = {
      {"%cv", TextExpansion(&accents), 7, "\xC3\xA9\xC3\xA9\xC3\xA9"},
      {"%cv", TextExpansion(&accents), 6, "\xC3\xA9\xC3\xA9"},
      {"%cv", TextExpansion(&accents), 4, "\xC3\xA9"},
      {"%cv", TextExpansion(&accents), 2, ""},
      {"%cv", TextExpansion(&accents), 1, ""},
      {"%cv", TextExpansion(&accents), 0, "(untouched)"},
      {"n=%vc", NumericExpansion(kWide + 1), 6, "n=-12"},
      {"a\\nb", PlainExpansion(), 3, "a\r"},
      {"%cv", OutbreakExpansion(123456789, 0, kOutbreakSnmp), 5, "1234"},
  };
  for (const Cut& c : cases)
    EXPECT_EQ(ExpandBounded(c.tmpl, c.how, c.capacity), c.message)
        << c.tmpl << " in " << c.capacity;
}

TEST_F(TemplatesTest, LongExpansionsStayInTheirBuffer) {
  // A template of many numbers, sized as the direct notifications size it
  // (2 n + 1), expands beyond that buffer.
  std::string runs;
  for (int i = 0; i < 1000; ++i) runs += "%vs";
  EXPECT_EQ(ExpandedLength(runs.c_str(), NumericExpansion(kWide)), 9000u);
  std::string message = ExpandBounded(runs.c_str(), NumericExpansion(kWide), 2 * runs.size() + 1);
  EXPECT_EQ(message.size(), 2 * runs.size());

  // A huge text argument, used three times.
  std::string huge(1 << 20, 'x');
  NotifyStringArgs args = {huge.c_str(), nullptr, nullptr, nullptr};
  EXPECT_EQ(ExpandedLength("%cv%cv%cv", TextExpansion(&args)), 3u * huge.size());
  EXPECT_EQ(ExpandBounded("%cv%cv%cv", TextExpansion(&args), 100), std::string(99, 'x'));
}

TEST_F(TemplatesTest, ShiftJisTrailBytesAreNotEscapes) {
  ScopedEnv sjis("LC_ALL", "ja_JP.SJIS");
  // 0x95 0x5C is one kanji whose second byte is 0x5C; the backslash after
  // it is a real escape. 0x83 0x5C 'n' is a kanji and the letter n.
  const Case cases[] = {
      {"\x95\x5C\\n", PlainExpansion(), "\x95\x5C\r\n", "\x95\x5C\r\n"},
      {"\x83\x5Cn", PlainExpansion(), "\x83\x5Cn", "\x83\x5Cn"},
      {"\x95\x5C\\\\n", NumericExpansion(kSmall), "\x95\x5C\\n", "\x95\x5C\\n"},
      {"%cv\x83\x5C", OutbreakExpansion(5, 6, kOutbreakSnmp), "5\x83\x5C"},
  };
  for (const Case& c : cases) Check(c);

  const NotifyStringArgs kanji = {"\x93\xFA\x96\x7B", nullptr, nullptr, nullptr};  // 日本
  EXPECT_EQ(ExpandBounded("%cv", TextExpansion(&kanji), 4), "\x93\xFA");
  EXPECT_EQ(ExpandBounded("a%cv", TextExpansion(&kanji), 4), "a\x93\xFA");
  EXPECT_EQ(ExpandBounded("ab%cv", TextExpansion(&kanji), 4), "ab");
}

}  // namespace
}  // namespace zel::notify
