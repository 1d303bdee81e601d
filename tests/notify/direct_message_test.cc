#include "notify/direct_message.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "support/test_root.h"

namespace {

using zel::test::ScopedEnv;

class DirectMessageTest : public ::testing::Test {
 protected:
  // Expands a copy of `tmpl`, which keeps the rewritten template in tmpl_.
  std::string Expand(const char* tmpl, int32_t kind, const int32_t* numbers,
                     const NotifyStringArgs* texts) {
    tmpl_.assign(tmpl, tmpl + std::strlen(tmpl) + 1);
    DirectMessage m;
    EXPECT_TRUE(ExpandDirectMessage("Test", tmpl_.data(), kind, numbers, texts, 0, &m));
    EXPECT_NE(m.text, nullptr);
    if (m.text == nullptr) return "<none>";
    EXPECT_EQ(std::strlen(m.text.get()), m.length);
    return std::string(m.text.get(), m.length);
  }
  ScopedEnv lcAll_{"LC_ALL", "C.UTF-8"};
  std::vector<char> tmpl_;
};

const int32_t kNumbers[] = {3, 7, -12345678, 1234567890};
const NotifyStringArgs kTexts = {"alpha", "", "gamma", nullptr};

TEST_F(DirectMessageTest, DispatchByArgumentKind) {
  struct Case {
    const char* tmpl;
    int32_t kind;
    const int32_t* numbers;
    const NotifyStringArgs* texts;
    const char* message;
  } cases[] = {
      {"Disk %vc of %vs\\nDone", 3, kNumbers, nullptr, "Disk 3 of 7\r\nDone"},
      // A ten-digit number writes nothing; %ex and a final % vanish.
      {"%vd|%vi|%ex|%dx|%", 3, kNumbers, nullptr, "-12345678|||%dx|"},
      {"%cv|%ct|%cp|%cu|%", 2, nullptr, &kTexts, "alpha||gamma|%cu|%"},
      // No argument source: the plain expansion, tokens untouched.
      {"%vc %cv\\n", 3, nullptr, &kTexts, "%vc %cv\r\n"},
      {"%vc %cv\\n", 2, kNumbers, nullptr, "%vc %cv\r\n"},
      // Any other kind: an empty message.
      {"Disk %vc", 1, kNumbers, &kTexts, ""},
      {"Disk %vc", 0, kNumbers, &kTexts, ""},
      {"Disk %vc", -7, kNumbers, &kTexts, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "kind " << c.kind << " template " << c.tmpl);
    EXPECT_EQ(Expand(c.tmpl, c.kind, c.numbers, c.texts), c.message);
  }
}

TEST_F(DirectMessageTest, TemplateIsRewrittenByTheEscapeStep) {
  EXPECT_EQ(Expand("Disk %vc of %vs\\nDone", 3, kNumbers, nullptr), "Disk 3 of 7\r\nDone");
  EXPECT_STREQ(tmpl_.data(), "Disk %vc of %vs\r\nDone");
}

TEST_F(DirectMessageTest, NullTemplateGivesAnEmptyMessage) {
  for (int32_t kind : {1, 2, 3}) {
    DirectMessage m;
    ASSERT_TRUE(ExpandDirectMessage("Test", nullptr, kind, kNumbers, &kTexts, 0, &m));
    EXPECT_STREQ(m.text.get(), "");
    EXPECT_EQ(m.length, 0u);
  }
}

// Text arguments far longer than the template arrive whole: the buffer is
// sized to the expansion, not to the template.
TEST_F(DirectMessageTest, HugeTextArgumentsArriveWhole) {
  std::string big(1 << 20, 'x');
  big.back() = 'y';
  NotifyStringArgs texts = {big.c_str(), big.c_str(), big.c_str(), big.c_str()};
  std::string m = Expand("[%cv%ct%cp%cu]", 2, nullptr, &texts);
  EXPECT_EQ(m, "[" + big + big + big + big + "]");
}

}  // namespace
