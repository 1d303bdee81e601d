// NotifyByESMTP against the aiosmtpd peer: plain SMTP, the method search
// and what it leaves in "ESMTP_Auth", refusals, the TLS client wrapper
// with a self-signed CA, the Japanese mail, stored passwords and many
// threads at once. Each test has its own machine root, installation
// directory and zelscan.ini, and loads the library's state under it.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <thread>
#include <vector>

#include "common/config_caches.h"
#include "common/lifecycle.h"
#include "notify/transport.h"
#include "platform/codepage.h"
#include "platform/profile.h"
#include "platform/registry.h"
#include "support/peers.h"
#include "support/secret_fixture.h"
#include "support/transport_check.h"
#include "zelnotify.h"

namespace zel {
namespace {

using test::CapturedMail;
using test::SmtpPeer;
using test::SmtpPeerOptions;

// These credentials serve both as what the peer requires and as what Esmtp() stores in the
// settings.
constexpr const char* kUser = "alerts";
constexpr const char* kPassword = "Pa55:w0rd";

class EsmtpTest : public test::SecretTest {
 protected:
  // The order matters: the base fixture is set up first, then the empty zelscan.ini, then
  // Local_Path pointing at home_, whose size + 1 includes the NUL. LibraryLoad comes last so the
  // library reads that path.
  void SetUp() override {
    test::SecretTest::SetUp();
    home_ = root_.Path("/opt/zel/");
    root_.WriteFile("/opt/zel/zelscan.ini", "");
    ASSERT_EQ(platform::RegSetValueA("SOFTWARE\\Quillon\\Corvane\\service\\Information",
                                     "Local_Path", platform::kRegSz, home_.c_str(),
                                     static_cast<uint32_t>(home_.size() + 1)),
              platform::RegStatus::kOk);
    LibraryLoad();
  }
  // Unloads in the reverse order of SetUp.
  void TearDown() override {
    LibraryUnload();
    test::SecretTest::TearDown();
  }

  // Relies on home_ ending in '/'.
  std::string Ini() const { return home_ + "zelscan.ini"; }
  // Written through the mail cache, as the console's changes would be seen
  // once the cache expires: the next read goes to the file.
  void Set(const char* key, const std::string& value) {
    // writeINIString returns 0 on a failed write, which the assertion rejects.
    ASSERT_NE(MailIniCache()->writeINIString("INI_NOTIFICATION_SECTION", key, value.c_str()), 0);
  }
  // "ESMTP_Auth" as the file holds it now ("" when absent).
  std::string StoredMethod() const {
    // Reads the file itself, not through the cache, so it sees what the library wrote back.
    return platform::ReadProfileString("INI_NOTIFICATION_SECTION", "ESMTP_Auth", "",
                                       Ini().c_str());
  }
  // ESMTP on with `method`; the password is stored sealed, as the server's
  // writer stores it.
  void Esmtp(int method, const std::string& password = kPassword,
             zelctl::Scheme scheme = zelctl::Scheme::kCryptEx) {
    Set("Enable_ESMTP", "1");
    Set("ESMTP_Auth", std::to_string(method));
    Set("ESMTP_Name", kUser);
    // The password is stored sealed with the given scheme, so each scheme's decryption is
    // exercised.
    Set("ESMTP_Pwd", test::Seal(scheme, password));
  }
  std::string Dir(const std::string& name) const { return root_.path() + "/" + name; }
  SmtpPeerOptions WithAuth() const {
    SmtpPeerOptions o;
    o.authUser = kUser;
    o.authPassword = kPassword;
    return o;
  }

