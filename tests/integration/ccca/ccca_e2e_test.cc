// SendOutbreakAlertForCCCA end to end: the C&C logs come from the real
// zel-dbsvc, the alert arrives at aiosmtpd, snmptrapd and the syslog
// socket. What the mail, the event entry and the trap carry, and how the
// run waits for the log that triggered it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "integration/ccca/ccca_e2e_fixture.h"
#include "platform/named_event.h"
#include "zelnotify.h"

namespace zel::test {
namespace {

using platform::NamedEvent;
using namespace std::chrono_literals;

// The window [kEnd - kPeriod, kEnd]: 9000 s are 2 whole hours.
constexpr int64_t kEnd = 1700010000;
constexpr uint32_t kPeriod = 9000;
constexpr int64_t kTrigger = 1700009000;

const CccaLog kFirst{.time = 1700002000,
                     .domain = "Sales",
                     .ip = "192.0.2.10",
                     .callback = "http://c2.example.net/a-very-long-callback-path",
                     .process = "C:/Windows/evil.exe"};
const CccaLog kSecond{.time = 1700005000, .computer = "PC-2", .domain = "Lab", .risk = 2,
                      .action = 2, .logSource = 2, .subType = 5};
const CccaLog kTriggerLog{.time = kTrigger, .computer = "PC-3"};
// Outside the window on both sides.
const std::vector<CccaLog> kOutside{{.time = kEnd - kPeriod - 1}, {.time = kEnd + 1}};

std::string Pad(const std::string& text, size_t width) {
  std::string s = text.substr(0, width);
  return s + std::string(width - s.size(), ' ');
}

class CccaAlertEndToEnd : public CccaMachine {
 protected:
  // The store holds the window's logs, the trigger log when `withTrigger`.
  void Seed(bool withTrigger) {
    std::vector<CccaLog> logs = kOutside;
    logs.push_back(kFirst);
    logs.push_back(kSecond);
    if (withTrigger) logs.push_back(kTriggerLog);
    ImportCcca(logs);
    StartDatabase();
  }
  void CreateServerEvents() {
    ASSERT_EQ(NamedEvent::Create(ccca::kServerStopEvent, false, &stop_), 0);
    ASSERT_EQ(NamedEvent::Create(ccca::kServerShutdownEvent, false, &shutdown_), 0);
  }
  void RunAlert(uint32_t channels) {
    SendOutbreakAlertForCCCA(channels, kEnd, kPeriod, kTrigger);
    ASSERT_TRUE(ccca::WaitForCCCAWorkers(120s));
  }
  CapturedMail OnlyMail() {
    auto mails = smtp_.Mails();
    EXPECT_EQ(mails.size(), 1u);
    return mails.empty() ? CapturedMail{} : mails[0];
  }

