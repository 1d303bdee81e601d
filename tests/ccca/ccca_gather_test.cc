/*
 * Drives CSVLogCCCA with the query replaced by ScriptedQuery, which records every call in the
 * Script that g_script points at and answers from it. A call whose window is one second long
 * counts as a check for the trigger log. Once the call number reaches foundAtCheck, a check is
 * answered with a record at its start; every other call gets the window text. Answers are made
 * UTF-16 by Utf16. SetUp installs the script and a 30 ms trigger wait and TearDown removes both,
 * and the tests expect waiting between checks only when MakeEvents has created the server events.
 */
#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "ccca/ccca_fixture.h"
#include "ccca/ccca_gather.h"
#include "common/config_caches.h"
#include "platform/named_event.h"

namespace zel::test {
namespace {

using platform::NamedEvent;

// What the scripted query saw and answers.
struct QueryCall {
  int64_t start, end;
  std::string target, extra;
  int type, risk, action, logSource;
  bool byReceiveTime;
  uint8_t flag;
};
struct Script {
  // Held by ScriptedQuery for the whole of each call, so the recorded calls and the answer always
  // agree.
  std::mutex mu;
  std::vector<QueryCall> calls;
  int foundAtCheck = 0;     // the check query (1-based) that finds the log; 0 never
  int setStopAtQuery = 0;   // sets the stop event when this query (1-based) runs
  // Makes every query return false and leave the answer untouched.
  bool fail = false;
  std::string window;       // narrow record text of the window
};
// Points at the running fixture's script_ between SetUp and TearDown; ScriptedQuery is a plain
// function pointer and reaches its state only through here.
Script* g_script = nullptr;

// Widens ASCII to UTF-16LE by following each byte with a zero byte, then ends with a two-byte zero
// terminator, so "ab" becomes a,0,b,0,0,0.
std::string Utf16(const std::string& ascii) {
  std::string out;
  for (char c : ascii) {
    out += c;
    out += '\0';
  }
  return out + std::string(2, '\0');
}

bool ScriptedQuery(std::string* answer, int64_t start, int64_t end, const char* target,
                   const char* extra, int type, int risk, int action, int logSource,
                   bool byReceiveTime, uint8_t flag) {
  std::lock_guard lock(g_script->mu);
  g_script->calls.push_back({start, end, target, extra, type, risk, action, logSource,
                             byReceiveTime, flag});
  int n = static_cast<int>(g_script->calls.size());
  // The stop event is set from inside the query, so it fires while the gather is between checks;
  // when the test made no events, opening fails and nothing is set.
  if (n == g_script->setStopAtQuery) {
    NamedEvent stop;
    if (NamedEvent::Open(ccca::kServerStopEvent, &stop) == 0) stop.Set();
  }
  if (g_script->fail) return false;
  // A one-second window is a check: before foundAtCheck, and always when foundAtCheck is 0, its
  // answer is left empty.
  if (end - start == 1) {
    if (g_script->foundAtCheck != 0 && n >= g_script->foundAtCheck)
      *answer = Utf16(FullRecord(start) + "\n");
    return true;
  }
  *answer = Utf16(g_script->window);
  return true;
}

class GatherCcca : public CccaTest {
 protected:
  void SetUp() override {
    CccaTest::SetUp();
    g_script = &script_;
    ccca::SetCccaQueryForTesting(&ScriptedQuery);
    ccca::SetTriggerWaitMsForTesting(30);
    // Type 4, risk 1 and action 2, which QueryArgumentsAndFilterMapping expects to reach the query
    // as 4, 3 and 1.
    root_.WriteFile("/opt/zel/Private/zelserver.ini",
                    "[INI_OUTBREAK_ALERT_CCCA_SECTION]\nOutbreak_Alert_CCCA_Type=4\n"
                    "Outbreak_Alert_CCCA_Risk_Level=1\nOutbreak_Alert_CCCA_Action=2\n");
    PrivateIniCache().setINIFile((install_.home() + "Private/zelserver.ini").c_str(), 0);
    // Two records, so a gather that reaches the window leaves 2 items and a count of 2.
    script_.window = FullRecord(1000) + "\n" + FullRecord(1500) + "\n";
  }
  void TearDown() override {
    // Restores the real query and the default wait so later suites see none of the script.
    ccca::SetCccaQueryForTesting(nullptr);
    ccca::SetTriggerWaitMsForTesting(0);
    g_script = nullptr;
    CccaTest::TearDown();
  }
  void MakeEvents() {
    // Both events start unset; their existence alone is what makes the gather wait between checks.
    ASSERT_EQ(NamedEvent::Create(ccca::kServerStopEvent, false, &stop_), 0);
    ASSERT_EQ(NamedEvent::Create(ccca::kServerShutdownEvent, false, &shutdown_), 0);
  }

