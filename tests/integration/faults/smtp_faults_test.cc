// The mail server failing at each stage of the session (the aiosmtpd peer
// run with --fail-at): the outbreak check sends its mail once, traces the
// transport's failure, and leaves the caller's last-alert time where it
// was, so the alert is tried again by the next check. A session without a
// fault, as the control, delivers and moves the time.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "fault_fixture.h"
#include "support/fake_dbservice.h"
#include "support/peers.h"
#include "zelnotify.h"

namespace zel::test {
namespace {

struct SmtpFaultCase {
  const char* name;
  const char* failAt;  // "" for the control
  bool tls;            // through the secure client, STARTTLS required
};

void PrintTo(const SmtpFaultCase& c, std::ostream* os) { *os << c.name; }

const std::vector<SmtpFaultCase>& Cases() {
  static const std::vector<SmtpFaultCase> cases = {
      {"Delivered", "", false},
      {"DeliveredOverStartTls", "", true},
      {"GreetingRefused", "greeting", false},
      {"EhloRefused", "ehlo", false},
      {"MailFromRefused", "mail", false},
      {"RcptToRefused", "rcpt", false},
      {"DataRefused", "data", false},
      {"EndOfDataRefused", "end-of-data", false},
      {"DroppedInData", "drop-in-data", false},
      {"TlsHandshakeFails", "tls", true},
  };
  return cases;
}

class SmtpFault : public FaultFixture, public ::testing::WithParamInterface<SmtpFaultCase> {};

TEST_P(SmtpFault, UndeliveredMailKeepsTheAlertPending) {
  const SmtpFaultCase& c = GetParam();
  SmtpPeerOptions options;
  options.failAt = c.failAt;
  if (c.tls) {
    options.tls = SmtpPeerOptions::Tls::kStartTls;
    options.certificate = MakeSelfSignedCert(root_.path());
    // The certificate path is a system path under the machine root.
    Ini("INI_NOTIFICATION_SECTION", "Enable_ESMTP", "1");
    Ini("INI_NOTIFICATION_SECTION", "ESMTP_Auth", "4");
    Ini("INI_NOTIFICATION_SECTION", "ESMTP_Enable_SSL", "1");
    Ini("INI_NOTIFICATION_SECTION", "ESMTP_Cert_Path",
        options.certificate.cert.substr(root_.path().size()).c_str());
  }
  SmtpPeer peer(root_.path() + "/smtp", options);
  SetString(kAlertKey, "SMTP_Server", "localhost");
  SetDword("SMTP_Port", static_cast<uint32_t>(peer.port()));
  SetString(kAlertKey, "SMTP_Send_To", "admin@example.com");
  SetString(kAlertKey, "SMTP_Send_From", "alerts@example.com");
  SetString(kAlertKey, "SMTP_Subject", "Virus outbreak");
  SetString(kAlertKey, "SMTP_Message", "%v detections");
  FakeDbService service(&VirusOutbreak);
  ASSERT_EQ(service.Start(), 0u);

  int64_t virus = 1000, spyware = 2000;
  RunCheck(&virus, &spyware, ZEL_CHANNEL_MAIL);
  service.Stop();
  EXPECT_EQ(spyware, 2000);
  if (c.failAt[0] == '\0') {
    EXPECT_TRUE(peer.WaitForMails(1)) << Traces();
    EXPECT_NE(virus, 1000) << "a delivered alert moves the time";
    return;
  }
  EXPECT_EQ(virus, 1000) << "the mail was not delivered";
  EXPECT_TRUE(peer.Mails().empty());
  if (c.tls) {
    EXPECT_TRUE(WaitForTrace("NotifyByESMTP - SendMailViaSmtpClient() failed. returned value = "))
        << Traces();
  } else {
    EXPECT_TRUE(WaitForTrace("[NotifyByESMTP] Send mail without esmtp result=(")) << Traces();
    EXPECT_FALSE(HasTrace("[NotifyByESMTP] Send mail without esmtp result=(0)"));
  }
}

INSTANTIATE_TEST_SUITE_P(Faults, SmtpFault, ::testing::ValuesIn(Cases()),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace zel::test
