/*
 * Gathers the C&C callback logs for one alert. CSVLogCCCA reads the filter from the private INI
 * cache, polls the database for the triggering log while watching the server's stop and shutdown
 * events, then queries the whole window. QueryAndParse turns each byte answer into UTF-16, then
 * into the ANSI code page, before ParseAndWriteCCCALogResult parses it. The two atomics let tests
 * replace the wait and the query.
 */
#include "ccca/ccca_gather.h"

#include <atomic>
#include <new>
#include <vector>

#include "common/config_caches.h"
#include "common/trace.h"
#include "dbclient/db_queries.h"
#include "platform/codepage.h"
#include "platform/named_event.h"

namespace zel::ccca {
namespace {

std::atomic<uint32_t> g_waitMs{0};
std::atomic<CccaQueryFunction> g_query{nullptr};

constexpr const char* kTargetText = "ROOT\t00000000-0000-0000-0000-000000000000";

struct CccaFilter {
  int type = 0, riskLevel = 0, action = 0;
};

CccaFilter ReadFilter() {
  CINICache& cache = PrivateIniCache();
  CccaFilter f;
  f.type = cache.readINIInt("INI_OUTBREAK_ALERT_CCCA_SECTION", "Outbreak_Alert_CCCA_Type", 0, 0);
  f.riskLevel =
      cache.readINIInt("INI_OUTBREAK_ALERT_CCCA_SECTION", "Outbreak_Alert_CCCA_Risk_Level", 0, 0);
  f.action = cache.readINIInt("INI_OUTBREAK_ALERT_CCCA_SECTION", "Outbreak_Alert_CCCA_Action", 0, 0);
  // INI values are remapped to the query's codes: risk level 1 becomes 3, action 1 becomes 3 and
  // action 2 becomes 1; all other values pass through unchanged.
  if (f.riskLevel == 1) f.riskLevel = 3;
  if (f.action == 1) {
    f.action = 3;
  } else if (f.action == 2) {
    f.action = 1;
  }
  return f;
}

// One query of [start, end] parsed into cache and *count; a failed query
// is an empty answer.
void QueryAndParse(const CccaFilter& f, int64_t start, int64_t end, CCCAOutAlertLogCache& cache,
                   int32_t* count, int64_t triggerLogTime) {
  CccaQueryFunction query = g_query.load();
  if (query == nullptr) query = &dbQueryCCCALogW;
  std::string answer;
  query(&answer, start, end, kTargetText, "", f.type, f.riskLevel, f.action, 0, false, 1);
  // The answer is read as little-endian UTF-16 byte pairs, and an odd trailing byte is dropped;
  // for example, 5 bytes give 2 units.
  std::u16string wide(answer.size() / 2, u'\0');
  for (size_t i = 0; i < wide.size(); ++i)
    wide[i] = static_cast<char16_t>(static_cast<unsigned char>(answer[2 * i]) |
                                    (static_cast<unsigned char>(answer[2 * i + 1]) << 8));
  wide.resize(std::u16string_view(wide.c_str()).size());  // up to the first NUL
  std::string narrow;
  platform::FromWide(platform::kCodePageAnsi, wide, &narrow);
  ParseAndWriteCCCALogResult(cache, narrow.c_str(), count, triggerLogTime);
}

}  // namespace

void SetTriggerWaitMsForTesting(uint32_t ms) { g_waitMs.store(ms); }
void SetCccaQueryForTesting(CccaQueryFunction query) { g_query.store(query); }

}  // namespace zel::ccca

bool CSVLogCCCA(CCCAOutAlertLogCache& cache, int64_t endTime, uint32_t period, int32_t* count,
                int64_t triggerLogTime) {
  using namespace zel::ccca;
  using namespace zel::platform;
  if (count == nullptr) return false;
  ZEL_TRACE(8, "[CSVLogCCCA] Get ccca log info");
  try {
    CccaFilter f = ReadFilter();
    ZEL_TRACE(68, "%s - CSVLogCCCA::nCCType[%d], nCCRiskLevel[%d], nAction[%d], nLogSrc[%d]",
              "CSVLogCCCA", f.type, f.riskLevel, f.action, 0);
    ZEL_TRACE(68, "%s - CSVLogCCCA::wstrTarget[%s]", "CSVLogCCCA", kTargetText);
    int64_t start = endTime - static_cast<int64_t>(period);
    ZEL_TRACE(68, "%s - CSVLogCCCA:TimeRange[%lld,%lld], TriggerLogTime[%lld]", "CSVLogCCCA",
              static_cast<long long>(start), static_cast<long long>(endTime),
              static_cast<long long>(triggerLogTime));

    NamedEvent stop, shutdown;
    // Waiting needs both events; if either fails to open, the loop breaks after its first check.
    bool haveEvents = NamedEvent::Open(kServerStopEvent, &stop) == 0 &&
                      NamedEvent::Open(kServerShutdownEvent, &shutdown) == 0;
    uint32_t waitMs = g_waitMs.load() != 0 ? g_waitMs.load() : kTriggerWaitMs;

    for (int attempt = 0; attempt < kTriggerCheckAttempts; ++attempt) {
      int32_t found = 0;
      // A nonzero trigger time puts the parser in check mode, where found becomes 1 only when the
      // first record's time equals triggerLogTime.
      QueryAndParse(f, triggerLogTime, triggerLogTime + 1, cache, &found, triggerLogTime);
      if (found > 0 || !haveEvents) break;
      ZEL_TRACE(68, "%s - Wait a moment to receive all logs", "CSVLogCCCA");
      // Any result other than a timeout, whether a set event or a failed wait, abandons the alert
      // before the window query.
      if (WaitForAnyEvent({&stop, &shutdown}, waitMs) != kWaitTimeout) {
        ZEL_TRACE(68, "%s - service stopped", "CSVLogCCCA");
        return false;
      }
    }

    *count = 0;
    // The collect-mode parse starts from the count reset just above, so only the window's records
    // are counted.
    QueryAndParse(f, start, endTime, cache, count, 0);
  } catch (const std::bad_alloc&) {
    ZEL_TRACE(5, "%s - out of memory", "CSVLogCCCA");
  }
  // Also true after an out-of-memory error, because that error did not come from a stopped wait.
  return true;
}