  struct Result {
    bool sent;
    int32_t status;
  };
  // Arguments in call order: host, port, subject, sender, recipient, body, a null argument, and
  // the status out-parameter.
  Result Notify(const SmtpPeer& peer, const char* subject = "Outbreak",
                const char* body = "Virus found\n", const char* sender = "admin@example.com") {
    // 12345 marks a status that was never written.
    Result r{false, 12345};
    r.sent = NotifyByESMTP("127.0.0.1", uint16_t(peer.port()), subject, sender,
                           "to@example.com", body, nullptr, &r.status);
    return r;
  }
  // Returns an empty CapturedMail when nothing arrived, so the caller's checks fail instead of
  // indexing an empty list.
  static CapturedMail OnlyMail(const SmtpPeer& peer) {
    EXPECT_TRUE(peer.WaitForMails(1));
    auto mails = peer.Mails();
    EXPECT_EQ(mails.size(), 1u);
    return mails.empty() ? CapturedMail{} : mails[0];
  }

  std::string home_;
  // A UTF-8 locale for each test; tests that need another charset add their own ScopedEnv on top.
  test::ScopedEnv lcAll_{"LC_ALL", "C.UTF-8"};
};

// Converts through UTF-16 and flags a failed step with EXPECT rather than stopping.
std::string JisToUtf8(const std::string& jis) {
  std::u16string wide;
  EXPECT_EQ(platform::ToWide(platform::kCodePageIso2022Jp, jis, &wide, true), platform::kConvOk);
  std::string out;
  EXPECT_EQ(platform::FromWide(platform::kCodePageUtf8, wide, &out, true), platform::kConvOk);
  return out;
}

TEST_F(EsmtpTest, WithoutEsmtpTheMailGoesUnauthenticated) {
  SmtpPeer peer(Dir("smtp"));
  // Only 1 enables ESMTP; the stored method and name must then be ignored.
  for (const char* enable : {"", "0", "2"}) {
    SCOPED_TRACE(enable);
    Set("Enable_ESMTP", enable);
    Set("ESMTP_Auth", "3");
    Set("ESMTP_Name", kUser);
    // "Virus Alert" has no '@', so it becomes the display name in From.
    Result r = Notify(peer, "Plain \xC3\xA9t\xC3\xA9", "caf\xC3\xA9\n", "Virus Alert");
    EXPECT_TRUE(r.sent);
    EXPECT_EQ(r.status, 0);
  }
  // One mail for each of the three enable values.
  ASSERT_TRUE(peer.WaitForMails(3));
  for (const CapturedMail& m : peer.Mails()) {
    EXPECT_EQ(m.authMechanism, "");
    EXPECT_EQ(m.Header("Content-Type"), "text/plain; charset=utf-8");
    EXPECT_EQ(test::DecodeEncodedWords(m.Header("Subject")), "Plain \xC3\xA9t\xC3\xA9");
    // The body's LF comes back as CRLF.
    EXPECT_EQ(test::QuotedPrintableDecode(m.Body()), "caf\xC3\xA9\r\n");
    // A name without '@' is a display name for the transport's address.
    EXPECT_EQ(m.Header("From").rfind("\"Virus Alert\" <", 0), 0u) << m.Header("From");
  }
  // The plain path never touches "ESMTP_Auth", so the stored 3 stays.
  EXPECT_EQ(StoredMethod(), "3");
}

TEST_F(EsmtpTest, MethodSearchAndWhatItLeavesInTheSettings) {
  // The peer offers LOGIN and PLAIN and answers CRAM-MD5 (3) with 504.
  struct Case {
    int stored;
    int32_t wantStatus;
    const char* wantStored;
    const char* wantMechanism;
  } cases[] = {
      {3, QX_ERR_AUTH_METHOD_REFUSED, "1", "LOGIN"},  // refused, then LOGIN found
      {0, 0, "1", "LOGIN"},                           // search from the start
      {2, 0, "2", "PLAIN"},                           // accepted as stored
      {1, 0, "1", "LOGIN"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stored);
    // A directory per case keeps each peer's captured mail apart.
    SmtpPeer peer(Dir("smtp" + std::to_string(c.stored)), WithAuth());
    Esmtp(c.stored);
    Result r = Notify(peer);
    EXPECT_TRUE(r.sent);
    EXPECT_EQ(r.status, c.wantStatus);
    EXPECT_EQ(StoredMethod(), c.wantStored);
    CapturedMail m = OnlyMail(peer);
    EXPECT_EQ(m.authMechanism, c.wantMechanism);
    EXPECT_EQ(m.authLogin, kUser);
  }
}

// A failed search from 0 reports status 0 while sent is false. With stored 3, the 504 refusal is
// reported rather than the wrong password.
TEST_F(EsmtpTest, RefusalsLeaveTheStoredMethodAlone) {
  // A peer without AUTH refuses every method (-34); a wrong password ends
  // the search at once (-35).
  struct Case {
    const char* name;
    bool peerAuth;
    int stored;
    const char* password;
    int32_t wantStatus;
  } cases[] = {
      {"no method offered, search", false, 0, kPassword, 0},
      {"no method offered, stored 2", false, 2, kPassword, QX_ERR_AUTH_METHOD_REFUSED},
      {"wrong password, stored 1", true, 1, "wrong", QX_ERR_AUTH_FAILED},
      {"wrong password, stored 3", true, 3, "wrong", QX_ERR_AUTH_METHOD_REFUSED},
      {"wrong password, search", true, 0, "wrong", 0},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Default options give a peer that offers no AUTH.
    SmtpPeer peer(Dir("smtp" + std::to_string(++n)), c.peerAuth ? WithAuth() : SmtpPeerOptions{});
    Esmtp(c.stored, c.password);
    Result r = Notify(peer);
    EXPECT_FALSE(r.sent);
    EXPECT_EQ(r.status, c.wantStatus);
    // The stored method is unchanged in every case, including 0.
    EXPECT_EQ(StoredMethod(), std::to_string(c.stored));
    EXPECT_TRUE(peer.Mails().empty());
  }
}

TEST_F(EsmtpTest, SecureClientVerifiesAgainstTheConfiguredCa) {
  // The CA file holds the self-signed certificate. ca.d exists but holds only .keep, so the
  // directory lacks that CA.
  test::CertPair cert = test::MakeSelfSignedCert(Dir("cert"));
  root_.WriteFile("/etc/zel/esmtp-ca.pem", test::ReadWholeFile(cert.cert));
  root_.WriteFile("/etc/zel/ca.d/.keep", "");
  SmtpPeerOptions starttls = WithAuth();
  starttls.tls = SmtpPeerOptions::Tls::kStartTls;
  starttls.certificate = cert;
  struct Case {
    const char* name;
    bool peerTls;
    const char* ssl;
    const char* certPath;
    int32_t wantStatus;
  } cases[] = {
      {"CA file", true, "1", "/etc/zel/esmtp-ca.pem", 0},
      {"no CA: system store refuses", true, "1", "", QX_ERR_TLS},
      {"CA directory without the CA", true, "1", "/etc/zel/ca.d", QX_ERR_TLS},
      {"missing CA file", true, "1", "/etc/zel/none.pem", QX_ERR_TLS},
      {"TLS asked, not offered", false, "1", "/etc/zel/esmtp-ca.pem", QX_ERR_TLS_UNAVAILABLE},
      {"TLS not asked, not offered", false, "0", "", 0},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SmtpPeer peer(Dir("smtp" + std::to_string(++n)), c.peerTls ? starttls : WithAuth());
    // Method 4 selects the secure client, which ESMTP_Enable_SSL and ESMTP_Cert_Path then
    // configure.
    Esmtp(4);
    Set("ESMTP_Enable_SSL", c.ssl);
    Set("ESMTP_Cert_Path", c.certPath);
    Result r = Notify(peer, "Secure", "caf\xC3\xA9\n");
    EXPECT_EQ(r.status, c.wantStatus);
    // The mail counts as sent exactly when the status is 0.
    EXPECT_EQ(r.sent, c.wantStatus == 0);
    EXPECT_EQ(StoredMethod(), "4");
    if (c.wantStatus != 0) {
      EXPECT_TRUE(peer.Mails().empty());
      continue;
    }
    CapturedMail m = OnlyMail(peer);
    // The last case goes over plain SMTP, so `tls` must follow whether the peer offered it.
    EXPECT_EQ(m.tls, c.peerTls);
    EXPECT_EQ(m.authLogin, kUser);
    EXPECT_EQ(m.Header("Content-Type"), "text/plain; charset=utf-8");
    EXPECT_EQ(test::QuotedPrintableDecode(m.Body()), "caf\xC3\xA9\r\n");
  }
}

TEST_F(EsmtpTest, SecureClientConvertsAnAnsiBodyToUtf8) {
  test::ScopedEnv latin("LC_ALL", "en_US.CP1252");
  SmtpPeer peer(Dir("smtp"), WithAuth());
  Esmtp(4);
  // In CP1252, 0xE9 and 0x80 are é and the euro sign; the expected body carries their UTF-8 forms.
  Result r = Notify(peer, "Secure", "caf\xE9 \x80\n");
  EXPECT_TRUE(r.sent);
  EXPECT_EQ(r.status, 0);
  CapturedMail m = OnlyMail(peer);
  EXPECT_EQ(m.Header("Content-Type"), "text/plain; charset=utf-8");
  EXPECT_EQ(test::QuotedPrintableDecode(m.Body()), "caf\xC3\xA9 \xE2\x82\xAC\r\n");
}

TEST_F(EsmtpTest, JapaneseSystemSendsIso2022Jp) {
  const std::string subjectUtf8 = "\xE3\x82\xA6\xE3\x82\xA4\xE3\x83\xAB\xE3\x82\xB9\xE8\xAD\xA6\xE5\xA0\xB1";
  const std::string bodyUtf8 = "\xE6\x84\x9F\xE6\x9F\x93\xE3\x82\x92\xE6\xA4\x9C\xE5\x87\xBA\xE3\x81\x97\xE3\x81\xBE\xE3\x81\x97\xE3\x81\x9F\n";
  struct Case {
    const char* name;
    const char* lcAll;
    const char* lang;
    uint32_t codePage;
    // `codePage` is the encoding the subject and body are handed over in.
    int method;  // 0: plain SMTP; 4: the secure client
  } cases[] = {
      {"LANG ja_JP.UTF-8", nullptr, "ja_JP.UTF-8", platform::kCodePageUtf8, 0},
      {"LC_ALL ja_JP.SJIS", "ja_JP.SJIS", "C", 932, 0},
      {"LC_ALL ja_JP.SJIS, secure client", "ja_JP.SJIS", "C", 932, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // LC_CTYPE is cleared so that only LC_ALL and LANG decide the language.
    test::ScopedEnv lcAll("LC_ALL", c.lcAll), lcCtype("LC_CTYPE", nullptr), lang("LANG", c.lang);
    ASSERT_EQ(platform::SystemLanguageId(), platform::kLangJapanese);
    std::string subject, body;
    std::u16string wide;
    // Re-encodes the UTF-8 texts into the case's code page, as a caller on that system would pass
    // them.
    ASSERT_EQ(platform::ToWide(platform::kCodePageUtf8, subjectUtf8, &wide), 0);
    ASSERT_EQ(platform::FromWide(c.codePage, wide, &subject, true), 0);
    ASSERT_EQ(platform::ToWide(platform::kCodePageUtf8, bodyUtf8, &wide), 0);
    ASSERT_EQ(platform::FromWide(c.codePage, wide, &body, true), 0);

    // Directory names come out as "0ja_JP.UTF-8", "0C" and "4C", one per case.
    SmtpPeer peer(Dir("smtp" + std::to_string(c.method) + c.lang),
                  c.method == 4 ? WithAuth() : SmtpPeerOptions{});
    if (c.method == 4) Esmtp(4);
    else Set("Enable_ESMTP", "0");
    Result r = Notify(peer, subject.c_str(), body.c_str());
    EXPECT_TRUE(r.sent);
    EXPECT_EQ(r.status, 0);
    CapturedMail m = OnlyMail(peer);
    // Whatever the input code page, the mail goes out as ISO-2022-JP.
    EXPECT_EQ(m.Header("Content-Type"), "text/plain; charset=iso-2022-jp");
    std::string rawSubject = m.Header("Subject");
    EXPECT_NE(rawSubject.find("=?ISO-2022-JP?B?"), std::string::npos) << rawSubject;
    EXPECT_EQ(JisToUtf8(test::DecodeEncodedWords(rawSubject)), subjectUtf8);
    std::string jisBody = m.Body();
    // ESC $ B is the ISO-2022-JP switch into JIS X 0208.
    EXPECT_NE(jisBody.find("\x1B$B"), std::string::npos);
    EXPECT_EQ(JisToUtf8(jisBody), bodyUtf8.substr(0, bodyUtf8.size() - 1) + "\r\n");
  }
}

TEST_F(EsmtpTest, StoredPasswordsAreDecrypted) {
  SmtpPeer peer(Dir("smtp"), WithAuth());
  // The same peer receives one mail per scheme, five in all.
  zelctl::Scheme schemes[] = {zelctl::Scheme::kCrypt, zelctl::Scheme::kCryptEx,
                              zelctl::Scheme::kCryptEx3, zelctl::Scheme::kCryptCstEx,
                              zelctl::Scheme::kProtect};
  for (zelctl::Scheme scheme : schemes) {
    SCOPED_TRACE(static_cast<int>(scheme));
    Esmtp(1, kPassword, scheme);
    Result r = Notify(peer);
    EXPECT_TRUE(r.sent);
    EXPECT_EQ(r.status, 0);
  }
  ASSERT_TRUE(peer.WaitForMails(std::size(schemes)));
  for (const CapturedMail& m : peer.Mails()) EXPECT_EQ(m.authLogin, kUser);
}

TEST_F(EsmtpTest, ConcurrentCallsEachArriveOnce) {
  SmtpPeer peer(Dir("smtp"), WithAuth());
  // CRAM-MD5 stored: every call is refused first and finds LOGIN, and the
  // threads race to write it back.
  Esmtp(3);
  // 6 × 3 = 18 mails, each with a distinct subject.
  constexpr int kThreads = 6, kPerThread = 3;
  std::vector<std::thread> threads;
  // One failure counter per thread, each written only by its own thread.
  std::vector<int> failures(kThreads, 0);
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < kPerThread; ++i) {
        std::string subject = "mail " + std::to_string(t) + "-" + std::to_string(i);
        if (!Notify(peer, subject.c_str()).sent) ++failures[t];
      }
    });
  for (std::thread& th : threads) th.join();
  for (int f : failures) EXPECT_EQ(f, 0);
  ASSERT_TRUE(peer.WaitForMails(kThreads * kPerThread));
  std::multiset<std::string> subjects;
  for (const CapturedMail& m : peer.Mails()) subjects.insert(m.Header("Subject"));
  // A size of 18 with each subject counted once means no mail was lost or sent twice.
  EXPECT_EQ(subjects.size(), size_t(kThreads * kPerThread));
  for (int t = 0; t < kThreads; ++t)
    for (int i = 0; i < kPerThread; ++i)
      EXPECT_EQ(subjects.count("mail " + std::to_string(t) + "-" + std::to_string(i)), 1u);
  // Every thread writes back 1, so the final value is the same whichever write lands last.
  EXPECT_EQ(StoredMethod(), "1");
}

}  // namespace
}  // namespace zel
