// NodifyByEmail against the aiosmtpd peer: the expanded message arrives as
// the UTF-8 body, the subject RFC 2047-encoded, the sender as given or
// quoted.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "notify/transport.h"
#include "platform/codepage.h"
#include "support/peers.h"
#include "support/test_root.h"
#include "support/transport_check.h"
#include "zelnotify.h"

namespace {

using zel::test::CapturedMail;
using zel::test::ScopedEnv;
using zel::test::SmtpPeer;

class NodifyByEmailTest : public ::testing::Test {
 protected:
  int32_t Send(const char* tmpl, int32_t kind, const int32_t* numbers,
               const NotifyStringArgs* texts, const char* subject = "Alert",
               const char* sender = "alerts@example.com") {
    tmpl_.assign(tmpl, tmpl + std::strlen(tmpl) + 1);
    return NodifyByEmail("127.0.0.1", peer_.port(), subject, sender, "admin@example.com",
                         tmpl_.data(), kind, numbers, texts, 0);
  }
  CapturedMail LastMail(size_t count) {
    EXPECT_TRUE(peer_.WaitForMails(count));
    auto mails = peer_.Mails();
    EXPECT_EQ(mails.size(), count);
    return mails.empty() ? CapturedMail{} : mails.back();
  }
  static std::string Body(const CapturedMail& m) { return m.DecodedBody(); }

