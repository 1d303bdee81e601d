// One call of zelNO_doProcess against a scripted database service and a
// pty modem, in a machine root of its own with the registry file and
// zelscan.ini as an installation has them; then what arrived and what
// stayed: the SMS, the caller's times, stamps, record files, console event.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "common/lifecycle.h"
#include "dbclient/db_queries.h"
#include "outbreak/alert_clock.h"
#include "outbreak/alert_settings.h"
#include "platform/codepage.h"
#include "platform/profile.h"
#include "platform/registry.h"
#include "support/registry_values.h"
#include "support/fake_dbservice.h"
#include "support/modem_sim.h"
#include "support/peers.h"
#include "support/transport_check.h"
#include "support/test_root.h"
#include "zelnotify.h"

namespace zel::test {
namespace {

// Registry keys for the alert settings and for the install directory. SetDword and Dword always
// use kAlertKey, which also holds the stamps and counts that the library writes.
constexpr char kAlertKey[] = "SOFTWARE\\Quillon\\Corvane\\service\\Outbreak_Alert";
constexpr char kInfoKey[] = "SOFTWARE\\Quillon\\Corvane\\service\\Information";

// The library reads the time from here through SetAlertClockForTesting(&Now). Tests move time
// forward by assigning to it, for example by adding 3600 between two checks.
int64_t g_now = 0;
int64_t Now() { return g_now; }

// Requests arrive as UTF-16 text; converting them to UTF-8 lets the commands be compared with
// plain string literals.
std::string Narrow(const std::u16string& wide) {
  std::string out;
  platform::FromWide(platform::kCodePageUtf8, wide, &out);
  return out;
}

// The vector starts with one empty field and gets a new one at every tab, so empty fields are
// kept. "" gives {""} and "a\t\tb" gives {"a", "", "b"}. f[0] therefore always exists.
std::vector<std::string> Fields(const std::string& text) {
  std::vector<std::string> out(1);
  for (char c : text) {
    if (c == '\t') {
      out.emplace_back();
    } else {
      out.back().push_back(c);
    }
  }
  return out;
}

// One virus row: the computer is field 0, the time field 4 and the name field 5. The rows end in
// "\n", and the tests check how the library writes them out.
std::string VirusRecord(const std::string& computer, int64_t time, const std::string& name) {
  return computer + "\t\t1\tguid\t" + std::to_string(time) + "\t" + name +
         "\tfile.exe\t\t/srv/\tx\t1\t0\t1\tguid\n";
}

// A spyware row puts the time first, then the computer and then the name.
std::string SpywareRecord(int64_t time, const std::string& computer, const std::string& name) {
  return std::to_string(time) + "\t" + computer + "\t" + name +
         "\t0\t1\t-\t\ta\tb\tc\td\te\tf\tg\th\ti\tj\n";
}

// What the scripted service answers, and what it was asked.
struct Script {
  // mu protects every field, because Answer appends to requests and files while Asked reads them
  // back.
  std::mutex mu;
  uint32_t virusCount = 0, virusUnique = 0, spywareCount = 0, spywareUnique = 0;
  std::string virusList, spywareList, home;
  std::vector<std::vector<std::string>> requests;
  int files = 0;

