// Mail through libqxnotify.so against the aiosmtpd peer: the message as it
// arrives, authentication methods and their statuses, STARTTLS and
// implicit TLS, refusals, time-outs and bad input.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <thread>

#include "notify/transport.h"
#include "support/peers.h"
#include "support/test_root.h"
#include "support/transport_check.h"

namespace {

using zel::test::CapturedMail;
using zel::test::SmtpPeer;
using zel::test::SmtpPeerOptions;

// Each test gets its own root; Settings replaces transport.conf as a whole, so a later call drops
// what an earlier one wrote.
class MailTest : public ::testing::Test {
 protected:
  void Settings(const std::string& text) { root_.WriteFile("/etc/zel/transport.conf", text); }
  std::string Dir(const std::string& name) { return root_.path() + "/" + name; }

  // A plain mail with the usual arguments to `peer`.
  int32_t Send(const SmtpPeer& peer, const char* body = "body\n", const char* recipients = "to@example.com",
               const char* sender = "from@example.com") {
    // Order: server, port, subject, sender, recipients, body, extra text, charset, then two null
    // arguments.
    return SendEMail("127.0.0.1", uint16_t(peer.port()), "Subject", sender, recipients, body,
                     nullptr, "utf-8", nullptr, nullptr);
  }
  // Waits for one mail, then requires exactly one; with none it returns an empty CapturedMail, so
  // later checks fail instead of indexing an empty list.
  CapturedMail OnlyMail(const SmtpPeer& peer) {
    EXPECT_TRUE(peer.WaitForMails(1));
    auto mails = peer.Mails();
    EXPECT_EQ(mails.size(), 1u);
    return mails.empty() ? CapturedMail{} : mails[0];
  }

