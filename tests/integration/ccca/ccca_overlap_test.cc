// Twenty C&C alert runs at once, next to an outbreak check and direct
// notifications from other threads, all against the same zel-dbsvc and
// peers: every alert arrives exactly once on each of its channels.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "integration/ccca/ccca_e2e_fixture.h"
#include "outbreak/alert_clock.h"
#include "platform/registry.h"
#include "support/registry_values.h"
#include "zelnotify.h"

namespace zel::test {
namespace {

using namespace std::chrono_literals;

// Registry key that holds the outbreak alert settings; SetString and SetDword write their values
// under it for the virus outbreak check.
constexpr char kAlertKey[] = "SOFTWARE\\Quillon\\Corvane\\service\\Outbreak_Alert";
constexpr int64_t kEnd = 1700010000;
constexpr int kCccaRuns = 20;
// Three threads of two rounds each send six direct notifications per channel, tagged "t.r" from
// "0.0" to "2.1".
constexpr int kDirectThreads = 3, kDirectRounds = 2;
// Event id of the direct event entries; in decimal it is 1074070204.
constexpr int32_t kOutbreakEventId = 0x400502BC;
constexpr const char* kMessageOid = "1.3.6.1.4.1.32473.1.1.1.0";
// UTF-8 byte order mark; ReadEventEntries tallies only the text after it, so entries compare equal
// to the plain message texts.
constexpr const char* kBom = "\xEF\xBB\xBF";

// Fixed clock for the outbreak check, so the virus rows seeded just before kEnd count as recent
// whatever the real time is.
int64_t Now() { return kEnd; }

void SetString(const char* name, const std::string& value) {
  test::SetRegString(kAlertKey, name, value);
}
void SetDword(const char* name, uint32_t value) { test::SetRegDword(kAlertKey, name, value); }

// Texts counted by how often they arrived.
using Tally = std::map<std::string, int>;

class CccaOverlap : public CccaMachine {
 protected:
  CccaOverlap() {
    // C&C runs: run i has a window of i + 1 hours, which its texts show.
    WriteSettings({{"Outbreak_Alert_SMTP_Subject", "CCCA mail <%t>"},
                   {"Outbreak_Alert_SMTP_Message", "%c logs"},
                   {"Outbreak_Alert_NTEvent_Message", "CCCA event <%t>"},
                   {"Outbreak_Alert_SNMP_Message", "CCCA trap <%t>"}});
    // The outbreak check: a virus alert on the same three channels.
    SetString("SMTP_Server", "127.0.0.1");
    SetDword("SMTP_Port", static_cast<uint32_t>(smtp_.port()));
    SetString("SMTP_Send_To", "admin@example.org");
    SetString("SMTP_Subject", "Virus outbreak mail");
    SetString("SMTP_Message", "Virus outbreak body");
    SetString("NTEvent_Message", "Virus outbreak event");
    SetString("SNMP_Server", "127.0.0.1");
    SetString("SNMP_Community", "public");
    SetString("SNMP_Message", "Virus outbreak trap");
    outbreak::SetAlertClockForTesting(&Now);

    std::string virus;
    // Four virus rows, one per computer PC-0 to PC-3, logged at kEnd - 600 through kEnd - 597.
    for (int i = 0; i < 4; ++i)
      virus += "PC-" + std::to_string(i) + "\tSales\t1\tGUID\t" + std::to_string(kEnd - 600 + i) +
               "\tEICAR\tx.com\t\t/tmp/\tsrc\t1\t0\t1\tL" + std::to_string(i) + "\n";
    std::string output;
    EXPECT_EQ(DbServiceLauncher::Import("virus", virus, &output), 0) << output;
    std::vector<CccaLog> logs;
    // Thirty C&C logs spaced 3000 s apart, from kEnd back to kEnd - 87000.
    for (int i = 0; i < 30; ++i) logs.push_back(CccaLog{.time = kEnd - 3000 * i});
    ImportCcca(logs);
    StartDatabase();
  }
  // Restores the default clock so later tests do not see the fixed time.
  ~CccaOverlap() override { outbreak::SetAlertClockForTesting(nullptr); }

