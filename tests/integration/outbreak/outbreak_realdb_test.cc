// zelNO_doProcess against the real zel-dbsvc with seeded detections, and
// real peers for mail (aiosmtpd), trap (snmptrapd) and event log (the
// syslog socket): detections past the limits send on every channel and
// move the caller's times; detections at or below them send nothing and
// move nothing. The check runs on the system clock: the virus count ends
// its window at the system's present, so detections are seeded before it.
#include <gtest/gtest.h>

#include <climits>
#include <ctime>
#include <filesystem>
#include <string>

#include "common/lifecycle.h"
#include "dbclient/db_queries.h"
#include "outbreak/alert_settings.h"
#include "platform/profile.h"
#include "platform/registry.h"
#include "support/registry_values.h"
#include "support/dbsvc_launcher.h"
#include "support/peers.h"
#include "support/test_root.h"
#include "support/transport_check.h"
#include "zelnotify.h"

namespace zel::test {
namespace {

// Registry key that SetString, SetDword and Dword work on, and where a run leaves Stamp_Current
// and Count_Current.
constexpr char kAlertKey[] = "SOFTWARE\\Quillon\\Corvane\\service\\Outbreak_Alert";
// Mail, event log and SNMP trap bits ORed, one for each peer the fixture starts; no pager bit is
// set.
constexpr int kMailEventTrap = ZEL_CHANNEL_MAIL | ZEL_CHANNEL_EVENTLOG | ZEL_CHANNEL_SNMP;

// Each test gets a fresh root, local mail, trap and syslog peers, settings that point the library
// at them, and a loaded library; the database service starts only when a test calls StartService
// after seeding.
class OutbreakRealDb : public ::testing::Test {
 protected:
  // Members are built in declaration order, so root_ exists before home_ and the peers take paths
  // under it; tzset then makes the C library re-read the UTC zone that tz_ sets.
  OutbreakRealDb() : tz_("TZ", "UTC"), home_(InstallLocalPath(root_.path())) {
    tzset();
    std::filesystem::create_directories(home_ + "Private");
    // Sends the library's traps to the receiver's own port instead of the standard one.
    root_.WriteFile("/etc/zel/transport.conf",
                    "snmp_port = " + std::to_string(traps_.port()) + "\n");
    // Virus alert settings. The spyware section sets no server, port or sender, yet its mail
    // reaches the same peer. In the texts %cv becomes the count and %cc the computers, as in
    // "Virus 7 on 3".
    SetString("SMTP_Server", "127.0.0.1");
    SetDword("SMTP_Port", static_cast<uint32_t>(smtp_.port()));
    SetString("SMTP_Send_To", "admin@example.org");
    SetString("SMTP_Send_From", "server@example.org");
    SetString("SMTP_Subject", "Virus %cv on %cc");
    SetString("SMTP_Message", "Found %cv on %cc");
    SetString("NTEvent_Message", "Event %cv/%cc");
    SetString("SNMP_Server", "127.0.0.1");
    SetString("SNMP_Community", "public");
    SetString("SNMP_Message", "Trap %cv/%cc");
    // The spyware alert: mail, event log and trap, no pager.
    for (const char* key : {"Outbreak_Alert_Enable_SMTP", "Outbreak_Alert_Enable_NTEvent",
                            "Outbreak_Alert_Enable_SNMP"})
      Ini(kSpyware, key, "1");
    Ini(kSpyware, "Outbreak_Alert_Enable_Pager", "0");
    // Overrides the registry recipient; the spyware test checks that its mail goes only to this
    // address.
    Ini(kSpyware, "Outbreak_Alert_SMTP_Send_To", "spy@example.org");
    Ini(kSpyware, "Outbreak_Alert_SMTP_Subject", "Spyware %cv on %cc");
    Ini(kSpyware, "Outbreak_Alert_NTEvent_Message", "Spy event %cv/%cc");
    Ini(kSpyware, "Outbreak_Alert_SNMP_Message", "Spy trap %cv/%cc");
    // Default-constructs the settings objects these accessors return, so nothing a previous test
    // in this process left in them carries over.
    VirusAlertSettings() = OutbreakAlertSettings{};
    SpywareAlertSettings() = OutbreakAlertSettings{};
    TransportSettings() = AlertTransportSettings{};
    // A query time-out for the real service while the fixture lives; the destructor sets it back
    // to 0.
    SetDbQueryTimeoutForTesting(30);
    LibraryLoad();
  }
  // Unloads before the members go in reverse declaration order: service_ stops first, then the
  // peers, and root_ last.
  ~OutbreakRealDb() override {
    LibraryUnload();
    SetDbQueryTimeoutForTesting(0);
  }