  // Every request is recorded before it is answered. Count commands answer with one UTF-16LE
  // decimal number. Any command the script does not know closes without writing, so an unexpected
  // query fails instead of returning data.
  FakeAnswer Answer(const dbclient::DbRequest& request) {
    std::lock_guard<std::mutex> lock(mu);
    std::vector<std::string> f = Fields(Narrow(request.text));
    requests.push_back(f);
    const std::string& cmd = f[0];
    FakeAnswer a;
    auto number = [&](uint32_t n) { a.messages = {Utf16Le(std::to_string(n))}; };
    if (cmd == "DB_COUNT_VIRUS") {
      number(virusCount);
    } else if (cmd == "DB_COUNT_UNIQUE_VIRUSONLY_SRC") {
      number(virusUnique);
    } else if (cmd == "DB_COUNT_SPYWARE") {
      number(spywareCount);
    } else if (cmd == "DB_COUNT_UNIQUE_SPYWARELOG_SRC") {
      number(spywareUnique);
    } else if (cmd == "DB_EXPORT_VIRUS") {
      a.messages = {Utf16Le(virusList)};
    } else if (cmd == "DB_QUERY_SPYWARE_LOG_NATIVE") {
      // Selector 0 carries the list; the others answer empty files.
      std::string path = home + "temp/result" + std::to_string(files++) + ".dat";
      // Field 4 is the selector. Each query gets its own file numbered by files++, and the empty
      // TempFiles() checks show that the library deletes these files.
      std::string content = f.size() > 4 && f[4] == "0" ? Utf16Le(spywareList) : std::string();
      // The "e" in the mode is the glibc flag that opens the file close-on-exec.
      FILE* file = std::fopen(path.c_str(), "we");
      std::fwrite(content.data(), 1, content.size(), file);
      std::fclose(file);
      a.messages = {Utf16Le("1\t" + path)};
    } else {
      a.kind = FakeAnswer::kCloseWithoutWriting;
    }
    return a;
  }
  // Matches keep the order in which they arrived. In the tests, [0][2] and [0][3] are the window
  // start and end of the first request of that command.
  std::vector<std::vector<std::string>> Asked(const std::string& command) {
    std::lock_guard<std::mutex> lock(mu);
    std::vector<std::vector<std::string>> out;
    for (auto& r : requests) {
      if (r[0] == command) out.push_back(r);
    }
    return out;
  }
};

class OutbreakEndToEnd : public ::testing::Test {
 protected:
  // TZ is set before tzset(), so the library's time conversions use UTC. script_ is declared
  // before service_, so the service's handler never reaches a script that has not been built yet.
  OutbreakEndToEnd()
      : tz_("TZ", "UTC"),
        home_(root_.Path("/opt/zel/")),
        service_([this](const dbclient::DbRequest& r) { return script_.Answer(r); }) {
    tzset();
    std::filesystem::create_directories(home_ + "temp");
    std::filesystem::create_directories(home_ + "Private");
    script_.home = home_;
    SetString(kInfoKey, "Local_Path", home_);
    SetString(kAlertKey, "Pager_Number", "+15550100");
    SetDword("Pager_Port", 1);
    SetString(kAlertKey, "Outbreak_Alert_Pager_Message", "Virus outbreak");
    Ini("INI_OUTBREAK_ALERT_SPYWARE_SECTION", "Outbreak_Alert_Enable_SMTP", "0");
    Ini("INI_OUTBREAK_ALERT_SPYWARE_SECTION", "Outbreak_Alert_Pager_Message", "Spyware outbreak");
    g_now = 1797158400;  // 2026-12-13 10:40:00 UTC
    // The settings records outlive a check; each test starts from load.
    VirusAlertSettings() = OutbreakAlertSettings{};
    SpywareAlertSettings() = OutbreakAlertSettings{};
    TransportSettings() = AlertTransportSettings{};
    // The clock and the query time-out are hooked before the library loads and the service starts;
    // the destructor undoes these steps in reverse order.
    outbreak::SetAlertClockForTesting(&Now);
    SetDbQueryTimeoutForTesting(10);
    LibraryLoad();
    EXPECT_EQ(service_.Start(), 0u);
  }
  // The service stops before the library unloads, and the hooks are cleared last, so later tests
  // see the real clock.
  ~OutbreakEndToEnd() override {
    service_.Stop();
    LibraryUnload();
    SetDbQueryTimeoutForTesting(0);
    outbreak::SetAlertClockForTesting(nullptr);
  }

