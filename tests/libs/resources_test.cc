/*
 * Checks the console text resources. They are read from a table parsed from the embedded
 * resources.txt, fetched by the C getters that copy a text by id into a narrow or UTF-16 buffer,
 * and cut to fit by CopyTextA and CopyTextW. The fixture clears LC_ALL and LC_CTYPE and sets a
 * UTF-8 LANG, so LANG alone picks the narrow code page; one test switches it to Shift-JIS. The
 * ResourceTable tests cover the line format, language sections with fallback, and how bad lines
 * are reported.
 */
#include "consoleres/consoleres.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "consoleres/embedded_resources.h"
#include "consoleres/resource_table.h"
#include "support/console_support.h"
#include "support/test_root.h"

namespace {

using zel::consoleres::CopyTextA;
using zel::consoleres::CopyTextW;
using zel::consoleres::ResourceTable;
using zel::test::ScopedEnv;

class ResourcesTest : public ::testing::Test {
 protected:
  ScopedEnv lcAll_{"LC_ALL", nullptr};
  ScopedEnv lcCtype_{"LC_CTYPE", nullptr};
  ScopedEnv lang_{"LANG", "en_US.UTF-8"};
};

TEST_F(ResourcesTest, EmbeddedDataReadsWithoutErrors) {
  std::vector<std::string> errors;
  ResourceTable::Parse(
      std::string_view(reinterpret_cast<const char*>(zel::consoleres::kEmbeddedResourceData),
                       zel::consoleres::kEmbeddedResourceSize),
      &errors);
  // The embedded bytes must parse without errors and match the source file byte for byte.
  EXPECT_TRUE(errors.empty()) << errors.front();
  // The library carries the file as it is in the source tree.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(zel::consoleres::kEmbeddedResourceData),
                        zel::consoleres::kEmbeddedResourceSize),
            zel::test::ReadWholeFile(zel::test::SourceDir() + "/libs/consoleres/resources.txt"));
}

TEST_F(ResourcesTest, EveryUsedIdHasATextInBothForms) {
  for (int id : zel::test::UsedResourceIds()) {
    SCOPED_TRACE(id);
    char narrow[4096];
    char16_t wide[1024];
    // Both getters return the buffer passed in, and the wide text must equal ResourceText for the
    // same id.
    EXPECT_EQ(cgi_GetMultiByteString(id, narrow, sizeof narrow), narrow);
    EXPECT_STRNE(narrow, "");
    EXPECT_EQ(cgi_GetUnicodeString(id, wide, 1024), wide);
    EXPECT_NE(wide[0], u'\0');
    EXPECT_EQ(std::u16string(wide), zel::consoleres::ResourceText(id));
  }
  EXPECT_EQ(zel::consoleres::ResourceText(6530), u"Access denied");
}

TEST_F(ResourcesTest, UnknownIdsAndMissingBuffersGiveEmptyTexts) {
  // Ids outside the table, including 0 and negatives, give empty texts in every form.
  for (int id : {0, -1, 3022, 6531, 12000}) {
    char narrow[16] = "#";
    char16_t wide[16] = u"#";
    EXPECT_STREQ(cgi_GetMultiByteString(id, narrow, sizeof narrow), "");
    EXPECT_EQ(std::u16string(cgi_GetUnicodeString(id, wide, 16)), u"");
    EXPECT_TRUE(zel::consoleres::ResourceText(id).empty());
  }
  char narrow[4] = "#";
  // With no buffer the getter still returns an empty string. With size 0 the buffer is left
  // untouched.
  EXPECT_STREQ(cgi_GetMultiByteString(6599, nullptr, 16), "");
  EXPECT_STREQ(cgi_GetMultiByteString(6599, narrow, 0), "");
  EXPECT_EQ(narrow[0], '#');
  EXPECT_EQ(std::u16string(cgi_GetUnicodeString(6599, nullptr, 16)), u"");
}