  static constexpr char kVirus[] = "INI_OUTBREAK_ALERT_SECTION";
  static constexpr char kSpyware[] = "INI_OUTBREAK_ALERT_SPYWARE_SECTION";

  void SetString(const char* name, const std::string& value) {
    test::SetRegString(kAlertKey, name, value);
  }
  void SetDword(const char* name, uint32_t value) { test::SetRegDword(kAlertKey, name, value); }
  int64_t Dword(const char* name) { return test::RegDword(kAlertKey, name); }
  void Ini(const char* section, const char* key, const char* value) {
    platform::WritePrivateProfileStringA(section, key, value, (home_ + "zelscan.ini").c_str());
  }
  std::string IniValue(const char* section, const char* key) {
    return platform::ReadProfileString(section, key, "<none>", (home_ + "zelscan.ini").c_str());
  }

  // `count` detections of `kind` with log times in [from, from + span),
  // from `computers` computers; then the service starts (once).
  void Seed(const char* kind, int64_t count, int64_t from, int64_t span, int64_t computers = 5) {
    // Tests seed before StartService, with from and span given in seconds of the system clock.
    DbServiceLauncher::Seed(DbServiceLauncher::SeedOptions{.kind = kind,
                                                           .count = count,
                                                           .computers = computers,
                                                           .start = from,
                                                           .span = span});
  }
  void StartService() { service_ = std::make_unique<DbServiceLauncher>(); }
  // Computers as the detection list shows them (domain and name) from
  // `since` on: the %cc of the alert texts.
  static int64_t ListedComputers(const char* table, int64_t since) {
    // Counts distinct (domain, computer) pairs with log_time at or after since, which is bound as
    // ?1; this is the number the tests expect for %cc.
    return DbServiceLauncher::SqlCount(
        std::string("SELECT COUNT(*) FROM (SELECT DISTINCT domain, computer FROM ") + table +
            " WHERE log_time >= ?1)",
        {since});
  }
  // Distinct computer names, as the service counts sources.
  static int64_t Sources(const char* table) {
    // There is no time or domain filter, so same-named computers in different domains count once.
    return DbServiceLauncher::SqlCount(std::string("SELECT COUNT(DISTINCT computer) FROM ") +
                                       table);
  }

  // One check: a 24-hour virus window, a 60-minute spyware window.
  int Run(int64_t* virus, int64_t* spyware, int virusLimit, int spywareLimit) {
    // The last-alert times go in and come back moved when an alert is sent; the tests expect 1
    // from a run whose counts succeeded.
    return zelNO_doProcess(kMailEventTrap, 24, virusLimit, 60, spywareLimit, virus, spyware, 0);
  }

  // An absent datagram can only be shown by waiting, here for up to 300 ms; anything that did
  // arrive is printed.
  void ExpectNothingSent() {
    EXPECT_TRUE(smtp_.Mails().empty());
    std::string entry;
    EXPECT_FALSE(syslog_.Receive(&entry, milliseconds(300))) << entry;
    EXPECT_TRUE(traps_.Traps().empty());
  }