  void SetString(const char* key, const char* name, const std::string& value) {
    test::SetRegString(key, name, value);
  }
  void SetDword(const char* name, uint32_t value) { test::SetRegDword(kAlertKey, name, value); }
  int64_t Dword(const char* name) { return test::RegDword(kAlertKey, name); }
  void Ini(const char* section, const char* key, const char* value) {
    platform::WritePrivateProfileStringA(section, key, value, (home_ + "zelscan.ini").c_str());
  }
  std::string IniValue(const char* section, const char* key) {
    return platform::ReadProfileString(section, key, "<none>", (home_ + "zelscan.ini").c_str());
  }
  std::string File(const std::string& rel) { return ReadWholeFile(home_ + rel); }
  // Only lines that end in '\n' are returned; text after the last newline is dropped.
  std::vector<std::string> ConsoleEvents() {
    std::vector<std::string> lines;
    std::string all = File("Log/console_events.log"), line;
    for (char c : all) {
      if (c == '\n') {
        lines.push_back(line);
        line.clear();
      } else {
        line.push_back(c);
      }
    }
    return lines;
  }
  size_t TempFiles() {
    size_t n = 0;
    for (auto& e : std::filesystem::directory_iterator(home_ + "temp")) {
      (void)e;
      ++n;
    }
    return n;
  }
  // The 24 and the 60 set the two windows. With no earlier alert, CountAtTheLimitSendsNothing
  // expects the virus window to start at now − 24 × 3600 and the spyware window to run from now −
  // 1 − 3600 to now − 1.
  int Run(int64_t* virus, int64_t* spyware, int channels = ZEL_CHANNEL_PAGER, int limit = 3,
          int spywareLimit = 3) {
    return zelNO_doProcess(channels, 24, limit, 60, spywareLimit, virus, spyware, 0);
  }