  zel::test::TestRoot root_;
};

TEST_F(MailTest, MessageArrivesHeaderByHeader) {
  SmtpPeer peer(Dir("smtp"));
  // The body holds lines that start with a dot, a lone "." that would end the SMTP data if not
  // escaped, UTF-8 bytes, one CRLF already in place and no final newline. Expected back: every LF
  // made CRLF, the existing CRLF kept, and a CRLF added at the end.
  const char* body = "First line\n.leading dot\n..two dots\n.\nlast line \xC3\xA9t\xC3\xA9\r\nend";
  // A subject already in encoded-word form goes out unchanged. The sender is a display name only,
  // so the envelope sender is generated, and the recipients are split on ';' and ',' with blanks
  // and empty entries dropped.
  ASSERT_EQ(SendEMail("127.0.0.1", uint16_t(peer.port()), "=?utf-8?B?w6l0w6k=?=", "\"Virus Alert\"",
                      " a@example.com ;, b@example.com;", body, nullptr, "utf-8", nullptr, nullptr),
            QX_OK);
  CapturedMail m = OnlyMail(peer);
  std::string host = m.Header("Message-ID");
  EXPECT_EQ(m.mailFrom.rfind("zelnotify@", 0), 0u) << m.mailFrom;
  EXPECT_EQ(m.rcptTo, (std::vector<std::string>{"a@example.com", "b@example.com"}));
  EXPECT_EQ(m.Header("From"), "\"Virus Alert\" <" + m.mailFrom + ">");
  EXPECT_EQ(m.Header("To"), "a@example.com, b@example.com");
  EXPECT_EQ(m.Header("Subject"), "=?utf-8?B?w6l0w6k=?=");
  EXPECT_EQ(m.Header("MIME-Version"), "1.0");
  EXPECT_EQ(m.Header("Content-Type"), "text/plain; charset=utf-8");
  EXPECT_EQ(m.Header("Content-Transfer-Encoding"), "quoted-printable");
  EXPECT_EQ(host.front(), '<');
  EXPECT_NE(host.find('@'), std::string::npos);
  bool hasDate = false;
  m.Header("Date", &hasDate);
  EXPECT_TRUE(hasDate);
  EXPECT_EQ(m.raw.find('\n'), m.raw.find("\r\n") + 1) << "CRLF line ends";
  EXPECT_EQ(zel::test::QuotedPrintableDecode(m.Body()),
            "First line\r\n.leading dot\r\n..two dots\r\n.\r\nlast line \xC3\xA9t\xC3\xA9\r\nend\r\n");
}

TEST_F(MailTest, SenderForms) {
  // The default sender fills the address whenever the given sender has none: a display name alone,
  // or null.
  Settings("smtp_default_sender = alerts@example.org\n");
  SmtpPeer peer(Dir("smtp"));
  struct Case {
    const char* sender;
    const char* envelope;
    const char* from;
  } cases[] = {
      {"admin@example.com", "admin@example.com", "admin@example.com"},
      {"Admin <admin@example.com>", "admin@example.com", "\"Admin\" <admin@example.com>"},
      {"\"Virus Alert\"", "alerts@example.org", "\"Virus Alert\" <alerts@example.org>"},
      {nullptr, "alerts@example.org", "alerts@example.org"},
  };
  for (const Case& c : cases) ASSERT_EQ(Send(peer, "x", "to@example.com", c.sender), QX_OK);
  ASSERT_TRUE(peer.WaitForMails(std::size(cases)));
  auto mails = peer.Mails();
  for (size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(mails[i].mailFrom, cases[i].envelope);
    EXPECT_EQ(mails[i].Header("From"), cases[i].from);
  }
}

TEST_F(MailTest, Iso2022JpBodyGoesSevenBit) {
  SmtpPeer peer(Dir("smtp"));
  // ISO-2022-JP uses only 7-bit bytes with escape sequences, so the body goes out without transfer
  // encoding and arrives with only its line end made CRLF.
  const char* jis = "\x1B$B$3$s$K$A$O\x1B(B\n";
  ASSERT_EQ(SendEMail("127.0.0.1", uint16_t(peer.port()), "s", "a@example.com", "b@example.com",
                      jis, nullptr, "iso-2022-jp", nullptr, nullptr),
            QX_OK);
  CapturedMail m = OnlyMail(peer);
  EXPECT_EQ(m.Header("Content-Type"), "text/plain; charset=iso-2022-jp");
  EXPECT_EQ(m.Header("Content-Transfer-Encoding"), "7bit");
  EXPECT_EQ(m.Body(), "\x1B$B$3$s$K$A$O\x1B(B\r\n");
}

TEST_F(MailTest, LargeBodyAndNonUtf8BytesArriveIntact) {
  SmtpPeer peer(Dir("smtp"));
  std::string body;
  while (body.size() < 4 * 1024 * 1024) body += "0123456789 \xFF\xFE not UTF-8 .\n.dot\n";
  ASSERT_EQ(Send(peer, body.c_str()), QX_OK);
  CapturedMail m = OnlyMail(peer);
  std::string expected;
  for (char c : body) {
    if (c == '\n') expected += '\r';
    expected += c;
  }
  // A failure reports only that the bodies differ, not the 4 MiB strings.
  EXPECT_TRUE(zel::test::QuotedPrintableDecode(m.Body()) == expected);
}

// A large ASCII list goes 7bit: the server gets the very bytes, line ends
// made CRLF, with no encoding to undo; dots, '=' and blanks at line ends
// included, and lines of the longest length 7bit allows.
TEST_F(MailTest, LargeAsciiBodyArrivesAsSent) {
  SmtpPeer peer(Dir("smtp"));
  std::string body, expected;
  const std::string longest(998, 'L');
  for (int i = 0; body.size() < 4 * 1024 * 1024; ++i) {
    std::string n = std::to_string(i);
    // Each record carries a tab, '=' and "=41", which quoted-printable would decode, a "=" before
    // CRLF, which it would read as a soft break, a lone "." line and a bare CR after blanks. The
    // expected text differs only in line ends: LF and the bare CR both become CRLF, and the CRLF
    // already present stays.
    body += "PC-" + n + "\tW32/Test=" + n + " =41 =\r\n.\n.dot \t\r" + longest + "\n";
    expected += "PC-" + n + "\tW32/Test=" + n + " =41 =\r\n.\r\n.dot \t\r\n" + longest + "\r\n";
  }
  ASSERT_EQ(Send(peer, body.c_str()), QX_OK);
  CapturedMail m = OnlyMail(peer);
  EXPECT_EQ(m.Header("Content-Transfer-Encoding"), "7bit");
  EXPECT_TRUE(m.Body() == expected) << "sizes " << m.Body().size() << " and " << expected.size();
}

// The peer accepts only alice with s3cret. Only cases with a mechanism deliver a mail; delivered
// counts them, so each wait asks for the running total and the final size shows that the failing
// cases sent nothing.
TEST_F(MailTest, AuthenticationMethods) {
  SmtpPeerOptions o;
  o.authUser = "alice";
  o.authPassword = "s3cret";
  SmtpPeer peer(Dir("smtp"), o);
  struct Case {
    int32_t method;
    const char* password;
    int32_t status;
    const char* mechanism;
  } cases[] = {
      {QX_AUTH_LOGIN, "s3cret", QX_OK, "LOGIN"},
      {QX_AUTH_PLAIN, "s3cret", QX_OK, "PLAIN"},
      {QX_AUTH_CRAM_MD5, "s3cret", QX_ERR_AUTH_METHOD_REFUSED, nullptr},  // advertised, 504
      {QX_AUTH_XOAUTH2, "token", QX_ERR_AUTH_METHOD_REFUSED, nullptr},    // not offered
      {QX_AUTH_LOGIN, "wrong", QX_ERR_AUTH_FAILED, nullptr},
      {QX_AUTH_PLAIN, "wrong", QX_ERR_AUTH_FAILED, nullptr},
      {QX_AUTH_NONE, "", QX_ERR_AUTH_REQUIRED, nullptr},
      {4, "s3cret", QX_ERR_BAD_AUTH_METHOD, nullptr},
      {-1, "s3cret", QX_ERR_BAD_AUTH_METHOD, nullptr},
  };
  size_t delivered = 0;
  for (const Case& c : cases) {
    EXPECT_EQ(SendEMailEx("127.0.0.1", uint16_t(peer.port()), "alice", c.password, c.method, "s",
                          "a@example.com", "b@example.com", "x", nullptr, "utf-8", nullptr,
                          nullptr),
              c.status)
        << "method " << c.method << " password " << c.password;
    if (c.mechanism == nullptr) continue;
    ASSERT_TRUE(peer.WaitForMails(++delivered));
    CapturedMail m = peer.Mails().back();
    EXPECT_EQ(m.authMechanism, c.mechanism);
    EXPECT_EQ(m.authLogin, "alice");
  }
  EXPECT_EQ(peer.Mails().size(), delivered);
}

TEST_F(MailTest, MethodNotOfferedByPlainServer) {
  SmtpPeer peer(Dir("smtp"));
  // A peer built without auth options offers no AUTH at all.
  EXPECT_EQ(SendEMailEx("127.0.0.1", uint16_t(peer.port()), "u", "p", QX_AUTH_LOGIN, "s",
                        "a@example.com", "b@example.com", "x", nullptr, "utf-8", nullptr, nullptr),
            QX_ERR_AUTH_METHOD_REFUSED);
  EXPECT_TRUE(peer.Mails().empty()) << "nothing goes out without the asked-for AUTH";
}

TEST_F(MailTest, Refusals) {
  SmtpPeerOptions o;
  o.refuseSender = "bad@example.com";
  o.refuseRecipient = "nobody@example.com";
  o.refuseBody = "FORBIDDEN";
  SmtpPeer peer(Dir("smtp"), o);
  // Each refusal comes at its own step: the sender, any one recipient of the list, then the
  // message content; only the fourth send delivers.
  EXPECT_EQ(Send(peer, "x", "to@example.com", "bad@example.com"), QX_ERR_SENDER_REFUSED);
  EXPECT_EQ(Send(peer, "x", "to@example.com; nobody@example.com"), QX_ERR_RECIPIENT_REFUSED);
  EXPECT_EQ(Send(peer, "FORBIDDEN words"), QX_ERR_MESSAGE_REFUSED);
  EXPECT_EQ(Send(peer, "fine"), QX_OK);
  ASSERT_TRUE(peer.WaitForMails(1));
  EXPECT_EQ(peer.Mails().size(), 1u);
}

class MailTlsTest : public MailTest {
 protected:
  // Writes the certificate into /etc/zel/ca.pem but sets no smtp_ca_file, leaving each test to
  // decide whether the library uses it.
  void SetUp() override {
    cert_ = zel::test::MakeSelfSignedCert(Dir("tls"));
    root_.WriteFile("/etc/zel/ca.pem", zel::test::ReadWholeFile(cert_.cert));
  }
  zel::test::CertPair cert_;
};

TEST_F(MailTlsTest, StartTlsVerifiedThroughTheCaFile) {
  SmtpPeerOptions o;
  o.tls = SmtpPeerOptions::Tls::kStartTls;
  o.certificate = cert_;
  o.authUser = "alice";
  o.authPassword = "pw";
  SmtpPeer peer(Dir("smtp"), o);
  auto send = [&] {
    return SendEMailEx("127.0.0.1", uint16_t(peer.port()), "alice", "pw", QX_AUTH_PLAIN, "s",
                       "a@example.com", "b@example.com", "over TLS", nullptr, "utf-8", nullptr,
                       nullptr);
  };
  // This send fails, so OnlyMail below still finds exactly one mail.
  EXPECT_EQ(send(), QX_ERR_TLS) << "self-signed certificate refused without the CA file";
  Settings("smtp_ca_file = /etc/zel/ca.pem\n");
  EXPECT_EQ(send(), QX_OK);
  CapturedMail m = OnlyMail(peer);
  EXPECT_TRUE(m.tls);
  EXPECT_EQ(m.authMechanism, "PLAIN");
}

TEST_F(MailTlsTest, StartTlsRequiredButNotOffered) {
  // The peer here has no TLS, so requiring STARTTLS fails before any mail is sent.
  Settings("smtp_starttls = require\n");
  SmtpPeer peer(Dir("smtp"));
  EXPECT_EQ(Send(peer), QX_ERR_TLS_UNAVAILABLE);
  EXPECT_TRUE(peer.Mails().empty());
}

TEST_F(MailTlsTest, Port465IsImplicitTls) {
  // Port 465 on a loopback address of its own, so that parallel tests do
  // not meet.
  std::string host;
  // Tries up to 200 addresses of the form 127.46.x.5, with x from 1 to 250 derived from the
  // process id, and keeps the first one with port 465 free.
  for (int i = 0; i < 200 && host.empty(); ++i) {
    std::string candidate = "127.46." + std::to_string((getpid() + i) % 250 + 1) + ".5";
    if (zel::test::TcpPortFree(candidate, 465)) host = candidate;
  }
  ASSERT_FALSE(host.empty());
  // Replaces the certificate made in SetUp with one made for host, and rewrites the CA file with
  // it.
  cert_ = zel::test::MakeSelfSignedCert(Dir("tls465"), host);
  root_.WriteFile("/etc/zel/ca.pem", zel::test::ReadWholeFile(cert_.cert));
  Settings("smtp_ca_file = /etc/zel/ca.pem\n");
  SmtpPeerOptions o;
  o.tls = SmtpPeerOptions::Tls::kImplicit;
  o.certificate = cert_;
  o.host = host;
  o.port = 465;
  SmtpPeer peer(Dir("smtp"), o);
  // No STARTTLS setting is written; on port 465 the library is expected to use TLS from the start.
  ASSERT_EQ(SendEMail(host.c_str(), 465, "s", "a@example.com", "b@example.com", "x", nullptr,
                      "utf-8", nullptr, nullptr),
            QX_OK);
  EXPECT_TRUE(OnlyMail(peer).tls);
}

// A server that accepts connections but never greets.
class SilentServer {
 public:
  // Binds to port 0 on loopback so the kernel picks a free port, which getsockname reads back. The
  // socket listens but never accepts; the kernel still completes connections into the backlog, so
  // a client connects and then waits for a greeting that never comes.
  SilentServer() {
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    bind(fd_, reinterpret_cast<sockaddr*>(&a), len);
    listen(fd_, 8);
    getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
  }
  ~SilentServer() { close(fd_); }
  uint16_t port() const { return port_; }