  TestRoot root_;
  ScopedEnv tz_;
  ScopedEnv lcAll_{"LC_ALL", "C.UTF-8"};
  std::string home_;
  SmtpPeer smtp_{root_.path() + "/smtp"};
  TrapReceiver traps_{root_.path() + "/trapd"};
  DatagramSink syslog_{root_.Path("/dev/log")};
  std::unique_ptr<DbServiceLauncher> service_;
};

TEST_F(OutbreakRealDb, VirusDetectionsPastTheLimitAlertOnEveryChannel) {
  const int64_t now = time(nullptr);
  // Seven detections in [now - 3600, now - 1800) are inside the 24-hour window and above the limit
  // of 6; the INT_MAX spyware limit keeps spyware at now - 7200.
  Seed("virus", 7, now - 3600, 1800);
  Seed("virus", 20, now - 30 * 3600, 3600);  // older than the window: not counted
  StartService();
  // %cc counts only the recent detections, hence since = now - 3600.
  const int64_t computers = ListedComputers("virus_log", now - 3600);
  SetDword("Virus_Information", 1);
  int64_t virus = 0, spyware = now - 7200;
  EXPECT_EQ(Run(&virus, &spyware, 6, INT_MAX), 1);
  EXPECT_GE(virus, now) << "moved to the present of the search";
  EXPECT_LE(virus, static_cast<int64_t>(time(nullptr)));
  EXPECT_EQ(spyware, now - 7200);

  // The trap and event texts are "Trap %cv/%cc" and "Event %cv/%cc", so with 3 computers both
  // carry "7/3".
  const std::string expect = "7/" + std::to_string(computers);
  ASSERT_TRUE(smtp_.WaitForMails(1));
  CapturedMail m = smtp_.Mails()[0];
  EXPECT_EQ(DecodeEncodedWords(m.Header("Subject")), "Virus 7 on " + std::to_string(computers));
  std::string body = m.DecodedBody();
  EXPECT_EQ(body.substr(0, body.find("\r\n")), "Found 7 on " + std::to_string(computers));
  size_t lines = 0;
  // Counts CRLF pairs, each match moving the search two bytes past it; 2 + 1 + 7 gives 10.
  for (size_t at = 0; (at = body.find("\r\n", at)) != std::string::npos; at += 2) ++lines;
  EXPECT_EQ(lines, 2u + 1 + 7) << "message, empty line, header, one line per detection";
  ASSERT_TRUE(traps_.WaitForTraps(1));
  EXPECT_EQ(traps_.Traps()[0].OctetString("1.3.6.1.4.1.32473.1.1.1.0"), "Trap " + expect);
  std::string entry;
  ASSERT_TRUE(syslog_.Receive(&entry));
  EXPECT_NE(entry.find("Event " + expect), std::string::npos) << entry;
  // The stamp lies between the moved virus time and the clock after the run; Count_Current keeps
  // the 7 that were sent.
  EXPECT_GE(Dword("Stamp_Current"), virus) << "stamped at the send";
  EXPECT_LE(Dword("Stamp_Current"), static_cast<int64_t>(time(nullptr)));
  EXPECT_EQ(Dword("Count_Current"), 7);
}

TEST_F(OutbreakRealDb, AtOrBelowTheLimitsNothingIsSentAndNoTimeMoves) {
  const int64_t now = time(nullptr);
  // Virus detections end at now - 1800; spyware detections lie in [now - 1800, now - 1200).
  Seed("virus", 7, now - 3600, 1800);
  Seed("spyware", 4, now - 1800, 600);
  StartService();
  // The first two cases show that a count must be strictly above its limit: 7 against 7 and 4
  // against 4 send nothing. In the third, the last-alert times come after every detection, so even
  // limits of 0 are not passed.
  struct Case {
    const char* what;
    int virusLimit, spywareLimit;
    int64_t lastVirus, lastSpyware;
  } cases[] = {
      {"counts equal to the limits", 7, 4, 0, 0},
      {"counts below the limits", 100, 100, 0, 0},
      // Every detection is before the last alerts: the windows are empty.
      {"windows after every detection", 0, 0, now - 1200, now - 600},
  };
  // The cases share one seeded service; as none of them sends or moves anything, each starts from
  // the same state.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    int64_t virus = c.lastVirus, spyware = c.lastSpyware;
    EXPECT_EQ(Run(&virus, &spyware, c.virusLimit, c.spywareLimit), 1)
        << "the spyware count succeeded";
    EXPECT_EQ(virus, c.lastVirus);
    EXPECT_EQ(spyware, c.lastSpyware);
    ExpectNothingSent();
  }
  // No case stamped anything: Dword reports -1, the spyware section has no key and no outbreak log
  // exists.
  EXPECT_EQ(Dword("Stamp_Current"), -1);
  EXPECT_EQ(IniValue(kSpyware, "Stamp_Current"), "<none>");
  EXPECT_FALSE(std::filesystem::exists(home_ + "Log/Outbreak_Current.log"));
}

TEST_F(OutbreakRealDb, SpywareDetectionsPastTheLimitAlert) {
  const int64_t now = time(nullptr);
  // Five detections from 3 computers are inside the 60-minute window and above the limit of 4; the
  // INT_MAX virus limit leaves virus at now - 60.
  Seed("spyware", 5, now - 1800, 600, 3);
  StartService();
  // Since 0 takes every spyware row, and all of them lie inside the window.
  const int64_t computers = ListedComputers("spyware_log", 0);
  int64_t virus = now - 60, spyware = 0;
  EXPECT_EQ(Run(&virus, &spyware, INT_MAX, 4), 1);
  EXPECT_EQ(virus, now - 60);
  // The moved time runs from one second before now up to, but not including, the clock after the
  // run.
  EXPECT_GE(spyware, now - 1) << "moved to the end of the spyware window";
  EXPECT_LT(spyware, static_cast<int64_t>(time(nullptr)));

  ASSERT_TRUE(smtp_.WaitForMails(1));
  CapturedMail m = smtp_.Mails()[0];
  EXPECT_EQ(m.rcptTo, std::vector<std::string>{"spy@example.org"});
  EXPECT_EQ(DecodeEncodedWords(m.Header("Subject")), "Spyware 5 on " + std::to_string(computers));
  ASSERT_TRUE(traps_.WaitForTraps(1));
  EXPECT_EQ(traps_.Traps()[0].OctetString("1.3.6.1.4.1.32473.1.1.1.0"),
            "Spy trap 5/" + std::to_string(computers));
  std::string entry;
  ASSERT_TRUE(syslog_.Receive(&entry));
  EXPECT_NE(entry.find("Spy event 5/" + std::to_string(computers)), std::string::npos) << entry;
  // std::stoll throws if the key is missing, which fails the test.
  const int64_t stamp = std::stoll(IniValue(kSpyware, "Stamp_Current"));
  EXPECT_GE(stamp, spyware) << "stamped at the send";
  EXPECT_LE(stamp, static_cast<int64_t>(time(nullptr)));
}

TEST_F(OutbreakRealDb, DistinctSourcesFromTheServiceDecideTheVirusAlert) {
  const int64_t now = time(nullptr);
  // Twelve detections against a limit of 5 would alert on count alone, so the unique-source
  // setting decides.
  Seed("virus", 12, now - 3600, 1800, 4);
  StartService();
  const int64_t sources = Sources("virus_log");
  ASSERT_GE(sources, 1);
  Ini(kVirus, "Outbreak_Alert_UniqueSource_Check", "1");

  // One source more than the seed produced holds the alert back.
  Ini(kVirus, "Outbreak_Alert_UniqueSource", std::to_string(sources + 1).c_str());
  // The spyware time at now, with an INT_MAX limit, keeps spyware silent in both runs.
  int64_t virus = 0, spyware = now;
  Run(&virus, &spyware, 5, INT_MAX);
  EXPECT_EQ(virus, 0) << "fewer sources than asked for";
  ExpectNothingSent();

  // A threshold equal to the counted sources is met; virus is still 0 from the first run and now
  // moves.
  Ini(kVirus, "Outbreak_Alert_UniqueSource", std::to_string(sources).c_str());
  Run(&virus, &spyware, 5, INT_MAX);
  EXPECT_GE(virus, now);
  EXPECT_TRUE(smtp_.WaitForMails(1));
}

}  // namespace
}  // namespace zel::test