  TestRoot root_;
  ScopedEnv tz_;
  std::string home_;
  Script script_;
  FakeDbService service_;
};

// A count equal to the limit of 3 sends nothing, so an alert needs a count above the limit. The
// list is not exported either.
TEST_F(OutbreakEndToEnd, CountAtTheLimitSendsNothing) {
  ModemSim modem(0);
  script_.virusCount = 3;
  script_.spywareCount = 3;
  int64_t virus = 0, spyware = 0;
  EXPECT_EQ(Run(&virus, &spyware), 1) << "the spyware count succeeded";
  EXPECT_TRUE(modem.Texts().empty());
  EXPECT_EQ(virus, 0);
  EXPECT_EQ(spyware, 0);
  EXPECT_TRUE(script_.Asked("DB_EXPORT_VIRUS").empty());
  ASSERT_EQ(script_.Asked("DB_COUNT_VIRUS").size(), 1u);
  EXPECT_EQ(script_.Asked("DB_COUNT_VIRUS")[0][2], std::to_string(g_now - 24 * 3600))
      << "never alerted: the full window";
  // The spyware window ends one second before now and starts 3600 seconds before that end.
  EXPECT_EQ(script_.Asked("DB_COUNT_SPYWARE")[0][2], std::to_string(g_now - 1 - 3600));
  EXPECT_EQ(script_.Asked("DB_COUNT_SPYWARE")[0][3], std::to_string(g_now - 1));
  EXPECT_TRUE(ConsoleEvents().empty());
}

// The earlier alert time, 600 seconds ago, sets the start of the window; a count of 4 is over the
// limit of 3, so the registry pager text is sent.
TEST_F(OutbreakEndToEnd, VirusAlertOverThePager) {
  ModemSim modem(0);
  script_.virusCount = 4;
  script_.virusList = VirusRecord("PC-1", g_now - 60, "EICAR") +
                      VirusRecord("PC-2", g_now - 30, "EICAR");
  int64_t virus = g_now - 600, spyware = 0;
  EXPECT_EQ(Run(&virus, &spyware), 1);
  ASSERT_EQ(modem.Texts().size(), 1u);
  EXPECT_EQ(modem.Texts()[0], "Virus outbreak");
  EXPECT_EQ(virus, g_now) << "a delivered alert moves the caller's time to the search";
  EXPECT_EQ(spyware, 0);
  EXPECT_EQ(script_.Asked("DB_COUNT_VIRUS")[0][2], std::to_string(g_now - 600))
      << "the window starts at the last alert";
  EXPECT_EQ(script_.Asked("DB_EXPORT_VIRUS")[0][2], std::to_string(g_now - 600));
  EXPECT_EQ(Dword("Stamp_Current"), g_now);
  EXPECT_EQ(Dword("Stamp_Last"), -1);
  EXPECT_EQ(Dword("Count_Current"), -1) << "no list was mailed";
  // The rows arrive ending in "\n" and are written in list order, each ending in "\r\n".
  EXPECT_EQ(File("Log/Outbreak_Current.log"),
            "PC-1\t\t1\tguid\t" + std::to_string(g_now - 60) +
                "\tEICAR\tfile.exe\t\t/srv/\tx\t1\t0\t1\tguid\r\n" + "PC-2\t\t1\tguid\t" +
                std::to_string(g_now - 30) + "\tEICAR\tfile.exe\t\t/srv/\tx\t1\t0\t1\tguid\r\n");
  auto events = ConsoleEvents();
  ASSERT_EQ(events.size(), 1u);
  // The delivered alert gives "\t45\t1\t" here, and the failed page in
  // UndeliveredAlertLeavesTheCallersTime gives "\t45\t0\t".
  EXPECT_NE(events[0].find("\t45\t1\t"), std::string::npos) << events[0];
  EXPECT_EQ(TempFiles(), 0u) << "no temporary file is left";
}

// On the second alert, the previous Current stamp and log move to Last, and the new ones take
// their place.
TEST_F(OutbreakEndToEnd, TwoAlertsKeepTheLastRecordAndStamp) {
  ModemSim modem(0);
  script_.virusCount = 4;
  script_.virusList = VirusRecord("PC-1", g_now - 60, "First");
  int64_t virus = 0, spyware = 0;
  Run(&virus, &spyware);
  const int64_t first = g_now;
  g_now += 3600;
  script_.virusList = VirusRecord("PC-2", g_now - 60, "Second");
  Run(&virus, &spyware);
  EXPECT_EQ(virus, g_now);
  EXPECT_EQ(Dword("Stamp_Current"), g_now);
  EXPECT_EQ(Dword("Stamp_Last"), first);
  EXPECT_NE(File("Log/Outbreak_Last.log").find("\tFirst\t"), std::string::npos);
  EXPECT_NE(File("Log/Outbreak_Current.log").find("\tSecond\t"), std::string::npos);
  EXPECT_EQ(modem.Texts().size(), 2u);
}

// The modem answers the send command with an error, so the page is not delivered.
TEST_F(OutbreakEndToEnd, UndeliveredAlertLeavesTheCallersTime) {
  ModemSim modem(0, ModemSim::Mode::kErrorOnCmgs);
  script_.virusCount = 10;
  int64_t virus = 12345, spyware = 0;
  EXPECT_EQ(Run(&virus, &spyware), 1);
  EXPECT_EQ(virus, 12345) << "a failed page is not a delivered alert";
  EXPECT_EQ(Dword("Stamp_Current"), g_now) << "the attempt is stamped all the same";
  auto events = ConsoleEvents();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_NE(events[0].find("\t45\t0\t"), std::string::npos) << events[0];
}

// A unique-source count below the threshold stops the alert. With 2 sources against 3 nothing is
// sent; 3 passes. The unique query is asked only once the check is enabled.
TEST_F(OutbreakEndToEnd, UniqueSourceRule) {
  ModemSim modem(0);
  Ini("INI_OUTBREAK_ALERT_SECTION", "Outbreak_Alert_UniqueSource_Check", "1");
  Ini("INI_OUTBREAK_ALERT_SECTION", "Outbreak_Alert_UniqueSource", "3");
  script_.virusCount = 10;
  script_.virusUnique = 2;
  int64_t virus = 0, spyware = 0;
  Run(&virus, &spyware);
  // The caller's time stays 0, so the second run searches the full window again.
  EXPECT_TRUE(modem.Texts().empty()) << "two sources are fewer than three";
  EXPECT_EQ(virus, 0);
  EXPECT_EQ(script_.Asked("DB_COUNT_UNIQUE_VIRUSONLY_SRC").size(), 1u);

  script_.virusUnique = 3;
  Run(&virus, &spyware);
  EXPECT_EQ(modem.Texts().size(), 1u);
  EXPECT_EQ(virus, g_now);
}

// Channels 0 turns off the virus channels, yet the spyware page still goes out: its channels come
// from the spyware section of zelscan.ini.
TEST_F(OutbreakEndToEnd, SpywareAlertOverThePager) {
  ModemSim modem(0);
  script_.spywareCount = 5;
  script_.spywareList = SpywareRecord(g_now - 100, "PC-7", "Adware");
  int64_t virus = 0, spyware = g_now - 120;
  EXPECT_EQ(Run(&virus, &spyware, 0), 1);
  ASSERT_EQ(modem.Texts().size(), 1u);
  EXPECT_EQ(modem.Texts()[0], "Spyware outbreak");
  EXPECT_EQ(spyware, g_now - 1) << "the spyware window end";
  EXPECT_EQ(script_.Asked("DB_COUNT_SPYWARE")[0][2], std::to_string(g_now - 119))
      << "one second after the last spyware alert";
  // Four log queries are made, one per selector; only selector 0 returns rows.
  EXPECT_EQ(script_.Asked("DB_QUERY_SPYWARE_LOG_NATIVE").size(), 4u);
  // The spyware stamp goes to zelscan.ini, not to the registry, where Stamp_Current is still -1.
  EXPECT_EQ(IniValue("INI_OUTBREAK_ALERT_SPYWARE_SECTION", "Stamp_Current"),
            std::to_string(g_now));
  EXPECT_EQ(Dword("Stamp_Current"), -1);
  EXPECT_EQ(File("Log/Spyware_Outbreak_Current.log"),
            std::to_string(g_now - 100) + "\tPC-7\tAdware\t0\t1\t-\t\ta\tb\tc\td\te\tf\tg\th\ti\tj\r\n");
  EXPECT_EQ(TempFiles(), 0u);
}

TEST_F(OutbreakEndToEnd, SpywareUniqueSourceUsesTheSpywareWindow) {
  ModemSim modem(0);
  Ini("INI_OUTBREAK_ALERT_SPYWARE_SECTION", "Outbreak_Alert_UniqueSource_Check", "1");
  script_.spywareCount = 5;
  script_.spywareUnique = 1;
  int64_t virus = g_now - 7200, spyware = g_now - 300;
  Run(&virus, &spyware, 0);
  auto asked = script_.Asked("DB_COUNT_UNIQUE_SPYWARELOG_SRC");
  ASSERT_EQ(asked.size(), 1u);
  // The start is the spyware time + 1, that is now − 300 + 1; the older virus time has no effect
  // on it.
  EXPECT_EQ(asked[0][2], std::to_string(g_now - 299));
  EXPECT_EQ(spyware, g_now - 1);
}

// Without Local_Path the page is still sent, but no record file is written under home_.
TEST_F(OutbreakEndToEnd, MissingLocalPathStillChecks) {
  ModemSim modem(0);
  platform::GetRegistry().DeleteValue(kInfoKey, "Local_Path");
  script_.virusCount = 4;
  int64_t virus = 0, spyware = 0;
  Run(&virus, &spyware);
  EXPECT_EQ(virus, g_now) << "the page goes out without an installation directory";
  EXPECT_FALSE(std::filesystem::exists(home_ + "Log/Outbreak_Current.log"));
}

// Mail, event log and trap against aiosmtpd, the syslog socket and
// snmptrapd.
class OutbreakChannels : public OutbreakEndToEnd {
 protected:
  // Trap and mail ports point at the peers. The list has three rows on two computers, so %cv
  // expands to 3 and %cc to 2, even though virusCount is 4.
  OutbreakChannels() {
    root_.WriteFile("/etc/zel/transport.conf",
                    "snmp_port = " + std::to_string(traps_.port()) + "\n");
    SetString(kAlertKey, "SMTP_Server", "127.0.0.1");
    SetDword("SMTP_Port", static_cast<uint32_t>(smtp_.port()));
    SetString(kAlertKey, "SMTP_Send_To", "admin@example.org");
    SetString(kAlertKey, "SMTP_Send_From", "server@example.org");
    SetString(kAlertKey, "SMTP_Subject", "Outbreak: %cv detections on %cc computers");
    SetString(kAlertKey, "SMTP_Message", "Found %cv on %cc");
    SetString(kAlertKey, "NTEvent_Message", "Event %cv/%cc");
    SetString(kAlertKey, "SNMP_Server", "127.0.0.1");
    SetString(kAlertKey, "SNMP_Community", "public");
    SetString(kAlertKey, "SNMP_Message", "Trap %cv/%cc");
    script_.virusCount = 4;
    script_.virusList = VirusRecord("PC-1", g_now - 60, "EICAR") +
                        VirusRecord("PC-2", g_now - 30, "EICAR") +
                        VirusRecord("PC-1", g_now - 10, "Other");
  }
  CapturedMail OnlyMail() {
    EXPECT_TRUE(smtp_.WaitForMails(1));
    auto mails = smtp_.Mails();
    EXPECT_EQ(mails.size(), 1u);
    return mails.empty() ? CapturedMail{} : mails[0];
  }
  // Lines are split at each CRLF; text after the last one is dropped.
  static std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> out;
    size_t pos = 0;
    for (size_t end; (end = text.find("\r\n", pos)) != std::string::npos; pos = end + 2) {
      out.push_back(text.substr(pos, end - pos));
    }
    return out;
  }

