// Gathering the C&C callback logs of an alert window.
//
// CSVLogCCCA first waits until the log that triggered the alert is in the
// database: up to 6 check queries of the one-second window at the trigger
// log time, with a wait of up to 10 s on the server's stop and shutdown
// events ("Quillon_Corvane_Server_Stop_Event",
// "Quillon_Corvane_Server_Shutdown_Event") after each miss. When either
// event is missing there is no waiting: the window is fetched after the
// first check. Then it fetches the window [endTime - period, endTime] and
// parses it into `cache` and *count (collect mode). The filters (callback
// type, risk level, action) come from Private/zelserver.ini through the
// private cache.
//
// Returns true when the window was fetched; false when a stop or shutdown
// (or a failed wait) ended the wait: the cache then stays empty and *count
// as the caller set it. A failed query counts as an empty answer. Runs on
// one alert worker; thread-safe across workers. Never throws.
#pragma once

#include <cstdint>
#include <string>

#include "ccca/ccca_log_cache.h"

bool CSVLogCCCA(CCCAOutAlertLogCache& cache, int64_t endTime, uint32_t period, int32_t* count,
                int64_t triggerLogTime);

namespace zel::ccca {

inline constexpr const char* kServerStopEvent = "Quillon_Corvane_Server_Stop_Event";
inline constexpr const char* kServerShutdownEvent = "Quillon_Corvane_Server_Shutdown_Event";
inline constexpr int kTriggerCheckAttempts = 6;
inline constexpr uint32_t kTriggerWaitMs = 10000;

// The query as CSVLogCCCA calls it (dbQueryCCCALogW's signature).
using CccaQueryFunction = bool (*)(std::string* answer, int64_t start, int64_t end,
                                   const char* targetText, const char* extraText,
                                   int callbackType, int riskLevel, int action, int logSource,
                                   bool byReceiveTime, uint8_t flag);

// Test hooks, never settings: the wait after a missed check (0 restores
// 10 s), and the query function (null restores dbQueryCCCALogW). Set them
// before any run starts.
void SetTriggerWaitMsForTesting(uint32_t ms);
void SetCccaQueryForTesting(CccaQueryFunction query);

}  // namespace zel::ccca
