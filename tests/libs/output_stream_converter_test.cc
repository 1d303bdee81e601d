/*
 * Checks OutputStreamConverter, which re-encodes narrow text written with << from a source code
 * page into a target code page and writes it to a std::ostream it shares with its copies. The
 * fixture pins the locale to a UTF-8 LANG, which the code page 0 rows rely on. The two helper
 * stream buffers count flushes or fail every write. They show that conversion and write errors end
 * up in the stream's state flags, not as exceptions.
 */
#include "consoleshare/output_stream_converter.h"

#include <gtest/gtest.h>

#include <sstream>
#include <streambuf>

#include "support/test_root.h"

namespace {

using zel::test::ScopedEnv;

// A string stream that counts how often it is flushed.
class CountingBuf : public std::stringbuf {
 public:
  int syncs = 0;

 protected:
  // Counts each sync; std::ostream::flush reaches this through pubsync.
  int sync() override {
    ++syncs;
    return std::stringbuf::sync();
  }
};

// A stream buffer whose every write and flush fails.
class FailingBuf : public std::streambuf {
 protected:
  // A plain streambuf has no put area, so every character goes to overflow and every write fails.
  int_type overflow(int_type) override { return traits_type::eof(); }
  int sync() override { return -1; }
};

class ConverterTest : public ::testing::Test {
 protected:
  ScopedEnv lcAll_{"LC_ALL", nullptr};
  ScopedEnv lcCtype_{"LC_CTYPE", nullptr};
  ScopedEnv lang_{"LANG", "en_US.UTF-8"};
};

TEST_F(ConverterTest, ConvertsToTheTargetCodePage) {
  // Code page 0 reads and writes UTF-8 under the fixture's LANG. In the 1252 rows, é becomes one
  // byte and the euro sign becomes 0x80, while a character outside the page becomes "?". The two
  // CP932 characters take two bytes each, and 50220 wraps the text in escape sequences.
  struct Case {
    uint32_t target;
    uint32_t source;
    const char* text;
    std::string want;
  } cases[] = {
      {0, 0, "caf\xC3\xA9", "caf\xC3\xA9"},
      {65001, 0, "caf\xC3\xA9", "caf\xC3\xA9"},
      {1252, 0, "caf\xC3\xA9 \xE2\x82\xAC", "caf\xE9 \x80"},
      {1252, 0, "\xE6\x97\xA5", "?"},  // 日 has no place in CP1252
      {932, 0, "\xE6\x97\xA5\xE6\x9C\xAC", "\x93\xFA\x96\x7B"},
      {50220, 0, "\xE6\x97\xA5", "\x1B$BF|\x1B(B"},
      {65001, 1252, "\xE9", "\xC3\xA9"},
      {65001, 0, "", ""},
  };
  for (const auto& c : cases) {
    std::ostringstream out;
    OutputStreamConverter conv(out, c.target, c.source);
    conv << c.text;
    EXPECT_EQ(out.str(), c.want) << c.target << " from " << c.source;
    EXPECT_TRUE(out.good());
  }
}

TEST_F(ConverterTest, AppendsChainsAndSharesTheStreamWithCopies) {
  std::ostringstream out;
  OutputStreamConverter conv(out, 65001);
  // A null const char* adds nothing, and each << returns the same converter, so the calls chain.
  OutputStreamConverter& same = conv << "one" << static_cast<const char*>(nullptr) << " two";
  EXPECT_EQ(&same, &conv);
  // A copy writes to the same stream and keeps both code pages; the source page defaults to 0.
  OutputStreamConverter copy(conv);
  copy << " three";
  EXPECT_EQ(out.str(), "one two three");
  EXPECT_EQ(&copy.stream(), &out);
  EXPECT_EQ(copy.targetCodePage(), 65001u);
  EXPECT_EQ(copy.sourceCodePage(), 0u);
}

TEST_F(ConverterTest, FlushReachesTheStream) {
  CountingBuf buf;
  std::ostream out(&buf);
  OutputStreamConverter conv(out, 0);
  conv << "line\n";
  // flush returns the converter and syncs the underlying buffer exactly once.
  EXPECT_EQ(&conv.flush(), &conv);
  EXPECT_EQ(buf.syncs, 1);
  EXPECT_EQ(buf.str(), "line\n");
}

TEST_F(ConverterTest, FailuresStayInTheStreamState) {
  std::ostringstream out;
  OutputStreamConverter conv(out, 4242);  // a code page iconv does not know
  // An unknown code page writes nothing and sets failbit instead.
  conv << "text";
  EXPECT_EQ(out.str(), "");
  EXPECT_TRUE(out.fail());

  // Even a stream that asks for exceptions gets none from the converter.
  std::ostringstream throwing;
  throwing.exceptions(std::ios_base::failbit | std::ios_base::badbit);
  OutputStreamConverter bad(throwing, 4242);
  EXPECT_NO_THROW(bad << "text");
  EXPECT_TRUE(throwing.fail());

  // FailingBuf makes the write set badbit. With badbit in the exception mask, neither the write
  // nor flush may let an exception escape.
  FailingBuf failing;
  std::ostream broken(&failing);
  broken.exceptions(std::ios_base::badbit);
  OutputStreamConverter toBroken(broken, 65001);
  EXPECT_NO_THROW(toBroken << "text");
  EXPECT_NO_THROW(toBroken.flush());
  EXPECT_TRUE(broken.bad());
}

}  // namespace
