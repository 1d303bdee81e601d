/*
 * Tests two functions that rewrite a caller's char buffer in place within a given capacity:
 * zel_Rfc2047SubjectConvert, which turns a subject into folded RFC 2047 encoded-words, and
 * zel_ConvertSJIStoJIS, which turns text into ISO-2022-JP. Every call goes through RunBounded. It
 * pads the buffer with '#' bytes past the capacity, then checks that none of them changed and that
 * the result is NUL-terminated. DecodeSubject splits the encoded subject at its folds, checks the
 * form of each word, base64-decodes it with OpenSSL and converts it strictly to UTF-16 with
 * platform::ToWide, so results are compared as UTF-16. Each case sets its own Locale because the
 * results show that the locale decides both the input code page and the output charset.
 */
#include "zelshare/zelshare.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/codepage.h"
#include "support/test_root.h"

namespace {

using zel::test::ScopedEnv;

// ESC starts every ISO-2022-JP mode switch; kToJis switches into JIS X 0208 and kToAscii switches
// back to ASCII.
constexpr char kEsc = '\x1B';
const std::string kToJis = "\x1B$B";
const std::string kToAscii = "\x1B(B";

// The locale of one test: LC_ALL when set, else LANG alone.
struct Locale {
  // LC_CTYPE is always cleared so it cannot override the locale under test; a nullptr lcAll leaves
  // LANG alone to decide, as the ja_JP.UTF-8 cases need.
  explicit Locale(const char* lcAll, const char* lang = nullptr)
      : all("LC_ALL", lcAll), ctype("LC_CTYPE", nullptr), lang_("LANG", lang) {}
  ScopedEnv all, ctype, lang_;
};

// Runs `fn` on a copy of `text` in a buffer of `capacity` bytes that sits
// inside a larger one; fails the test when a byte past the capacity changed.
template <typename Fn>
std::string RunBounded(Fn fn, const std::string& text, size_t capacity) {
  // The 16 bytes past the capacity are never the function's to write; any of them changed from '#'
  // shows an overrun.
  std::vector<char> buffer(capacity + 16, '#');
  // Copies the text and its NUL, but never more than the capacity, so an over-long text arrives
  // unterminated: "abcdef" with capacity 4 holds "abcd" and no NUL, and the function must cope
  // with that.
  std::memcpy(buffer.data(), text.data(), std::min(text.size() + 1, capacity));
  fn(buffer.data(), capacity);
  for (size_t i = capacity; i < buffer.size(); ++i)
    if (buffer[i] != '#') ADD_FAILURE() << "written past the capacity at " << i;
  // With capacity 0 the function owns no byte, so there is neither content nor a terminator to
  // check.
  if (capacity == 0) return "";
  // The terminator must lie inside the capacity; the returned string runs up to the first NUL.
  EXPECT_NE(std::memchr(buffer.data(), '\0', capacity), nullptr) << "not terminated";
  return std::string(buffer.data());
}

// EVP_DecodeBlock yields 3 bytes for every 4 input characters and counts padded positions as zero
// bytes, so the trailing '=' count is cut off afterwards: "QQ==" gives n = 3 and padding = 2,
// which leaves 1 byte.
std::string Base64Decode(const std::string& text) {
  std::string out(text.size(), '\0');
  int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                          reinterpret_cast<const unsigned char*>(text.data()),
                          static_cast<int>(text.size()));
  // A negative result means the text was not valid base64.
  if (n < 0) {
    ADD_FAILURE() << "bad base64: " << text;
    return "";
  }
  size_t padding = 0;
  for (size_t i = text.size(); i > 0 && text[i - 1] == '='; --i) ++padding;
  out.resize(static_cast<size_t>(n) - padding);
  return out;
}

// True when an ISO-2022-JP text is back in ASCII at its end.
bool EndsInAscii(const std::string& jis) {
  // Finds the last switch into JIS and then looks for a switch back to ASCII after it; a text with
  // no switch into JIS counts as ending in ASCII.
  size_t lastToJis = jis.rfind(kToJis);
  return lastToJis == std::string::npos || jis.find(kToAscii, lastToJis) != std::string::npos;
}

