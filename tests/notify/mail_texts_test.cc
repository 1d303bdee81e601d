// The texts of a notification mail: the subject cut before its RFC 2047
// conversion, the sender's display-name quoting and the body's charset by
// the system language; and the mail settings read before and after load.
#include "notify/mail_texts.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "common/config_caches.h"
#include "common/mbwc.h"
#include "notify/mail_settings.h"
#include "platform/codepage.h"
#include "support/test_root.h"
#include "support/transport_check.h"

namespace zel {
namespace {

TEST(MailTexts, SubjectIsCutTo1027BytesAtACharacterBoundary) {
  test::ScopedEnv locale("LC_ALL", "C.UTF-8");
  const std::string ascii(1100, 'a');
  EXPECT_EQ(PrepareMailSubject(ascii.c_str()), std::string(1027, 'a'));
  EXPECT_EQ(PrepareMailSubject(nullptr), "");
  EXPECT_EQ(PrepareMailSubject("Outbreak"), "Outbreak");

  // 1026 ASCII bytes and a two-byte character: the character does not fit
  // in 1027 and must go whole, not as a stray lead byte.
  const std::string cut = std::string(1026, 'b') + "\xC3\xA9" + "tail";
  EXPECT_EQ(PrepareMailSubject(cut.c_str()), std::string(1026, 'b'));
}

TEST(MailTexts, SenderWithoutAtSignBecomesADisplayName) {
  struct Case {
    const char* sender;
    const char* want;
  } cases[] = {
      {"admin@example.com", "admin@example.com"},
      {"Admin <admin@example.com>", "Admin <admin@example.com>"},
      {"Virus Alert", "\"Virus Alert\""},
      {"", "\"\""},
      {nullptr, "\"\""},
  };
  for (const Case& c : cases) EXPECT_EQ(PrepareMailSender(c.sender), c.want) << c.want;
}

TEST(MailTexts, BodyCharsetFollowsTheSystemLanguage) {
  struct Case {
    const char* locale;
    const char* body;
    const char* charset;
    const char* transport;  // what SendEMailEx gets
  } cases[] = {
      {"C.UTF-8", "caf\xC3\xA9", "utf-8", "caf\xC3\xA9"},
      {"en_US.CP1252", "caf\xE9 \x80", "utf-8", "caf\xC3\xA9 \xE2\x82\xAC"},
      {"ja_JP.UTF-8", "\xE6\x97\xA5\xE6\x9C\xAC", "iso-2022-jp", "\x1B$BF|K\\\x1B(B"},
      {"ja_JP.SJIS", "\x93\xFA\x96\x7B", "iso-2022-jp", "\x1B$BF|K\\\x1B(B"},
      {"C.UTF-8", "", "utf-8", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.locale);
    test::ScopedEnv locale("LC_ALL", c.locale);
    MailBody body;
    ASSERT_TRUE(PrepareMailBody(c.body, &body));
    EXPECT_STREQ(body.charset, c.charset);
    EXPECT_STREQ(body.ForTransport(), c.transport);
    // The secure client gets the ANSI text (or its JIS form), never UTF-8.
    if (std::strcmp(c.charset, "utf-8") == 0) EXPECT_EQ(body.narrow, c.body) << "not copied";
    else EXPECT_STREQ(body.narrow, c.transport);
  }
  MailBody none;
  ASSERT_TRUE(PrepareMailBody(nullptr, &none));
  EXPECT_STREQ(none.ForTransport(), "");
}

// A text that is its own UTF-8 form goes without conversion or copy; the
// bytes must be exactly those of the conversion through UTF-16, which
// every case also runs here.
TEST(MailTexts, BodyThatIsAlreadyUtf8GoesWithoutACopy) {
  struct Case {
    const char* locale;
    const char* body;
    bool copied;
  } cases[] = {
      {"C.UTF-8", "Found 3 on 2\r\n\tPC-1 = W32/Test\n", false},
      {"C.UTF-8", "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80", false},
      {"C.UTF-8", "\xEF\xBB\xBF" "BOM first", false},
      {"C.UTF-8", "\xEF\xBF\xBF \xF4\x8F\xBF\xBF \xE0\xA0\x80 \xED\x9F\xBF", false},
      {"C", "\xC3\xA9", false},
      // Invalid UTF-8: every bad byte becomes U+FFFD.
      {"C.UTF-8", "caf\xE9", true},
      {"C.UTF-8", "overlong \xC0\xAF \xE0\x80\xAF \xF0\x8F\xBF\xBF", true},
      {"C.UTF-8", "surrogate \xED\xA0\x80", true},
      {"C.UTF-8", "above U+10FFFF \xF4\x90\x80\x80 \xF5\x80\x80\x80", true},
      {"C.UTF-8", "cut \xE2\x82", true},
      {"C.UTF-8", "stray \x80 and \xFF", true},
      // Other code pages: ASCII is itself where ASCII bytes are ASCII.
      {"en_US.CP1252", "caf\xE9", true},
      {"en_US.CP1252", "plain", false},
      {"en_US.ISO-8859-15", "plain", false},
      {"zh_CN.GB18030", "plain", false},
      {"ko_KR.EUC-KR", "plain", false},
      {"th_TH.CP874", "plain", false},
      {"en_US.CP037", "EBCDIC", true},  // not ASCII-compatible: converted
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.locale) + " " + c.body);
    test::ScopedEnv locale("LC_ALL", c.locale);
    std::u16string wide;
    MBWC::MBToWString(c.body, wide, platform::kCodePageAnsi, 0, nullptr);
    MallocPtr<char> converted(WideToUtf8(wide.c_str()));
    ASSERT_TRUE(converted);

    MailBody body;
    ASSERT_TRUE(PrepareMailBody(c.body, &body));
    EXPECT_STREQ(body.ForTransport(), converted.get());
    EXPECT_EQ(body.utf8 != nullptr, c.copied);
    EXPECT_EQ(body.narrow, c.body) << "the secure client's text is the caller's";
    EXPECT_STREQ(body.charset, "utf-8");
  }
}

TEST(MailSettings, DefaultsBeforeLoadAndWritesThroughTheCache) {
  EXPECT_EQ(ReadMailInt("Enable_ESMTP", 0), 0);
  EXPECT_EQ(ReadMailString("ESMTP_Name", 257), "");
  WriteMailInt("ESMTP_Auth", 2);  // nothing to write to: ignored

  test::TestRoot root;
  root.WriteFile("/opt/zel/zelscan.ini",
                 "[INI_NOTIFICATION_SECTION]\nEnable_ESMTP=1\nESMTP_Auth=3\n"
                 "ESMTP_Cert_Path=" + std::string(300, 'p') + "\n");
  CreateConfigCaches(root.Path("/opt/zel/").c_str());
  EXPECT_EQ(ReadMailInt("Enable_ESMTP", 0), 1);
  EXPECT_EQ(ReadMailInt("ESMTP_Auth", 0), 3);
  EXPECT_EQ(ReadMailString("ESMTP_Cert_Path", 260), std::string(259, 'p'));
  WriteMailInt("ESMTP_Auth", 1);
  EXPECT_EQ(ReadMailInt("ESMTP_Auth", 0), 1) << "a write is seen at the next read";
  EXPECT_NE(root.ReadFile("/opt/zel/zelscan.ini").find("ESMTP_Auth=1"), std::string::npos);
  DestroyConfigCaches();
}

}  // namespace
}  // namespace zel
