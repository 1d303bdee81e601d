// zelctl send: one test notification per channel through the real exports,
// delivered to real peers with the text the administrator gave.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/peers.h"
#include "support/test_root.h"

namespace zel::test {
namespace {

// Varbind carrying the text; the same OID the library's own trap tests read.
constexpr const char* kMessageOid = "1.3.6.1.4.1.32473.1.1.1.0";

class ZelctlSend : public ::testing::Test {
 protected:
  // Runs the built zelctl under this test's machine root; its exit code.
  int Zelctl(std::vector<std::string> args) {
    // The binary and its send subcommand go before the channel arguments; ZEL_ROOT is set only for
    // this run so zelctl uses the test's root, and its output lands in zelctl.log for Output().
    args.insert(args.begin(), {BinDir() + "/zelctl", "send"});
    ScopedEnv machine("ZEL_ROOT", root_.path().c_str());
    return RunProgram(args, root_.Path("/zelctl.log"));
  }
  std::string Output() const { return root_.ReadFile("/zelctl.log"); }

  TestRoot root_;
};

TEST_F(ZelctlSend, EventCarriesTheText) {
  // A datagram socket at the root's /dev/log receives what zelctl logs; the entry must carry the
  // given type and text.
  DatagramSink syslog(root_.Path("/dev/log"));
  ASSERT_EQ(Zelctl({"event", "--type", "2", "--text", "disk check from zelctl"}), 0) << Output();
  std::string entry;
  ASSERT_TRUE(syslog.Receive(&entry)) << Output();
  EXPECT_NE(entry.find("type=\"2\""), std::string::npos) << entry;
  EXPECT_NE(entry.find("disk check from zelctl"), std::string::npos) << entry;
}

TEST_F(ZelctlSend, TrapCarriesTheText) {
  TrapReceiver receiver(root_.Path("/snmp"));
  // zelctl reads the SNMP port from the same transport.conf as the library.
  root_.WriteFile("/etc/zel/transport.conf",
                  "snmp_port = " + std::to_string(receiver.port()) + "\n");
  ASSERT_EQ(Zelctl({"trap", "--host", "127.0.0.1", "--text", "trap from zelctl"}), 0) << Output();
  ASSERT_TRUE(receiver.WaitForTraps(1)) << Output();
  EXPECT_EQ(receiver.Traps()[0].OctetString(kMessageOid), "trap from zelctl");
}

TEST_F(ZelctlSend, MailCarriesSubjectAndText) {
  SmtpPeer smtp(root_.Path("/smtp"));
  // The SMTP peer listens on its own port, passed with --port; the stored mail must have the given
  // Subject header and the text in its body.
  ASSERT_EQ(Zelctl({"mail", "--server", "127.0.0.1", "--port", std::to_string(smtp.port()),
                    "--to", "admin@example.com", "--subject", "zelctl check", "--text",
                    "mail from zelctl"}),
            0)
      << Output();
  ASSERT_TRUE(smtp.WaitForMails(1)) << Output();
  const CapturedMail mail = smtp.Mails()[0];
  EXPECT_EQ(mail.Header("Subject"), "zelctl check");
  EXPECT_NE(mail.Body().find("mail from zelctl"), std::string::npos) << mail.raw;
}

TEST_F(ZelctlSend, RefusedMailExitsOneWithTheStatusInWords) {
  SmtpPeerOptions options;
  // The peer rejects this recipient, so zelctl must exit 1, print the status in its output and
  // leave no mail stored.
  options.refuseRecipient = "nobody@example.com";
  SmtpPeer smtp(root_.Path("/smtp"), options);
  EXPECT_EQ(Zelctl({"mail", "--server", "127.0.0.1", "--port", std::to_string(smtp.port()),
                    "--to", "nobody@example.com"}),
            1);
  EXPECT_NE(Output().find("status "), std::string::npos) << Output();
  EXPECT_TRUE(smtp.Mails().empty());
}

}  // namespace
}  // namespace zel::test