// Decodes a folded subject word by word, checking each word's form, and
// returns the subject as UTF-16. Each word is decoded on its own, so a
// character split across words, or an ISO-2022-JP word left in JIS mode,
// fails here.
std::u16string DecodeSubject(const std::string& encoded, const std::string& charset,
                             uint32_t codePage) {
  std::u16string subject;
  size_t start = 0;
  while (true) {
    // A fold is CRLF followed by one space; each segment between folds must be one whole
    // encoded-word.
    size_t fold = encoded.find("\r\n ", start);
    std::string word = encoded.substr(start, fold == std::string::npos ? fold : fold - start);
    SCOPED_TRACE(word);
    // RFC 2047 limits an encoded-word to 75 characters.
    EXPECT_LE(word.size(), 75u);
    const std::string head = "=?" + charset + "?B?";
    // rfind anchored at position 0 tests whether the word starts with "=?charset?B?".
    EXPECT_EQ(word.rfind(head, 0), 0u);
    EXPECT_EQ(word.substr(word.size() - 2), "?=");
    std::string payload = Base64Decode(word.substr(head.size(), word.size() - head.size() - 2));
    // Every ISO-2022-JP word must return to ASCII by itself, because a reader decodes each word
    // separately.
    if (codePage == zel::platform::kCodePageIso2022Jp) {
      EXPECT_TRUE(EndsInAscii(payload));
    }
    std::u16string part;
    // Strict conversion rejects any incomplete sequence, so a character split across two words
    // fails here.
    EXPECT_EQ(zel::platform::ToWide(codePage, payload, &part, /*strict=*/true),
              zel::platform::kConvOk);
    subject += part;
    if (fold == std::string::npos) break;
    // Skips the three bytes of the fold, CRLF and space.
    start = fold + 3;
  }
  return subject;
}

// Wide(0, ...) must convert the test inputs from the locale's own code page, which the SJIS and
// CP1252 cases rely on.
std::u16string Wide(uint32_t codePage, const std::string& text) {
  std::u16string wide;
  EXPECT_EQ(zel::platform::ToWide(codePage, text, &wide, /*strict=*/true), zel::platform::kConvOk);
  return wide;
}