  NamedEvent stop_, shutdown_;
};

TEST_F(CccaAlertEndToEnd, MailWithTheListing) {
  // Endpoint, IP address and date/time titles, in the listing's own order.
  const std::string subjectTail(600, 's');
  WriteSettings({{"Outbreak_Message_Option", "13"},
                 {"Outbreak_Alert_SMTP_Subject", "C&C: %c logs in %t h\\n" + subjectTail},
                 {"Outbreak_Alert_SMTP_Message",
                  "Found %c callbacks within %t hours\\nCheck %%c"}});
  Seed(true);
  RunAlert(ZEL_CHANNEL_MAIL);

  CapturedMail m = OnlyMail();
  EXPECT_EQ(m.mailFrom, "server@example.org");
  EXPECT_EQ(m.rcptTo, std::vector<std::string>{"admin@example.org"});
  EXPECT_EQ(DecodeEncodedWords(m.Header("Subject")),
            ("C&C: 3 logs in 2 h " + subjectTail).substr(0, 513))
      << "expanded, the line break a space, cut to 513 bytes";

  auto lines = CrLfLines(m.DecodedBody());
  ASSERT_GE(lines.size(), 6u);
  EXPECT_EQ(lines[0], "Found 3 callbacks within 2 hours");
  EXPECT_EQ(lines[1], "Check %c");
  EXPECT_EQ(lines[2], "");
  EXPECT_EQ(lines[3], "Date/Time\tEndpoint\tIP Address\t");
  // One fixed-width line per log of the window, oldest first; the
  // computer name is not a column, the callback address is cut to 32.
  EXPECT_EQ(lines[4], Pad("2023-11-14 22:46:40", 19) + Pad("Sales", 26) + Pad("192.0.2.10", 32) +
                          Pad(kFirst.callback, 32) + Pad(kFirst.process, 512) +
                          Pad("Web Reputation C&C IP list", 32) + Pad("High", 32) +
                          Pad("Blocked", 32));
  EXPECT_EQ(lines[5], Pad("2023-11-14 23:36:40", 19) + Pad("Lab", 26) + Pad("192.0.2.10", 32) +
                          Pad("c2.example.net", 32) + Pad("evil.exe", 512) +
                          Pad("Suspicious object list", 32) + Pad("Medium", 32) +
                          Pad("Logged", 32));
  ASSERT_EQ(lines.size(), 7u) << "three logs, nothing after";
  for (size_t i = 4; i < 7; ++i) EXPECT_EQ(lines[i].size(), 717u) << i;
  EXPECT_EQ(lines[6].substr(0, 19), "2023-11-15 00:43:20");
  EXPECT_EQ(TempFiles(), 0u) << "the listing file is gone";
}

TEST_F(CccaAlertEndToEnd, MailWithoutTheListing) {
  WriteSettings({{"Outbreak_Message_Option", "0"},
                 {"Outbreak_Alert_SMTP_Subject", "C&C outbreak: %c logs\\nin %t hours"},
                 {"Outbreak_Alert_SMTP_Message", "%c callbacks\\nwithin %t hours"}});
  Seed(true);
  RunAlert(ZEL_CHANNEL_MAIL);
  CapturedMail m = OnlyMail();
  // The subject is expanded with option 0 too: no "%c" reaches the reader.
  EXPECT_EQ(DecodeEncodedWords(m.Header("Subject")), "C&C outbreak: 3 logs in 2 hours");
  EXPECT_EQ(CrLfLines(m.DecodedBody()),
            (std::vector<std::string>{"3 callbacks", "within 2 hours", ""}));
  EXPECT_EQ(TempFiles(), 0u);
}

TEST_F(CccaAlertEndToEnd, EventEntryAndTrap) {
  WriteSettings({{"Outbreak_Alert_NTEvent_Message", "C&C outbreak: %c logs\\nwithin %t hours"},
                 {"Outbreak_Alert_SNMP_Message", "C&C %c/%t\\nend 100%"}});
  Seed(true);
  RunAlert(ZEL_CHANNEL_EVENTLOG | ZEL_CHANNEL_SNMP);

  std::string entry;
  ASSERT_TRUE(syslog_.Receive(&entry));
  EXPECT_NE(entry.find("type=\"2\""), std::string::npos) << entry;
  EXPECT_NE(entry.find("id=\"1074070204\""), std::string::npos) << entry;
  EXPECT_NE(entry.find("C&C outbreak: 3 logs\r\nwithin 2 hours"), std::string::npos) << entry;

  ASSERT_TRUE(traps_.WaitForTraps(1));
  auto traps = traps_.Traps();
  ASSERT_EQ(traps.size(), 1u);
  EXPECT_EQ(traps[0].community, "public");
  EXPECT_EQ(traps[0].OctetString("1.3.6.1.4.1.32473.1.1.1.0"), "C&C 3/2 end 100");
  EXPECT_NE(traps[0].Value("1.3.6.1.6.3.1.1.4.1.0").find("1.3.6.1.4.1.32473.1.0.26"),
            std::string::npos);
  EXPECT_TRUE(smtp_.Mails().empty()) << "mail was not asked for";
}

// How the run waits for the trigger log, and what then goes out. Each case
// mails "%c" so that the count of the window query shows.
TEST_F(CccaAlertEndToEnd, WaitingForTheTriggerLog) {
  enum class Trigger { kThere, kArrivesAfterFirstCheck, kNever };
  struct Case {
    const char* name;
    bool events;
    Trigger trigger;
    uint32_t waitMs;
    bool stopInSecondWait;
    int checks, windows;
    const char* body;  // nullptr: no mail
  } cases[] = {
      // In this order, so that the trigger log arrives only once.
      {"never arrives", true, Trigger::kNever, 50, false, 6, 1, "2"},
      {"stop during the second wait", true, Trigger::kNever, 3000, true, 2, 0, nullptr},
      {"no server events", false, Trigger::kNever, 60000, false, 1, 1, "2"},
      {"arrives during the first wait", true, Trigger::kArrivesAfterFirstCheck, 2000, false, 2, 1,
       "3"},
      {"present at once", true, Trigger::kThere, 60000, false, 1, 1, "3"},
  };
  WriteSettings({{"Outbreak_Alert_SMTP_Subject", "s"}, {"Outbreak_Alert_SMTP_Message", "%c"}});
  Seed(false);
  size_t mails = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.events) {
      CreateServerEvents();
    } else {
      NamedEvent::Delete(ccca::kServerStopEvent);
      NamedEvent::Delete(ccca::kServerShutdownEvent);
    }
    g_cccaChecks = 0;
    g_cccaWindows = 0;
    g_afterCccaCheck = [&c](int n) {
      if (c.trigger == Trigger::kArrivesAfterFirstCheck && n == 1) ImportCcca({kTriggerLog});
    };
    ccca::SetTriggerWaitMsForTesting(c.waitMs);

    SendOutbreakAlertForCCCA(ZEL_CHANNEL_MAIL, kEnd, kPeriod, kTrigger);
    if (c.stopInSecondWait) {
      ASSERT_TRUE(WaitUntil([] { return g_cccaChecks.load() >= 2; }, 30s));
      stop_.Set();
    }
    ASSERT_TRUE(ccca::WaitForCCCAWorkers(120s));
    EXPECT_EQ(g_cccaChecks.load(), c.checks);
    EXPECT_EQ(g_cccaWindows.load(), c.windows);
    if (c.body != nullptr) {
      ++mails;
      ASSERT_EQ(smtp_.Mails().size(), mails);
      EXPECT_EQ(CrLfLines(smtp_.Mails().back().DecodedBody()).at(0), c.body);
    } else {
      EXPECT_EQ(smtp_.Mails().size(), mails) << "a stopping server sends nothing";
    }
    if (c.stopInSecondWait) {
      ASSERT_EQ(stop_.Reset(), 0);
    }
  }
}

}  // namespace
}  // namespace zel::test