  Script script_;
  NamedEvent stop_, shutdown_;
};

TEST_F(GatherCcca, WaitsForTheTriggerLog) {
  MakeEvents();
  struct Case {
    const char* name;
    int foundAtCheck;
    size_t wantChecks;
  } cases[] = {
      {"present at once", 1, 1},
      {"arrives at the third check", 3, 3},
      {"never arrives: every attempt", 0, 6},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    script_.calls.clear();
    script_.foundAtCheck = c.foundAtCheck;
    CCCAOutAlertLogCache cache;
    // count ends at 2 whatever it starts at, here -5.
    int32_t count = -5;
    EXPECT_TRUE(CSVLogCCCA(cache, 2000, 1000, &count, 1234));
    // Each expected check queries [1234, 1235), and the window query [1000, 2000) follows in every
    // case, even after six unanswered checks.
    ASSERT_EQ(script_.calls.size(), c.wantChecks + 1);
    for (size_t i = 0; i < c.wantChecks; ++i) {
      EXPECT_EQ(script_.calls[i].start, 1234);
      EXPECT_EQ(script_.calls[i].end, 1235);
    }
    EXPECT_EQ(script_.calls.back().start, 1000);
    EXPECT_EQ(script_.calls.back().end, 2000);
    EXPECT_EQ(count, 2);
    EXPECT_EQ(cache.size(), 2u);
  }
}

TEST_F(GatherCcca, QueryArgumentsAndFilterMapping) {
  MakeEvents();
  script_.foundAtCheck = 1;
  CCCAOutAlertLogCache cache;
  int32_t count = 0;
  ASSERT_TRUE(CSVLogCCCA(cache, 2000, 1000, &count, 1234));
  // Every query, checks and window alike, carries the same target and filters: risk 1 in the file
  // reaches the query as 3 and action 2 as 1, while type 4 passes unchanged.
  for (const QueryCall& q : script_.calls) {
    EXPECT_EQ(q.target, "ROOT\t00000000-0000-0000-0000-000000000000");
    EXPECT_EQ(q.extra, "");
    EXPECT_EQ(q.type, 4);
    EXPECT_EQ(q.risk, 3);
    EXPECT_EQ(q.action, 1);
    EXPECT_EQ(q.logSource, 0);
    EXPECT_FALSE(q.byReceiveTime);
    EXPECT_EQ(q.flag, 1);
  }
}

TEST_F(GatherCcca, StopDuringTheSecondWaitEndsWithoutTheWindow) {
  MakeEvents();
  // The second check sets the stop event, so the gather returns false with no third check and no
  // window query, and count keeps -7.
  script_.setStopAtQuery = 2;
  CCCAOutAlertLogCache cache;
  int32_t count = -7;
  EXPECT_FALSE(CSVLogCCCA(cache, 2000, 1000, &count, 1234));
  EXPECT_EQ(script_.calls.size(), 2u);
  EXPECT_TRUE(cache.empty());
  EXPECT_EQ(count, -7);
}

TEST_F(GatherCcca, ShutdownAlsoEndsTheWait) {
  MakeEvents();
  // Shutdown set before the call ends it after the first check.
  ASSERT_EQ(shutdown_.Set(), 0);
  CCCAOutAlertLogCache cache;
  int32_t count = 0;
  EXPECT_FALSE(CSVLogCCCA(cache, 2000, 1000, &count, 1234));
  EXPECT_EQ(script_.calls.size(), 1u);
}

TEST_F(GatherCcca, MissingEventsMeanNoWaiting) {
  // Only one of the two exists: still no waiting.
  for (bool oneEvent : {false, true}) {
    SCOPED_TRACE(oneEvent);
    if (oneEvent) {
      ASSERT_EQ(NamedEvent::Create(ccca::kServerStopEvent, false, &stop_), 0);
    }
    script_.calls.clear();
    CCCAOutAlertLogCache cache;
    int32_t count = 0;
    EXPECT_TRUE(CSVLogCCCA(cache, 2000, 1000, &count, 1234));
    // With neither event, or only the stop event, one unanswered check is followed at once by the
    // window.
    ASSERT_EQ(script_.calls.size(), 2u);
    EXPECT_EQ(script_.calls[1].start, 1000);
    EXPECT_EQ(count, 2);
  }
}

TEST_F(GatherCcca, FailedQueriesAreEmptyAnswers) {
  // No events exist here, so the failed check is followed straight by the window. Both failures
  // read as empty answers: count goes from 9 to 0 and the call still returns true.
  script_.fail = true;
  CCCAOutAlertLogCache cache;
  int32_t count = 9;
  EXPECT_TRUE(CSVLogCCCA(cache, 2000, 1000, &count, 1234));
  EXPECT_EQ(count, 0);
  EXPECT_TRUE(cache.empty());
}

}  // namespace
}  // namespace zel::test