std::string Repeat(const std::string& s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

// The capacity is exactly the subject plus its NUL, so any encoding of these ASCII subjects,
// including one that already looks like an encoded-word, would overrun.
TEST(Rfc2047Subject, AsciiStaysAsItIs) {
  Locale utf8("C.UTF-8");
  for (const std::string subject : {"", "Outbreak alert: 12 detections on 3 computers",
                                    "=?not-encoded?= \t ~"}) {
    EXPECT_EQ(RunBounded(zel_Rfc2047SubjectConvert, subject, subject.size() + 1), subject);
  }
  // A Japanese locale does not make a plain ASCII subject become ISO-2022-JP either.
  Locale japanese(nullptr, "ja_JP.UTF-8");
  EXPECT_EQ(RunBounded(zel_Rfc2047SubjectConvert, "Alert", 6), "Alert");
}

// Each subject is encoded under its locale and decoded back; UTF-8 and CP1252 locales produce
// UTF-8 words, while Japanese locales produce ISO-2022-JP words.
TEST(Rfc2047Subject, RoundTripsInEveryCharset) {
  const std::string kanjiUtf8 = "\xE6\x97\xA5\xE6\x9C\xAC";  // 日本
  const std::string kanjiSjis = "\x93\xFA\x96\x7B";           // 日本
  struct Case {
    const char* lcAll;
    const char* lang;
    std::string subject;
    const char* charset;
    std::u16string want;  // empty: the subject itself
  } cases[] = {
      {"C.UTF-8", nullptr, "Virus caf\xC3\xA9 alert", "UTF-8", u""},
      {"C.UTF-8", nullptr, Repeat(kanjiUtf8 + " x ", 40), "UTF-8", u""},
      {"C.UTF-8", nullptr, Repeat("\xF0\x9F\x98\x80", 30), "UTF-8", u""},
      {"en_US.CP1252", nullptr, "Alarm: \xE9\x80 x", "UTF-8", u""},
      {nullptr, "ja_JP.UTF-8", Repeat(kanjiUtf8 + "abc", 25), "ISO-2022-JP", u""},
      // Half-width katakana have no ISO-2022-JP form: they go full-width.
      {nullptr, "ja_JP.UTF-8", "\xEF\xBD\xB1\xEF\xBD\xB2 alert", "ISO-2022-JP",
       u"\u30A2\u30A4 alert"},
      {"ja_JP.SJIS", nullptr, Repeat(kanjiSjis + " \x83\x5C ", 10), "ISO-2022-JP", u""},
  };
  for (const Case& c : cases) {
    Locale locale(c.lcAll, c.lang);
    SCOPED_TRACE(c.subject);
    // An empty want means the expected text is the subject converted from the locale's code page.
    std::u16string want = c.want.empty() ? Wide(0, c.subject) : c.want;
    // A capacity of 1028 is large enough that none of these subjects is cut.
    std::string encoded = RunBounded(zel_Rfc2047SubjectConvert, c.subject, 1028);
    uint32_t cp = std::string(c.charset) == "UTF-8" ? zel::platform::kCodePageUtf8
                                                    : zel::platform::kCodePageIso2022Jp;
    EXPECT_EQ(DecodeSubject(encoded, c.charset, cp), want);
  }
}

TEST(Rfc2047Subject, LongSubjectIsFoldedIntoWords) {
  Locale utf8("C.UTF-8");
  // 45 bytes of UTF-8 fill one word of exactly 75 characters.
  std::string subject = Repeat("\xE6\x97\xA5", 60);
  std::string encoded = RunBounded(zel_Rfc2047SubjectConvert, subject, 1028);
  const std::string word = "=?UTF-8?B?" + std::string(60, 'x') + "?=";
  // Each word has 10 header characters, 60 base64 characters for 45 bytes (15 three-byte
  // characters) and 2 closing characters, 72 in all; 180 bytes make four words and three 3-byte
  // folds, so 4 × 72 + 9 = 297.
  ASSERT_EQ(encoded.size(), 4 * word.size() + 3 * 3);
  // The folds sit at 72, 147 and 222.
  for (size_t at = word.size(); at < encoded.size(); at += word.size() + 3)
    EXPECT_EQ(encoded.substr(at, 3), "\r\n ") << at;
  EXPECT_EQ(DecodeSubject(encoded, "UTF-8", zel::platform::kCodePageUtf8), Wide(0, subject));
}

TEST(Rfc2047Subject, CutsTheSubjectToFitTheCapacity) {
  const std::string kanjiUtf8 = "\xE6\x97\xA5\xE6\x9C\xAC";
  struct Case {
    const char* lcAll;
    const char* lang;
    const char* charset;
    size_t capacity;
  } cases[] = {
      {"C.UTF-8", nullptr, "UTF-8", 200},
      {"C.UTF-8", nullptr, "UTF-8", 100},
      {"C.UTF-8", nullptr, "UTF-8", 25},
      {nullptr, "ja_JP.UTF-8", "ISO-2022-JP", 300},
      {nullptr, "ja_JP.UTF-8", "ISO-2022-JP", 40},
  };
  // The subject is 60 × 7 = 420 bytes, longer than every capacity below can hold once encoded.
  const std::string subject = Repeat(kanjiUtf8 + "-", 60);
  for (const Case& c : cases) {
    Locale locale(c.lcAll, c.lang);
    SCOPED_TRACE(c.capacity);
    std::string encoded = RunBounded(zel_Rfc2047SubjectConvert, subject, c.capacity);
    // The result must be strictly shorter because its NUL also has to fit.
    EXPECT_LT(encoded.size(), c.capacity);
    EXPECT_FALSE(encoded.empty());
    uint32_t cp = std::string(c.charset) == "UTF-8" ? zel::platform::kCodePageUtf8
                                                    : zel::platform::kCodePageIso2022Jp;
    std::u16string decoded = DecodeSubject(encoded, c.charset, cp);
    std::u16string whole = Wide(0, subject);
    EXPECT_LT(decoded.size(), whole.size());
    // A cut subject must be a prefix of the whole subject, ending on a character boundary, because
    // DecodeSubject converts strictly.
    EXPECT_EQ(whole.substr(0, decoded.size()), decoded);
  }
  // Not even one encoded-word fits: the subject is emptied, never half-encoded.
  Locale utf8("C.UTF-8");
  // The smallest UTF-8 word is 10 + 4 + 2 = 16 characters plus the NUL, 17 bytes, which exceeds
  // 15.
  EXPECT_EQ(RunBounded(zel_Rfc2047SubjectConvert, subject, 15), "");
}

// The buffer holds 32 copies of "é" filling all 64 bytes with no NUL, so the function must stop at
// the capacity by itself.
TEST(Rfc2047Subject, UnterminatedBufferAndNoBuffer) {
  Locale utf8("C.UTF-8");
  // 64 bytes of "é" and no NUL inside the capacity.
  std::vector<char> buffer(64 + 8, '#');
  for (size_t i = 0; i < 64; i += 2) std::memcpy(&buffer[i], "\xC3\xA9", 2);
  zel_Rfc2047SubjectConvert(buffer.data(), 64);
  std::string encoded(buffer.data());
  EXPECT_LT(encoded.size(), 64u);
  // None of the 8 '#' bytes past the capacity may change.
  EXPECT_EQ(std::string(buffer.begin() + 64, buffer.end()), std::string(8, '#'));
  // The cut result must decode to nothing but é characters.
  EXPECT_EQ(DecodeSubject(encoded, "UTF-8", zel::platform::kCodePageUtf8).find_first_not_of(u'\u00E9'),
            std::u16string::npos);

  // A null buffer must simply be ignored, and a capacity of 0 must leave the bytes untouched.
  zel_Rfc2047SubjectConvert(nullptr, 100);
  char untouched[] = "\xC3\xA9";
  zel_Rfc2047SubjectConvert(untouched, 0);
  EXPECT_STREQ(untouched, "\xC3\xA9");
}

TEST(ConvertToJis, ConvertsFromTheAnsiCodePage) {
  // A JIS run costs a 3-byte switch in, 2 bytes per character and a 3-byte switch out, so this 日本
  // is 10 bytes; 日本語 needs 12 bytes plus the NUL (13), 日本 fits in 12, a single 日 needs 9 and fits
  // in 10 but not in 8, and "ab日" needs 11, so capacity 9 keeps only "ab".
  const std::string nihon = kToJis + "F|K\\" + kToAscii;  // 日本
  struct Case {
    const char* lcAll;
    std::string text;
    size_t capacity;
    std::string want;
  } cases[] = {
      {"C.UTF-8", "plain ASCII ~\\", 64, "plain ASCII ~\\"},
      {"C.UTF-8", "abc \xE6\x97\xA5\xE6\x9C\xAC", 64, "abc " + nihon},
      {"ja_JP.SJIS", "\x93\xFA\x96\x7B", 64, nihon},
      {"ja_JP.SJIS", "\x87\x40", 64, kToJis + "-!" + kToAscii},       // ① (NEC row 13)
      {"ja_JP.SJIS", "\xB1\xDE", 64, kToJis + "%\"!+" + kToAscii},    // ｱﾞ, full-width
      {"ja_JP.SJIS", "a\x1B$Bb", 64, "a?$Bb"},                        // no escape gets through
      {"ja_JP.SJIS", "\xF0\x40x", 64, "?x"},                          // user-defined area
      {"C.UTF-8", "\xE6\x97\xA5\xF0\x9F\x98\x80\xE6\x9C\xAC", 64,
       kToJis + "F|" + kToAscii + "?" + kToJis + "K\\" + kToAscii},
      {"en_US.CP1252", "caf\xE9", 64, "caf?"},
      // Cuts: 日本語 needs 3 + 6 + 3 bytes.
      {"C.UTF-8", "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E", 13, kToJis + "F|K\\8l" + kToAscii},
      {"C.UTF-8", "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E", 12, nihon},
      {"C.UTF-8", "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E", 10, kToJis + "F|" + kToAscii},
      {"C.UTF-8", "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E", 8, ""},
      {"C.UTF-8", "ab\xE6\x97\xA5", 9, "ab"},
      {"C.UTF-8", "abcdef", 4, "abc"},
  };
  // The cases also show that characters with no JIS form become '?', half-width katakana are
  // widened, and an ESC in the input is replaced so it cannot switch modes.
  for (const Case& c : cases) {
    Locale locale(c.lcAll);
    SCOPED_TRACE(c.text);
    std::string jis = RunBounded(zel_ConvertSJIStoJIS, c.text, c.capacity);
    EXPECT_EQ(jis, c.want);
    // Even a cut result must end in ASCII.
    EXPECT_TRUE(EndsInAscii(jis));
  }
  // As with the subject converter, a null buffer and a capacity of 0 must both leave everything
  // untouched.
  zel_ConvertSJIStoJIS(nullptr, 10);
  char untouched[] = "\xE6\x97\xA5";
  zel_ConvertSJIStoJIS(untouched, 0);
  EXPECT_STREQ(untouched, "\xE6\x97\xA5");
}

TEST(ConvertToJis, MailBodyInItsBufferRoundTrips) {
  // The body buffer of a mail is four times the body plus one.
  Locale sjis("ja_JP.SJIS");
  std::string body = Repeat("\x93\xFA\x96\x7B abc\r\n", 200);
  std::string jis = RunBounded(zel_ConvertSJIStoJIS, body, 4 * body.size() + 1);
  // The output decoded as ISO-2022-JP must equal the body decoded from code page 932, the Windows
  // Shift_JIS code page, so no line is lost or altered at this size.
  EXPECT_EQ(Wide(zel::platform::kCodePageIso2022Jp, jis), Wide(932, body));
  // The body starts with kanji, so its first ESC must be a switch into JIS.
  EXPECT_EQ(jis.find(kEsc), jis.find(kToJis));
}

}  // namespace
