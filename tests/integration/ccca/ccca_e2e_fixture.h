// A machine of its own for the C&C alert end to end: an installation with
// zelscan.ini, the real zel-dbsvc over the machine's detection store, and
// the peers that receive the alert (aiosmtpd, snmptrapd, the syslog
// socket). The C&C log query is wrapped by a pass-through that counts the
// check queries (the one-second window of the trigger log) and the window
// queries, and can act after a given check. Not thread-safe: one test
// thread owns the fixture; the counters are read by any thread.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "ccca/ccca_gather.h"
#include "ccca/ccca_settings.h"
#include "ccca/ccca_workers.h"
#include "common/config_caches.h"
#include "common/lifecycle.h"
#include "dbclient/db_queries.h"
#include "outbreak/alert_settings.h"
#include "support/dbsvc_launcher.h"
#include "support/peers.h"
#include "support/test_root.h"
#include "support/transport_check.h"

namespace zel::test {

// Counters of the wrapped query, and what to do after check query n
// (1-based) has been answered. Set before a run starts, read by workers.
inline std::atomic<int> g_cccaChecks{0};
inline std::atomic<int> g_cccaWindows{0};
inline std::function<void(int)> g_afterCccaCheck;

inline bool CountingCccaQuery(std::string* answer, int64_t start, int64_t end,
                              const char* target, const char* extra, int type, int risk,
                              int action, int logSource, bool byReceiveTime, uint8_t flag) {
  bool ok = dbQueryCCCALogW(answer, start, end, target, extra, type, risk, action, logSource,
                            byReceiveTime, flag);
  if (end - start == 1) {
    int n = ++g_cccaChecks;
    if (g_afterCccaCheck) g_afterCccaCheck(n);
  } else {
    ++g_cccaWindows;
  }
  return ok;
}

// One C&C log as a TSV row of `zelctl db import ccca` (the 14 record
// fields in order).
struct CccaLog {
  int64_t time;
  std::string computer = "PC-1", domain = "Sales", ip = "192.0.2.10";
  std::string callback = "c2.example.net", process = "evil.exe";
  int callbackType = 2, risk = 3, action = 1, logSource = 1, subType = 0;

  std::string Row() const {
    std::string f[] = {"guid-" + std::to_string(time), std::to_string(time), computer, domain, ip,
                       callback, process, std::to_string(callbackType), std::to_string(risk),
                       "0", "Callback to a known C&C server", std::to_string(action),
                       std::to_string(logSource), std::to_string(subType)};
    std::string row;
    for (const std::string& s : f) row += (row.empty() ? "" : "\t") + s;
    return row + "\n";
  }
};

inline void ImportCcca(const std::vector<CccaLog>& logs) {
  std::string rows, output;
  for (const CccaLog& l : logs) rows += l.Row();
  ASSERT_EQ(DbServiceLauncher::Import("ccca", rows, &output), 0) << output;
}

class CccaMachine : public ::testing::Test {
 protected:
  CccaMachine() {
    tzset();
    root_.WriteFile("/etc/zel/transport.conf",
                    "snmp_port = " + std::to_string(traps_.port()) + "\n");
    SetZelscanPath("");
    g_cccaChecks = 0;
    g_cccaWindows = 0;
    g_afterCccaCheck = nullptr;
    ccca::SetCccaQueryForTesting(&CountingCccaQuery);
    LibraryLoad();
  }
  ~CccaMachine() override {
    EXPECT_TRUE(ccca::WaitForCCCAWorkers(std::chrono::seconds(120)));
    ccca::SetCccaQueryForTesting(nullptr);
    ccca::SetTriggerWaitMsForTesting(0);
    g_afterCccaCheck = nullptr;
    LibraryUnload();
    SetZelscanPath("");
  }

  // The C&C section of zelscan.ini: `settings` by key; the mail and trap
  // go to this machine's peers unless `settings` says else; other keys
  // are removed. Written through the callback cache, which forgets what it
  // held of each key (it lives as long as the process).
  void WriteSettings(std::map<std::string, std::string> settings) {
    settings.try_emplace("Outbreak_Alert_SMTP_Server", "127.0.0.1");
    settings.try_emplace("Outbreak_Alert_SMTP_Port", std::to_string(smtp_.port()));
    settings.try_emplace("Outbreak_Alert_SMTP_Send_From", "server@example.org");
    settings.try_emplace("Outbreak_Alert_SMTP_Send_To", "admin@example.org");
    settings.try_emplace("Outbreak_Alert_SNMP_Server", "127.0.0.1");
    settings.try_emplace("Outbreak_Alert_SNMP_Community", "public");
    CINICache& cache = CallbackIniCache();
    cache.setINIFile((home_ + "zelscan.ini").c_str(), 0);
    for (const char* key :
         {"Outbreak_Alert_SMTP_Server", "Outbreak_Alert_SMTP_Port", "Outbreak_Alert_SMTP_Send_From",
          "Outbreak_Alert_SMTP_Send_To", "Outbreak_Alert_SMTP_Subject",
          "Outbreak_Alert_SMTP_Message", "Outbreak_Message_Option",
          "Outbreak_Alert_NTEvent_Message", "Outbreak_Alert_SNMP_Server",
          "Outbreak_Alert_SNMP_Community", "Outbreak_Alert_SNMP_Message",
          "Outbreak_Alert_CCCA_Detections"}) {
      auto it = settings.find(key);
      cache.writeINIString(ccca::kCccaSection, key,
                           it == settings.end() ? nullptr : it->second.c_str());
    }
  }

  // Starts the database service (after the store has its first logs).
  void StartDatabase() { db_ = std::make_unique<DbServiceLauncher>(); }

  size_t TempFiles() const {
    size_t n = 0;
    for (const auto& e : std::filesystem::directory_iterator(home_ + "temp")) {
      (void)e;
      ++n;
    }
    return n;
  }

  static std::vector<std::string> CrLfLines(const std::string& text) {
    std::vector<std::string> out;
    size_t pos = 0;
    for (size_t end; (end = text.find("\r\n", pos)) != std::string::npos; pos = end + 2)
      out.push_back(text.substr(pos, end - pos));
    if (pos < text.size()) out.push_back(text.substr(pos));
    return out;
  }

  ScopedEnv tz_{"TZ", "UTC"};
  ScopedEnv lcAll_{"LC_ALL", "C.UTF-8"};
  TestRoot root_;
  std::string home_ = InstallLocalPath(root_.path());
  SmtpPeer smtp_{root_.path() + "/smtp"};
  TrapReceiver traps_{root_.path() + "/trapd"};
  DatagramSink syslog_{root_.Path("/dev/log")};
  std::unique_ptr<DbServiceLauncher> db_;
};

}  // namespace zel::test