  // Reads syslog datagrams until `count` arrived or none came for a while.
  Tally ReadEventEntries(size_t count) {
    Tally tally;
    std::string d;
    // Stops after `count` datagrams or at the first 60 s without one, so a missing entry ends the
    // loop instead of hanging it.
    for (size_t n = 0; n < count && syslog_.Receive(&d, 60s); ++n) {
      size_t bom = d.find(kBom);
      // A datagram without the mark is tallied whole.
      ++tally[bom == std::string::npos ? d : d.substr(bom + 3)];
    }
    return tally;
  }
};

TEST_F(CccaOverlap, EveryAlertArrivesOnce) {
  Tally wantMail, wantEvent, wantTrap;
  for (int i = 1; i <= kCccaRuns; ++i) {
    ++wantMail["CCCA mail <" + std::to_string(i) + ">"];
    ++wantEvent["CCCA event <" + std::to_string(i) + ">"];
    ++wantTrap["CCCA trap <" + std::to_string(i) + ">"];
  }
  ++wantMail["Virus outbreak mail"];
  ++wantEvent["Virus outbreak event"];
  ++wantTrap["Virus outbreak trap"];
  for (int t = 0; t < kDirectThreads; ++t) {
    for (int r = 0; r < kDirectRounds; ++r) {
      std::string tag = std::to_string(t) + "." + std::to_string(r);
      ++wantMail["direct mail " + tag];
      ++wantEvent["direct event " + tag];
      ++wantTrap["direct trap " + tag];
    }
  }
  // Sum of the expected event entries: 20 C&C runs, 1 virus alert and 6 direct ones, 27 in all.
  size_t events = 0;
  for (const auto& [text, n] : wantEvent) events += static_cast<size_t>(n);

  // The syslog socket is drained while the alerts go out.
  Tally gotEvent;
  // The reader stops after that many, so its join below returns once every expected entry has
  // come.
  std::thread eventReader([&] { gotEvent = ReadEventEntries(events); });

  std::thread outbreakCheck([&] {
    int64_t virus = 0, spyware = 0;
    EXPECT_EQ(zelNO_doProcess(ZEL_CHANNEL_MAIL | ZEL_CHANNEL_EVENTLOG | ZEL_CHANNEL_SNMP, 24, 3,
                              60, 3, &virus, &spyware, 0),
              1);
    // The clock makes the delivered alert report kEnd.
    EXPECT_EQ(virus, kEnd) << "the virus alert was delivered";
  });
  std::vector<std::thread> direct;
  for (int t = 0; t < kDirectThreads; ++t) {
    direct.emplace_back([&, t] {
      for (int r = 0; r < kDirectRounds; ++r) {
        std::string tag = std::to_string(t) + "." + std::to_string(r);
        int32_t status = -1;
        EXPECT_TRUE(NotifyByESMTP("127.0.0.1", static_cast<uint16_t>(smtp_.port()),
                                  ("direct mail " + tag).c_str(), "server@example.org",
                                  "admin@example.org", "direct body", nullptr, &status))
            << status;
        std::string event = "direct event " + tag;
        EXPECT_EQ(NodifyByEventLog(2, kOutbreakEventId, event.data(), 2, nullptr, nullptr, 0), 0);
        std::string trap = "direct trap " + tag;
        char host[] = "127.0.0.1";
        // The host is passed as a writable char array rather than a string literal.
        EXPECT_EQ(NodifyBySNMP(host, 27, "public", trap.data(), 2, nullptr, nullptr, 0), 0);
      }
    });
  }
  // Run i gets a window of (i + 1) hours; the trigger time kEnd - 3000 is a seeded log, so no run
  // has to wait for it.
  for (int i = 0; i < kCccaRuns; ++i) {
    SendOutbreakAlertForCCCA(ZEL_CHANNEL_MAIL | ZEL_CHANNEL_EVENTLOG | ZEL_CHANNEL_SNMP, kEnd,
                             static_cast<uint32_t>((i + 1) * 3600), kEnd - 3000);
  }

  outbreakCheck.join();
  for (std::thread& t : direct) t.join();
  // Only after every sender is done and every C&C worker has finished can all 27 entries have been
  // sent for the reader.
  ASSERT_TRUE(ccca::WaitForCCCAWorkers(300s));
  eventReader.join();
  std::string extra;
  // The reader took exactly its count, so any datagram arriving now is a duplicate.
  EXPECT_FALSE(syslog_.Receive(&extra, 500ms)) << "one entry too many: " << extra;
  // Each run queried its window exactly once.
  EXPECT_EQ(g_cccaWindows.load(), kCccaRuns);

  size_t mails = 0, traps = 0;
  for (const auto& [text, n] : wantMail) mails += static_cast<size_t>(n);
  for (const auto& [text, n] : wantTrap) traps += static_cast<size_t>(n);
  // Mails and traps also total 27 each, and are awaited before tallying.
  EXPECT_TRUE(smtp_.WaitForMails(mails, 60s));
  EXPECT_TRUE(traps_.WaitForTraps(traps, 60s));

  Tally gotMail, gotTrap;
  for (const CapturedMail& m : smtp_.Mails()) ++gotMail[DecodeEncodedWords(m.Header("Subject"))];
  for (const CapturedTrap& t : traps_.Traps()) ++gotTrap[t.OctetString(kMessageOid)];
  EXPECT_EQ(gotMail, wantMail);
  EXPECT_EQ(gotEvent, wantEvent);
  EXPECT_EQ(gotTrap, wantTrap);
  // Run i + 1 hours long sees the logs of its window, every 3000 s.
  for (const CapturedMail& m : smtp_.Mails()) {
    std::string subject = DecodeEncodedWords(m.Header("Subject"));
    if (subject.rfind("CCCA mail <", 0) != 0) continue;
    // substr(11) skips "CCCA mail <"; stoi stops at the closing '>'.
    int hours = std::stoi(subject.substr(11));
    // Logs lie at kEnd - 3000k and the window is [kEnd - 3600h, kEnd], so k runs from 0 to 3600h /
    // 3000: for 5 hours that is 18000 / 3000 + 1 = 7 logs, for 20 hours 25; the cap of 30 is the
    // number seeded.
    int64_t logs = std::min<int64_t>(30, hours * 3600 / 3000 + 1);
    EXPECT_EQ(CrLfLines(m.DecodedBody()).at(0), std::to_string(logs) + " logs")
        << subject;
  }
  // No listing file is left behind by any of the overlapping runs.
  EXPECT_EQ(TempFiles(), 0u);
}

}  // namespace
}  // namespace zel::test