TEST_F(ResourcesTest, TextsAreCutToTheBuffer) {
  char narrow[6];
  // A size of 6 keeps 5 characters and the terminator; a size of 1 keeps only the terminator.
  EXPECT_STREQ(cgi_GetMultiByteString(6530, narrow, sizeof narrow), "Acces");
  char16_t wide[6];
  EXPECT_EQ(std::u16string(cgi_GetUnicodeString(6530, wide, 6)), u"Acces");
  char16_t one[1];
  EXPECT_EQ(std::u16string(cgi_GetUnicodeString(6530, one, 1)), u"");

  // Never inside a character: a pair of surrogates, a two-byte UTF-8 or
  // CP932 character.
  const std::u16string text = u"ab\U0001F600c\u00E9\u65E5";
  struct Case {
    int capacity;
    std::u16string want;
  } wideCases[] = {{3, u"ab"}, {4, u"ab"}, {5, u"ab\U0001F600"}, {100, text}};
  // Capacities 3 and 4 leave room for only 2 and 3 units, which is too few to finish the pair, so
  // only "ab" remains. Capacity 5 fits the pair.
  for (const auto& c : wideCases) {
    char16_t buffer[100];
    EXPECT_EQ(std::u16string(CopyTextW(text, buffer, c.capacity)), c.want) << c.capacity;
  }
  struct NarrowCase {
    const char* lang;
    int size;
    std::string want;
  } narrowCases[] = {
      {"en_US.UTF-8", 7, "ab\xF0\x9F\x98\x80"},
      {"en_US.UTF-8", 9, "ab\xF0\x9F\x98\x80" "c"},  // not half of é
      {"en_US.UTF-8", 10, "ab\xF0\x9F\x98\x80" "c\xC3\xA9"},
      {"ja_JP.SJIS", 5, "ab?c"},  // no emoji in CP932: the default character
      {"ja_JP.SJIS", 6, "ab?c?"},
      {"ja_JP.SJIS", 7, "ab?c?"},  // 日 takes two bytes
      {"ja_JP.SJIS", 8, "ab?c?\x93\xFA"},
  };
  // In UTF-8 the emoji takes four bytes, so size 7 fits "ab" and the emoji, and size 9 leaves one
  // byte too few for é. Under Shift-JIS the emoji and é become "?", and size 7 keeps five bytes
  // because 日 needs two.
  for (const auto& c : narrowCases) {
    ScopedEnv lang("LANG", c.lang);
    char buffer[100];
    EXPECT_EQ(std::string(CopyTextA(text, buffer, c.size)), c.want) << c.lang << " " << c.size;
  }
}

// Each line is an id, a TAB and the text, and further tabs belong to the text. "#" lines and blank
// lines are skipped, and CRLF is accepted. Ids in a [language N] section serve that language. An
// id or language not found there falls back to the texts before the first section, and an id in
// neither gives an empty text.
TEST(ResourceTable, LanguagesFallBackToEnglish) {
  std::vector<std::string> errors;
  ResourceTable table = ResourceTable::Parse(
      "# comment\n"
      "1\tone\r\n"
      "2\ttwo\twith a tab\n"
      "\n"
      "[language 1041]\n"
      "1\t\xE4\xB8\x80\n",
      &errors);
  EXPECT_TRUE(errors.empty());
  EXPECT_EQ(table.Find(1, 1033), u"one");
  EXPECT_EQ(table.Find(1, 1041), u"\u4E00");
  EXPECT_EQ(table.Find(2, 1041), u"two\twith a tab");
  EXPECT_EQ(table.Find(1, 1036), u"one");
  EXPECT_EQ(table.Find(3, 1041), u"");
}

TEST(ResourceTable, BadLinesAreReportedAndSkipped) {
  std::vector<std::string> errors;
  ResourceTable table = ResourceTable::Parse(
      "1\tkept\n"
      "no tab here\n"
      "x1\tbad id\n"
      "2\t\n"
      "3\tbad \xFF utf-8\n"
      "1\tagain\n"
      "[language]\n"
      "[language 99999999]\n"
      "4\tfine",
      &errors);
  EXPECT_EQ(table.Find(1, 1033), u"kept");
  // Both section headers were refused, so id 4 still lands in the default section.
  EXPECT_EQ(table.Find(4, 1033), u"fine");
  // Ids whose lines were refused have no text.
  for (int id : {2, 3}) EXPECT_EQ(table.Find(id, 1033), u"") << id;
  ASSERT_EQ(errors.size(), 7u);
  EXPECT_EQ(errors[0], "line 2: no TAB after the id");
  EXPECT_EQ(errors[4], "line 6: id 1 given twice");
}

}  // namespace