  ScopedEnv lcAll_{"LC_ALL", "C.UTF-8"};
  SmtpPeer smtp_{root_.path() + "/smtp"};
  TrapReceiver traps_{root_.path() + "/trapd"};
  DatagramSink syslog_{root_.Path("/dev/log")};
};

TEST_F(OutbreakChannels, VirusAlertOnEveryChannelWithTheList) {
  // Channel 1 alone gives only the mail, as WithoutListTheSubjectIsStillExpanded shows; adding 4
  // and 8 also produces the trap and the event-log entry.
  SetDword("Virus_Information", 1 | 2);
  SetDword("debug", 1);
  Ini("INI_OUTBREAK_ALERT_SECTION", "Outbreak_Alert_SMTP_ShowScanType", "1");
  int64_t virus = 0, spyware = 0;
  EXPECT_EQ(Run(&virus, &spyware, 1 | 4 | 8), 1);
  EXPECT_EQ(virus, g_now);

  CapturedMail m = OnlyMail();
  EXPECT_EQ(DecodeEncodedWords(m.Header("Subject")), "Outbreak: 3 detections on 2 computers");
  std::string body = m.DecodedBody();
  auto lines = Lines(body);
  ASSERT_GE(lines.size(), 6u) << body;
  EXPECT_EQ(lines[0], "Found 3 on 2");
  EXPECT_EQ(lines[1], "");
  // Computer and name columns, then the scan type column that
  // "Outbreak_Alert_SMTP_ShowScanType" adds.
  const std::string header = lines[2];
  EXPECT_EQ(header.substr(0, 8), "Computer");
  // The columns are 121 wide for the computer, 65 for the name and 33 for the scan type, since
  // "Real-time Scan" takes 14 characters plus 19 spaces.
  EXPECT_EQ(header.size(), 121u + 65 + 33);
  EXPECT_EQ(lines[3].substr(0, 121), "PC-1" + std::string(117, ' '));
  EXPECT_EQ(lines[3].substr(121, 65), "EICAR" + std::string(60, ' '));
  EXPECT_EQ(lines[3].substr(186), "Real-time Scan" + std::string(19, ' '));
  EXPECT_EQ(lines[4].substr(0, 4), "PC-2");
  EXPECT_EQ(lines[5].substr(0, 4), "PC-1");
  // Count_Current is the number of rows in the list that was mailed: 3.
  EXPECT_EQ(Dword("Count_Current"), 3);

  ASSERT_TRUE(traps_.WaitForTraps(1));
  EXPECT_EQ(traps_.Traps()[0].OctetString("1.3.6.1.4.1.32473.1.1.1.0"), "Trap 3/2");
  EXPECT_NE(traps_.Traps()[0].Value("1.3.6.1.6.3.1.1.4.1.0").find("1.3.6.1.4.1.32473.1.0.26"),
            std::string::npos);

  std::string entry;
  ASSERT_TRUE(syslog_.Receive(&entry));
  EXPECT_NE(entry.find("Event 3/2"), std::string::npos) << entry;
  EXPECT_NE(entry.find("id=\"1074070204\""), std::string::npos) << entry;

  // Debug mode keeps the list and the mail's list, nothing else.
  size_t copies = 0;
  // With debug set, only the two .log copies remain in temp; the query result files are still
  // removed.
  for (auto& e : std::filesystem::directory_iterator(home_ + "temp")) {
    EXPECT_EQ(e.path().extension(), ".log") << e.path();
    ++copies;
  }
  EXPECT_EQ(copies, 2u);
}

// Without Virus_Information no list follows the message, only the blank line after it.
TEST_F(OutbreakChannels, WithoutListTheSubjectIsStillExpanded) {
  int64_t virus = 0, spyware = 0;
  Run(&virus, &spyware, 1);
  CapturedMail m = OnlyMail();
  EXPECT_EQ(DecodeEncodedWords(m.Header("Subject")), "Outbreak: 3 detections on 2 computers");
  EXPECT_EQ(m.DecodedBody().substr(0, 16), "Found 3 on 2\r\n\r\n");
  EXPECT_EQ(Dword("Count_Current"), -1) << "no list, no count";
  EXPECT_EQ(TempFiles(), 0u);
}

TEST_F(OutbreakChannels, UnreachableMailServerIsNotDelivered) {
  // No peer listens on the free port, so the mail fails. The caller's time stays 777, and the
  // console event records the delivery as 0.
  SetDword("SMTP_Port", static_cast<uint32_t>(FreeTcpPort()));
  int64_t virus = 777, spyware = 0;
  Run(&virus, &spyware, 1);
  EXPECT_EQ(virus, 777);
  EXPECT_NE(ConsoleEvents().at(0).find("\t45\t0\t"), std::string::npos);
}

// The spyware recipient, subject and message come from the spyware section of zelscan.ini. Its two
// rows expand %cv and %cc to 2.
TEST_F(OutbreakChannels, SpywareMailCarriesItsOwnColumns) {
  Ini("INI_OUTBREAK_ALERT_SPYWARE_SECTION", "Outbreak_Alert_Enable_SMTP", "1");
  Ini("INI_OUTBREAK_ALERT_SPYWARE_SECTION", "Outbreak_Alert_Enable_Pager", "0");
  Ini("INI_OUTBREAK_ALERT_SPYWARE_SECTION", "Outbreak_Alert_SMTP_Send_To", "spy@example.org");
  Ini("INI_OUTBREAK_ALERT_SPYWARE_SECTION", "Outbreak_Alert_SMTP_Subject", "Spyware %cv");
  Ini("INI_OUTBREAK_ALERT_SPYWARE_SECTION", "Outbreak_Alert_SMTP_Message", "Spy %cv on %cc");
  Ini("INI_OUTBREAK_ALERT_SPYWARE_SECTION", "Outbreak_Message_Option", "8");
  script_.spywareCount = 9;
  script_.spywareList = SpywareRecord(g_now - 100, "PC-7", "Adware") +
                        SpywareRecord(g_now - 50, "PC-8", "Adware");
  int64_t virus = 0, spyware = 0;
  EXPECT_EQ(Run(&virus, &spyware, 0), 1);
  EXPECT_EQ(spyware, g_now - 1);
  CapturedMail m = OnlyMail();
  EXPECT_EQ(m.rcptTo, std::vector<std::string>{"spy@example.org"});
  EXPECT_EQ(DecodeEncodedWords(m.Header("Subject")), "Spyware 2");
  auto lines = Lines(m.DecodedBody());
  ASSERT_GE(lines.size(), 5u);
  EXPECT_EQ(lines[0], "Spy 2 on 2");
  // The 257-character action column of the spyware list, whole.
  EXPECT_EQ(lines[2].substr(0, 14), "Action Result ");
  // The 38-character result text is padded with 219 spaces to fill the 257-character column.
  EXPECT_EQ(lines[3], "Successful, no further action required" + std::string(257 - 38, ' '));
  EXPECT_EQ(Dword("Count_Current"), 2);
}

}  // namespace
}  // namespace zel::test