  ScopedEnv lcAll_{"LC_ALL", "C.UTF-8"};
  zel::test::TestRoot root_;
  SmtpPeer peer_{root_.path() + "/smtp"};
  std::vector<char> tmpl_;
};

TEST_F(NodifyByEmailTest, TextAndNumericArgumentsMakeTheBody) {
  const NotifyStringArgs texts = {"PC-01", "caf\xC3\xA9 virus", nullptr, ""};
  ASSERT_EQ(Send("%ct on %cv\\nby %cp%cu\\\\n", 2, nullptr, &texts), QX_OK);
  CapturedMail m = LastMail(1);
  EXPECT_EQ(Body(m), "caf\xC3\xA9 virus on PC-01\r\nby %cp\\n\r\n");
  EXPECT_EQ(m.Header("Content-Type"), "text/plain; charset=utf-8");
  EXPECT_EQ(m.mailFrom, "alerts@example.com");
  EXPECT_EQ(m.rcptTo, std::vector<std::string>{"admin@example.com"});

  const int32_t numbers[] = {12, 3, -12345678, 1234567890};
  ASSERT_EQ(Send("%vc detections, %vs computers, %vd|%vi|", 3, numbers, nullptr), QX_OK);
  EXPECT_EQ(Body(LastMail(2)), "12 detections, 3 computers, -12345678||\r\n");

  // No argument source: the template as it stands; another kind: empty.
  ASSERT_EQ(Send("%vc as is", 3, nullptr, nullptr), QX_OK);
  EXPECT_EQ(Body(LastMail(3)), "%vc as is\r\n");
  ASSERT_EQ(Send("%vc", 1, numbers, &texts), QX_OK);
  EXPECT_EQ(Body(LastMail(4)), "\r\n");
}

TEST_F(NodifyByEmailTest, SubjectAndSender) {
  ASSERT_EQ(Send("body", 2, nullptr, nullptr, "Alerte \xC3\xA9t\xC3\xA9", "Virus Alert"), QX_OK);
  CapturedMail m = LastMail(1);
  EXPECT_EQ(zel::test::DecodeEncodedWords(m.Header("Subject")), "Alerte \xC3\xA9t\xC3\xA9");
  // A name without an address is sent with the transport's default one.
  EXPECT_EQ(m.Header("From"), "\"Virus Alert\" <" + m.mailFrom + ">");
  EXPECT_EQ(m.mailFrom.rfind("zelnotify@", 0), 0u) << m.mailFrom;

  // A subject longer than its 1023 bytes is cut on a character boundary;
  // its many encoded words go out as one header.
  std::string longSubject = "x";
  while (longSubject.size() < 1100) longSubject += "\xC3\xA9";
  ASSERT_EQ(Send("body", 2, nullptr, nullptr, longSubject.c_str()), QX_OK);
  std::string got = zel::test::DecodeEncodedWords(LastMail(2).Header("Subject"));
  EXPECT_FALSE(got.empty());
  EXPECT_LE(got.size(), 1023u);
  EXPECT_EQ(got, longSubject.substr(0, got.size()));
  EXPECT_EQ(got.size() % 2, 1u) << "no half character";
}

// A CP1252 system: the message is converted from the ANSI code page, so the
// byte E9 arrives as UTF-8 C3 A9.
TEST_F(NodifyByEmailTest, AnsiCodePageTextArrivesAsUtf8) {
  ScopedEnv lcAll("LC_ALL", nullptr), lcCtype("LC_CTYPE", nullptr), lang("LANG", "en_US.CP1252");
  ASSERT_EQ(zel::platform::AnsiCodePage(), 1252u);
  const NotifyStringArgs texts = {"caf\xE9", nullptr, nullptr, nullptr};
  ASSERT_EQ(Send("Alerte: %cv \x80", 2, nullptr, &texts), QX_OK);
  EXPECT_EQ(Body(LastMail(1)), "Alerte: caf\xC3\xA9 \xE2\x82\xAC\r\n");
}

// A Japanese system sends the body in ISO-2022-JP, which needs more room
// than the ANSI text it comes from.
TEST_F(NodifyByEmailTest, JapaneseSystemSendsIso2022Jp) {
  ScopedEnv lcAll("LC_ALL", nullptr), lcCtype("LC_CTYPE", nullptr), lang("LANG", "ja_JP.UTF-8");
  ASSERT_EQ(zel::platform::SystemLanguageId(), zel::platform::kLangJapanese);
  const NotifyStringArgs texts = {"\xE3\x81\x93\xE3\x82\x93", nullptr, nullptr, nullptr};
  ASSERT_EQ(Send("a%cvb\xE3\x81\xAB\xE3\x81\xA1\xE3\x81\xAF" "c", 2, nullptr, &texts), QX_OK);
  CapturedMail m = LastMail(1);
  EXPECT_EQ(m.Header("Content-Type"), "text/plain; charset=iso-2022-jp");
  EXPECT_EQ(m.Body(), "a\x1B$B$3$s\x1B(Bb\x1B$B$K$A$O\x1B(Bc\r\n");
}

// Text arguments much longer than the template go out whole; the escape
// step rewrites the template only, so "\n" in an argument stays as it is.
TEST_F(NodifyByEmailTest, LongArgumentsAreNotCut) {
  std::string big;
  for (int i = 0; big.size() < 200000; ++i) big += "entry " + std::to_string(i) + " \\n ";
  const NotifyStringArgs texts = {big.c_str(), nullptr, nullptr, nullptr};
  ASSERT_EQ(Send("[%cv]", 2, nullptr, &texts), QX_OK);
  EXPECT_EQ(Body(LastMail(1)), "[" + big + "]\r\n");
}

TEST_F(NodifyByEmailTest, BadInputGivesTheTransportStatus) {
  EXPECT_EQ(NodifyByEmail(nullptr, peer_.port(), "s", "a@example.com", "b@example.com", nullptr,
                          2, nullptr, nullptr, 0),
            QX_ERR_BAD_ARGUMENT);
  EXPECT_EQ(NodifyByEmail("127.0.0.1", 0, "s", "a@example.com", "b@example.com", nullptr, 2,
                          nullptr, nullptr, 0),
            QX_ERR_BAD_ARGUMENT);
  EXPECT_EQ(NodifyByEmail("127.0.0.1", peer_.port(), nullptr, nullptr, nullptr, nullptr, 3,
                          nullptr, nullptr, 0),
            QX_ERR_NO_RECIPIENTS);
  EXPECT_EQ(NodifyByEmail("127.0.0.1", peer_.port(), "s\r\nBcc: x@example.com", "a@example.com",
                          "b@example.com", nullptr, 2, nullptr, nullptr, 0),
            QX_ERR_BAD_HEADER);
  // Only the low 16 bits of the port count.
  ASSERT_EQ(NodifyByEmail("127.0.0.1", peer_.port() + 0x10000, "s", "a@example.com",
                          "b@example.com", nullptr, 2, nullptr, nullptr, 0),
            QX_OK);
  EXPECT_EQ(Body(LastMail(1)), "\r\n");
}

}  // namespace
