// Building the mail text: line ends, transfer encodings, encoded words and
// the headers of a whole message.
#include "mail_message.h"

#include <gtest/gtest.h>

#include "mime_codec.h"
#include "support/transport_check.h"

namespace qx {
namespace {

using zel::test::DecodeEncodedWords;
using zel::test::MatchesShape;
using zel::test::QuotedPrintableDecode;

// Each bare LF, bare CR and CRLF becomes one CRLF. LF followed by CR is two line ends, and CR,
// CRLF, LF in a row gives three.
TEST(MailMessage, NormaliseLineEnds) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"", ""},
      {"a\nb", "a\r\nb"},
      {"a\rb", "a\r\nb"},
      {"a\r\nb", "a\r\nb"},
      {"a\n\rb", "a\r\n\r\nb"},
      {"\r\r\n\n", "\r\n\r\n\r\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(NormaliseLineEnds(c.in), c.out) << c.in;
}

TEST(MailMessage, QuotedPrintableRoundTripsAndKeepsLinesShort) {
  std::string longLine(300, 'x');
  // Index 75 is the 76th column, where a soft break would fall. The three-character escape of "="
  // must not be split across lines there.
  longLine[75] = '=';
  // The inputs cover "=", blanks and tabs before a line end, UTF-8 of two and three bytes, lines
  // starting with dots, and bytes that are not UTF-8.
  const std::string inputs[] = {
      "plain text\r\n",
      "a=b \r\ntrailing tab\t\r\n",
      "\xC3\xA9t\xC3\xA9 \xE6\x97\xA5\xE6\x9C\xAC\r\n",
      ".leading dot\r\n..two\r\n",
      longLine + "\r\n",
      std::string("\xFF\xFE bytes that are not UTF-8\r\n"),
  };
  for (const std::string& in : inputs) {
    std::string qp = QuotedPrintableEncode(in);
    EXPECT_EQ(QuotedPrintableDecode(qp), in);
    size_t pos = 0;
    // Each encoded line, without its CRLF, must be at most 76 characters, end in neither blank nor
    // tab, and hold only ASCII.
    while (pos < qp.size()) {
      size_t eol = qp.find("\r\n", pos);
      std::string line = qp.substr(pos, eol - pos);
      EXPECT_LE(line.size(), 76u) << line;
      EXPECT_TRUE(line.empty() || (line.back() != ' ' && line.back() != '\t')) << line;
      for (unsigned char c : line) EXPECT_LT(c, 0x80);
      pos = eol + 2;
    }
  }
}

TEST(MailMessage, EncodedWordsStayShortAndWhole) {
  std::string text;
  // 40 rounds of six bytes give 240 bytes, more than one encoded word can carry, so the text must
  // be split.
  for (int i = 0; i < 40; ++i) text += "\xE6\x97\xA5\xC3\xA9x";  // 3-, 2- and 1-byte characters
  std::string words = EncodedWordsUtf8(text);
  EXPECT_EQ(DecodeEncodedWords(words), text);
  size_t pos = 0;
  while (pos < words.size()) {
    size_t sp = words.find(' ', pos);
    std::string word = words.substr(pos, sp - pos);
    EXPECT_LE(word.size(), 75u);
    // Each word is at most 75 characters and starts with the UTF-8 Base64 prefix.
    EXPECT_EQ(word.rfind("=?utf-8?B?", 0), 0u);
    // Each word decodes on its own to whole characters.
    std::string decoded = DecodeEncodedWords(word);
    EXPECT_NE(decoded.size() % 6, 7u);
    EXPECT_FALSE(decoded.empty());
    // A byte whose top two bits are 10 continues a UTF-8 character, so no word may begin with one.
    EXPECT_NE(static_cast<unsigned char>(decoded[0]) & 0xC0, 0x80) << "starts mid-character";
    pos = sp == std::string::npos ? words.size() : sp + 1;
  }
}

// The choice rests on the bytes alone. ASCII stays 7bit, even ISO-2022-JP escapes or "="
// sequences. NUL or any byte from 0x80 up asks for quoted-printable, whatever the charset.
TEST(MailMessage, TransferEncodingIsSevenBitForCleanBodiesOfAnyCharset) {
  struct Case {
    std::string_view body;
    const char* encoding;
  } cases[] = {
      {"ascii only\n", "7bit"},
      {"", "7bit"},
      {"a=b =41 =\r\n", "7bit"},  // '=' is just a character in 7bit
      {"\x1B$B$3$s\x1B(B\r\n", "7bit"},
      {"caf\xC3\xA9\n", "quoted-printable"},
      {"\x7F\x80", "quoted-printable"},
      {std::string_view("a\0b\n", 4), "quoted-printable"},
      {"\xA4\xB3\r\n", "quoted-printable"},
  };
  for (const Case& c : cases) EXPECT_STREQ(TransferEncodingFor(c.body), c.encoding) << c.body;

  // Lines count without their ends, whichever ends they have.
  for (const char* end : {"\r\n", "\n", "\r"}) {
    std::string longest(998, 'a'), tooLong(999, 'a');
    EXPECT_STREQ(TransferEncodingFor(longest + end + longest + end), "7bit");
    EXPECT_STREQ(TransferEncodingFor(longest + end + tooLong), "quoted-printable");
    EXPECT_STREQ(TransferEncodingFor(tooLong + end + "x"), "quoted-printable");
  }

  // One byte set at each place of a line that spans words of eight and a
  // tail: NUL and bytes from 0x80 up need quoted-printable, 0x01 and 0x7F
  // do not.
  struct Byte {
    char value;
    const char* encoding;
  } bytes[] = {{'\0', "quoted-printable"}, {'\x80', "quoted-printable"},
               {'\xFF', "quoted-printable"}, {'\x01', "7bit"}, {'\x7F', "7bit"}};
  for (const Byte& b : bytes)
    for (size_t at = 0; at < 19; ++at) {
      std::string line(19, 'a');
      line[at] = b.value;
      EXPECT_STREQ(TransferEncodingFor(line + "\r\n"), b.encoding)
          << "byte " << int(static_cast<unsigned char>(b.value)) << " at " << at;
    }
}

// A charset must be one non-empty token. Text after ";" or a line break is refused, so the value
// cannot add parameters or header lines to Content-Type.
TEST(MailMessage, CharsetTokens) {
  EXPECT_TRUE(IsCharsetToken("utf-8"));
  EXPECT_TRUE(IsCharsetToken("iso-2022-jp"));
  EXPECT_FALSE(IsCharsetToken(""));
  EXPECT_FALSE(IsCharsetToken("utf-8; format=flowed"));
  EXPECT_FALSE(IsCharsetToken("utf-8\r\nBcc: x@y"));
}

TEST(MailMessage, DateIsRfc5322) {
  for (time_t t : {time_t(0), time_t(1739440800), time_t(1741000000)}) {
    std::string d = FormatMailDate(t);
    // "Thu, 13 Feb 2025 10:00:00 +0100", the day with one or two digits.
    if (d[6] == ' ') d.insert(5, "0");
    EXPECT_TRUE(MatchesShape(d, "???, ## ??? #### ##:##:## ?####")) << d;
    EXPECT_TRUE(d[26] == '+' || d[26] == '-') << d;
  }
}

TEST(MailMessage, MessageIdsAreUnique) {
  // Two calls in a row must differ. The id is "<", then lowercase hex digits and dots, then
  // "@example.com>". That tail is 13 characters long, so the first character outside hex and dots
  // must be the "@".
  std::string a = NewMessageId("example.com"), b = NewMessageId("example.com");
  EXPECT_NE(a, b);
  EXPECT_EQ(a.front(), '<');
  EXPECT_EQ(a.substr(a.size() - 13), "@example.com>");
  EXPECT_EQ(a.find_first_not_of("0123456789abcdef.", 1), a.size() - 13) << a;
}

TEST(MailMessage, HeaderLinesFoldAtBlanks) {
  std::string value;
  // The twenty words word0 to word19, joined by single blanks, are too long for one 78-character
  // line.
  for (int i = 0; i < 20; ++i) value += (i ? " " : "") + std::string("word") + std::to_string(i);
  std::string line = HeaderLine("Subject", value);
  EXPECT_EQ(line.substr(line.size() - 2), "\r\n");
  std::string unfolded = line;
  // Removing the CRLF of each fold but keeping its blank restores the unfolded line. Folding may
  // therefore only insert line breaks before blanks.
  for (size_t p; (p = unfolded.find("\r\n ")) != std::string::npos;) unfolded.erase(p, 2);
  EXPECT_EQ(unfolded, "Subject: " + value + "\r\n");
  for (size_t pos = 0; pos < line.size();) {
    size_t eol = line.find("\r\n", pos);
    // Each physical line is at most 78 characters before its CRLF.
    EXPECT_LE(eol - pos, 78u);
    pos = eol + 2;
  }
  // A value without blanks cannot be folded and stays whole.
  std::string word(120, 'x');
  EXPECT_EQ(HeaderLine("Subject", word), "Subject: " + word + "\r\n");
}

class BuildMessageTest : public ::testing::Test {
 protected:
  // The base message has a body that mixes bare LF, a bare CR and a line starting with a dot. Its
  // subject is already an encoded word.
  MailContent Mail() {
    MailContent m;
    m.from = {"Alert Service", "zel@example.com"};
    m.to = {{"", "a@example.com"}, {"", "b@example.com"}};
    m.subject = "=?utf-8?B?w6k=?=";
    m.charset = "utf-8";
    m.body = "line one\nline two\r.dot line\n";
    m.messageId = "<1.2@example.com>";
    m.date = 1739440800;
    return m;
  }
  // HeadOf keeps the head through the CRLF of its last header; BodyOf starts after the blank line.
  static std::string HeadOf(const std::string& msg) { return msg.substr(0, msg.find("\r\n\r\n") + 2); }
  static std::string BodyOf(const std::string& msg) { return msg.substr(msg.find("\r\n\r\n") + 4); }
};

TEST_F(BuildMessageTest, HeadersInOrder) {
  MailContent m = Mail();
  m.body = "ligne \xC3\xA9t\xC3\xA9\n";
  std::string msg = BuildMessage(m);
  std::string head = HeadOf(msg);
  // The date text depends on the local zone, so the expected header is built with the same
  // function.
  std::string date = "Date: " + FormatMailDate(1739440800) + "\r\n";
  EXPECT_EQ(head, date +
                      "Message-ID: <1.2@example.com>\r\n"
                      "From: \"Alert Service\" <zel@example.com>\r\n"
                      "To: a@example.com, b@example.com\r\n"
                      "Subject: =?utf-8?B?w6k=?=\r\n"
                      "MIME-Version: 1.0\r\n"
                      "Content-Type: text/plain; charset=utf-8\r\n"
                      "Content-Transfer-Encoding: quoted-printable\r\n");
  // The é bytes force quoted-printable. Each of them becomes =XX, and the bare LF becomes CRLF.
  EXPECT_EQ(BodyOf(msg), "ligne =C3=A9t=C3=A9\r\n");
}

TEST_F(BuildMessageTest, ExtraTextAndMissingFinalLineEnd) {
  MailContent m = Mail();
  m.body = "no final line end";
  m.extra = "postscript";
  // A body without a final line end gets one before the extra text and another after it.
  EXPECT_EQ(BodyOf(BuildMessage(m)), "no final line end\r\npostscript\r\n");
  m.body = "1";
  EXPECT_EQ(BodyOf(BuildMessage(m)), "1\r\npostscript\r\n");
  m.body = {};
  m.extra = {};
  // An empty body with no extra text still yields one CRLF.
  EXPECT_EQ(BodyOf(BuildMessage(m)), "\r\n");
}

// The body as the message carries it: line ends made CRLF while it is
// written, the extra text on a line of its own, and 7bit or
// quoted-printable by its content. The expected bytes come from the
// straightforward composition (normalise, join, end, encode).
TEST_F(BuildMessageTest, BodyBytesFollowTheirEncoding) {
  // This is the reference body: line ends are normalised, and the extra text goes on its own line
  // unless the body is empty or already ends in CRLF. Then a final CRLF is added if missing.
  auto composed = [](std::string_view body, std::string_view extra) {
    std::string text = NormaliseLineEnds(body);
    auto endsInCrlf = [&text] { return text.size() >= 2 && text.compare(text.size() - 2, 2, "\r\n") == 0; };
    if (!extra.empty()) {
      if (!text.empty() && !endsInCrlf()) text += "\r\n";
      text += NormaliseLineEnds(extra);
    }
    if (!endsInCrlf()) text += "\r\n";
    return text;
  };
  std::string longLine(999, 'x'), withNul("a\0b", 3);
  struct Case {
    std::string_view body, extra;
    bool sevenBit;
  } cases[] = {
      {"line one\nline two\r.dot line\n", "", true},
      {"bare LF\nbare CR\rCRLF\r\nCR LF pair reversed\n\rend", "", true},
      {"", "", true},
      {"\n", "", true},
      {"\r\r\n\n", "", true},
      {"no final line end", "postscript", true},
      {"x", "y", true},  // one-byte body before an extra text
      {"ends with CR\r", "extra\r\n", true},
      {"", "only extra", true},
      {"\n", "\n", true},
      {"trailing blank \nand tab\t\n", "", true},
      // Bodies whose line ends are all CRLF (sent as they stand).
      {"one\r\ntwo\r\n", "", true},
      {"one\r\ntwo", "", true},
      {"one\r\n", "extra\nlines", true},
      {"\r\n", "", true},
      {"no line end at all", "", true},
      {"CRLF then bare CR\r\nx\r", "", true},
      {"\r\n\r\n", "\r\n", true},
      {"caf\xC3\xA9\n.dot\n", "", false},
      {"ascii body\n", "extra \xC3\xA9", false},
      {"caf\xC3\xA9", "x", false},
      {longLine, "", false},
      {withNul, "", false},
      {"trailing blank \xFF \nand tab\t\n= sign\r", "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.body) + "|" + std::string(c.extra));
    MailContent m = Mail();
    m.body = c.body;
    m.extra = c.extra;
    std::string msg = BuildMessage(m);
    std::string want = composed(c.body, c.extra);
    MessagePieces pieces = BuildMessagePieces(m);
    // The three pieces joined must give exactly BuildMessage's text.
    EXPECT_EQ(pieces.head + std::string(pieces.body) + pieces.tail, msg);
    // A body goes as it stands exactly when it is 7bit with CRLF line ends.
    const bool asItStands =
        c.sevenBit && !c.body.empty() && NormaliseLineEnds(c.body) == c.body;
    // In that case pieces.body points into m.body itself. For "no line end at all", the final CRLF
    // must then lie in pieces.tail.
    EXPECT_EQ(pieces.body.data() == m.body.data() && !pieces.body.empty(), asItStands);
    if (c.sevenBit) {
      EXPECT_NE(HeadOf(msg).find("Content-Transfer-Encoding: 7bit\r\n"), std::string::npos);
      EXPECT_EQ(BodyOf(msg), want);
    } else {
      EXPECT_NE(HeadOf(msg).find("Content-Transfer-Encoding: quoted-printable\r\n"),
                std::string::npos);
      // Quoted-printable bodies are checked both against the encoding of the reference text and by
      // decoding back.
      EXPECT_EQ(BodyOf(msg), QuotedPrintableEncode(want));
      EXPECT_EQ(QuotedPrintableDecode(BodyOf(msg)), want);
    }
  }
}

// ISO-2022-JP text is all ASCII bytes, so it goes as 7bit and only its LF becomes CRLF.
TEST_F(BuildMessageTest, Iso2022JpIsSevenBit) {
  MailContent m = Mail();
  m.charset = "iso-2022-jp";
  m.body = "\x1B$B$3$s$K$A$O\x1B(B\n";
  std::string msg = BuildMessage(m);
  EXPECT_NE(HeadOf(msg).find("Content-Type: text/plain; charset=iso-2022-jp\r\n"), std::string::npos);
  EXPECT_NE(HeadOf(msg).find("Content-Transfer-Encoding: 7bit\r\n"), std::string::npos);
  EXPECT_EQ(BodyOf(msg), "\x1B$B$3$s$K$A$O\x1B(B\r\n");
}

TEST_F(BuildMessageTest, RawUtf8SubjectIsEncoded) {
  MailContent m = Mail();
  m.subject = "Alerte \xC3\xA9t\xC3\xA9";
  std::string subject = HeadOf(BuildMessage(m));
  // 9 is the length of "Subject: ". MIME-Version is the next header, so the subject ends at its
  // CRLF.
  subject = subject.substr(subject.find("Subject: ") + 9);
  subject = subject.substr(0, subject.find("\r\nMIME"));
  // Every byte of the encoded subject must be ASCII, and the whole must decode back to the raw
  // text.
  for (unsigned char c : subject) EXPECT_LT(c, 0x80);
  EXPECT_EQ(DecodeEncodedWords(subject), m.subject);
}

}  // namespace
}  // namespace qx