 private:
  int fd_;
  uint16_t port_;
};

TEST_F(MailTest, ConnectionFailuresAndTimeouts) {
  // A connection time-out of 700 ms and a command time-out of 3000 ms keep the failing sends
  // short.
  Settings("smtp_connect_timeout_ms = 700\nsmtp_timeout_ms = 3000\n");
  SilentServer silent;
  EXPECT_EQ(SendEMail("127.0.0.1", silent.port(), "s", "a@example.com", "b@example.com", "x",
                      nullptr, nullptr, nullptr, nullptr),
            QX_ERR_TIMEOUT);
  // FreeTcpPort gives a port nobody listens on, so the connection is refused.
  uint16_t closed = uint16_t(zel::test::FreeTcpPort());
  EXPECT_EQ(SendEMail("127.0.0.1", closed, "s", "a@example.com", "b@example.com", "x", nullptr,
                      nullptr, nullptr, nullptr),
            QX_ERR_CONNECT);
  // The .invalid top-level domain never resolves, giving QX_ERR_HOST_NOT_FOUND.
  EXPECT_EQ(SendEMail("no-such-host.invalid", 25, "s", "a@example.com", "b@example.com", "x",
                      nullptr, nullptr, nullptr, nullptr),
            QX_ERR_HOST_NOT_FOUND);
}

TEST_F(MailTest, BadInputIsRefusedBeforeConnecting) {
  SmtpPeer peer(Dir("smtp"));
  uint16_t port = uint16_t(peer.port());
  // Each case must fail before connecting: only separators or null for recipients, a CR or LF in
  // subject, sender, recipients or charset, malformed addresses, port 0, a null or empty server,
  // and a server holding '/' and '?'. The peer is running, so a case that got through would show
  // as a mail, which OnlyMail below rules out.
  struct Case {
    const char* server;
    uint16_t port;
    const char* subject;
    const char* sender;
    const char* recipients;
    const char* charset;
    int32_t status;
  } cases[] = {
      {"127.0.0.1", port, "s", "a@example.com", " ; ,, ", nullptr, QX_ERR_NO_RECIPIENTS},
      {"127.0.0.1", port, "s", "a@example.com", nullptr, nullptr, QX_ERR_NO_RECIPIENTS},
      {"127.0.0.1", port, "s\r\nBcc: victim@example.com", "a@example.com", "b@example.com", nullptr,
       QX_ERR_BAD_HEADER},
      {"127.0.0.1", port, "s", "a@example.com\nBcc: v@example.com", "b@example.com", nullptr,
       QX_ERR_BAD_HEADER},
      {"127.0.0.1", port, "s", "a@example.com", "b@example.com\r\nDATA", nullptr, QX_ERR_BAD_HEADER},
      {"127.0.0.1", port, "s", "a@example.com", "not an address", nullptr, QX_ERR_BAD_ADDRESS},
      {"127.0.0.1", port, "s", "broken@", "b@example.com", nullptr, QX_ERR_BAD_ADDRESS},
      {"127.0.0.1", port, "s", "a@example.com", "b@example.com", "utf-8\r\nX: y", QX_ERR_BAD_ARGUMENT},
      {"127.0.0.1", 0, "s", "a@example.com", "b@example.com", nullptr, QX_ERR_BAD_ARGUMENT},
      {nullptr, port, "s", "a@example.com", "b@example.com", nullptr, QX_ERR_BAD_ARGUMENT},
      {"", port, "s", "a@example.com", "b@example.com", nullptr, QX_ERR_BAD_ARGUMENT},
      {"evil.example/path?x", port, "s", "a@example.com", "b@example.com", nullptr,
       QX_ERR_BAD_ARGUMENT},
  };
  for (const Case& c : cases)
    EXPECT_EQ(SendEMail(c.server, c.port, c.subject, c.sender, c.recipients, "x", nullptr,
                        c.charset, nullptr, nullptr),
              c.status)
        << (c.subject ? c.subject : "") << " / " << (c.recipients ? c.recipients : "(null)");
  // Null subject, sender, body, extra and charset are empty texts.
  EXPECT_EQ(SendEMailEx("127.0.0.1", port, nullptr, nullptr, QX_AUTH_NONE, nullptr, nullptr,
                        "b@example.com", nullptr, nullptr, nullptr, nullptr, nullptr),
            QX_OK);
  CapturedMail m = OnlyMail(peer);
  EXPECT_EQ(m.Header("Subject"), "");
  EXPECT_EQ(m.Header("Content-Type"), "text/plain; charset=utf-8");
}

TEST_F(MailTest, ExtraTextFollowsTheBody) {
  SmtpPeer peer(Dir("smtp"));
  ASSERT_EQ(SendEMail("127.0.0.1", uint16_t(peer.port()), "s", "a@example.com", "b@example.com",
                      "body", "extra text", "utf-8", nullptr, nullptr),
            QX_OK);
  CapturedMail m = OnlyMail(peer);
  // The body and the extra text each end in CRLF, joined in that order; plain ASCII goes 7bit.
  EXPECT_EQ(m.Header("Content-Transfer-Encoding"), "7bit");
  EXPECT_EQ(m.Body(), "body\r\nextra text\r\n");
}

TEST_F(MailTest, ManyThreadsAtOnce) {
  SmtpPeer peer(Dir("smtp"));
  constexpr int kThreads = 8;
  std::vector<std::thread> threads;
  // Each thread writes only its own slot, which is read after every join; -999 stays if a thread
  // never set it.
  std::vector<int32_t> status(kThreads, -999);
  for (int i = 0; i < kThreads; ++i)
    threads.emplace_back([&, i] {
      std::string body = "mail " + std::to_string(i);
      status[i] = Send(peer, body.c_str());
    });
  for (auto& t : threads) t.join();
  for (int32_t s : status) EXPECT_EQ(s, QX_OK);
  // All 8 mails must reach the one peer.
  EXPECT_TRUE(peer.WaitForMails(kThreads));
}

}  // namespace
