/*
 * Checks ExpandCCCAMessage, which writes a template into an output buffer. It replaces %c with the
 * count and %t with the period in whole hours, and turns backslash-n into CR LF or a space
 * depending on the message kind. The table covers each directive and escape. The cut tests check
 * that output stops on a character boundary and is terminated, and the last test checks the size
 * CCCAExpandedSize promises.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ccca/ccca_expand.h"

namespace {

using K = CCCAExpandKind;

// Copies the template into a writable NUL-terminated buffer, because the expander rewrites it. The
// output is prefilled with '#' so that bytes the expander did not write stand out. An outSize of 0
// means the size CCCAExpandedSize gives for the template.
std::string Expand(std::string tmpl, int32_t count, uint32_t period, K kind,
                   size_t outSize = 0) {
  std::vector<char> t(tmpl.begin(), tmpl.end());
  t.push_back('\0');
  std::vector<char> out(outSize != 0 ? outSize : CCCAExpandedSize(tmpl.size()), '#');
  char* r = ExpandCCCAMessage(t.data(), out.data(), out.size(), count, period, kind);
  EXPECT_EQ(r, out.data());
  return out.data();
}

TEST(ExpandCcca, Cases) {
  // The period is in seconds and %t divides it down to whole hours: 7200 gives 2, 5400 gives 1,
  // 3599 gives 0 and 4294967295 gives 1193046.
  struct Case {
    const char* name;
    std::string tmpl;
    int32_t count;
    uint32_t period;
    K kind;
    std::string want;
  } cases[] = {
      {"count and hours", "%c logs in %t h", 12, 7200, K::kMailBody, "12 logs in 2 h"},
      {"upper case", "%C/%T", 3, 3600, K::kEventLog, "3/1"},
      {"5400 s is one hour", "%t", 0, 5400, K::kSnmpTrap, "1"},
      {"3599 s is zero hours", "%t", 0, 3599, K::kSnmpTrap, "0"},
      {"no logs", "%c", 0, 0, K::kMailBody, "0"},
      {"subject newline is a space", "Outbreak: %c logs\\nplease check", 12, 60, K::kMailSubject,
       "Outbreak: 12 logs please check"},
      {"body newline is CR LF", "a\\nb\\Nc", 0, 0, K::kMailBody, "a\r\nb\r\nc"},
      {"event newline is CR LF", "a\\nb", 0, 0, K::kEventLog, "a\r\nb"},
      {"trap newline is a space", "a\\nb", 0, 0, K::kSnmpTrap, "a b"},
      {"double percent", "%%c", 5, 0, K::kMailBody, "%c"},
      {"trailing lone percent dropped", "100%", 5, 0, K::kMailBody, "100"},
      {"other letter kept", "%d%s", 5, 0, K::kMailBody, "%d%s"},
      {"double backslash then n", "\\\\n", 0, 0, K::kMailBody, "\\n"},
      {"other backslash kept", "C:\\temp\\", 0, 0, K::kMailBody, "C:\\temp\\"},
      {"empty", "", 5, 5, K::kMailBody, ""},
      {"negative and large", "%c %t", -2147483647 - 1, 4294967295u, K::kMailBody,
       "-2147483648 1193046"},
      {"percent before escape result", "%\\n", 1, 0, K::kSnmpTrap, "% "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Expand(c.tmpl, c.count, c.period, c.kind), c.want);
  }
}

TEST(ExpandCcca, TemplateIsRewrittenInPlace) {
  // The escape pass rewrites the template buffer itself, so after the call it holds the subject
  // form with the newline turned into a space.
  char tmpl[] = "x\\ny";
  char out[32];
  ExpandCCCAMessage(tmpl, out, sizeof out, 0, 0, CCCAExpandKind::kMailSubject);
  EXPECT_STREQ(tmpl, "x y");
}

TEST(ExpandCcca, OutputIsCutAtACharacterBoundary) {
  // Eight bytes hold seven characters and the NUL, giving "1234561". In the second case, four
  // bytes would fit "ab" plus the first byte of a two-byte UTF-8 character, so that character is
  // dropped whole.
  EXPECT_EQ(Expand("%c%c%c", 123456, 0, K::kMailBody, 8), "1234561");
  EXPECT_EQ(Expand("ab\xC3\xA9", 0, 0, K::kMailBody, 4), "ab");
  EXPECT_EQ(Expand("abc", 0, 0, K::kMailBody, 1), "");
  char out[4] = "###";
  // A null template gives an empty, terminated output and still returns the output pointer.
  EXPECT_EQ(ExpandCCCAMessage(nullptr, out, sizeof out, 1, 1, K::kMailBody), out);
  EXPECT_STREQ(out, "");
}

TEST(ExpandCcca, WorstCaseFitsTheAdvertisedSize) {
  std::string tmpl;
  // A hundred %c with INT32_MIN give 11 characters each, 1100 in all, from a 200-byte template;
  // the size CCCAExpandedSize gives must hold that plus the NUL without cutting.
  for (int i = 0; i < 100; ++i) tmpl += "%c";
  std::string out = Expand(tmpl, -2147483647 - 1, 0, K::kMailBody);
  EXPECT_EQ(out.size(), 1100u);
}

}  // namespace
