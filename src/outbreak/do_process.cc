/*
 * Runs one outbreak check. It sets up tracing and the configuration paths from the local path,
 * then reads the virus alert and transport settings from the outbreak key. It then runs the virus
 * check followed by the spyware check. Each check searches its window, compares the count with its
 * limit, applies the unique-source rule from zelscan.ini when enabled, and sends through
 * sendNotify using a copy of that kind's settings. The caller's last-alert time of a kind moves
 * only when that alert was delivered. zelNO_doProcess wraps everything, so any exception ends the
 * check with 0.
 */
#include "outbreak/do_process.h"

#include <cstring>
#include <new>
#include <string>

#include "common/config_caches.h"
#include "common/console.h"
#include "common/stored_secret.h"
#include "common/trace.h"
#include "common/wiped_string.h"
#include "outbreak/alert_dispatch.h"
#include "outbreak/alert_settings.h"
#include "outbreak/outbreak_config.h"
#include "outbreak/search_windows.h"
#include "outbreak/state_files.h"
#include "platform/profile.h"
#include "zelnotify.h"

namespace {

using zel::outbreak::ReadOutbreakDword;
using zel::outbreak::ReadOutbreakString;

constexpr size_t kPathChars = 259;
constexpr size_t kCommunityBufferBytes = 40961;

// A path longer than 259 characters becomes empty rather than cut.
std::string LimitPath(std::string path) { return path.size() <= kPathChars ? path : std::string(); }

void ReadDwordField(const char* name, uint32_t* field) { ReadOutbreakDword(name, field); }
void ReadDwordField(const char* name, int32_t* field) {
  uint32_t v = 0;
  // The field is changed only when the read succeeds; the unsigned value is cast, so 0xFFFFFFFF
  // becomes -1.
  if (ReadOutbreakDword(name, &v)) *field = static_cast<int32_t>(v);
}

// The community as stored, decrypted when it carries a stored-secret
// prefix; empty when it does not fit the settings field.
void ReadCommunity(AlertTransportSettings* t) {
  zel::WipedString community;
  community.s.assign(kCommunityBufferBytes, '\0');
  ReadOutbreakString("SNMP_Community", community.s.data(), community.s.size());
  // The stored text is decrypted in place when it carries the stored-secret prefix.
  if (IsStoredSecretEncrypted(community.s.c_str())) DecryptStoredSecret(community.s.data());
  size_t len = strlen(community.s.c_str());
  memset(t->SNMP_Community, 0, sizeof t->SNMP_Community);
  // A community of the field's size or longer leaves the field all zero rather than cut, so it
  // always ends in a NUL.
  if (len < sizeof t->SNMP_Community) memcpy(t->SNMP_Community, community.s.data(), len);
}

void ReadVirusSettings(OutbreakAlertSettings* v, AlertTransportSettings* t) {
  ReadOutbreakString("SMTP_Server", t->SMTP_Server, sizeof t->SMTP_Server);
  ReadDwordField("SMTP_Port", &t->SMTP_Port);
  ReadOutbreakString("SMTP_Send_To", v->sendTo, sizeof v->sendTo);
  ReadOutbreakString("SMTP_Send_From", t->SMTP_Send_From, sizeof t->SMTP_Send_From);
  ReadOutbreakString("SMTP_Subject", v->subject, sizeof v->subject);
  ReadOutbreakString("SMTP_Message", v->message, sizeof v->message);
  ReadDwordField("Virus_Information", &v->listOption);
  ReadOutbreakString("Pager_Number", t->Pager_Number, sizeof t->Pager_Number);
  ReadDwordField("Pager_Port", &t->Pager_Port);
  ReadOutbreakString("Outbreak_Alert_Pager_Message", v->pagerMessage, sizeof v->pagerMessage);
  ReadDwordField("Action_Length", &v->actionLength);
  ReadOutbreakString("NTEvent_Message", v->eventMessage, sizeof v->eventMessage);
  ReadOutbreakString("SNMP_Server", t->SNMP_Server, sizeof t->SNMP_Server);
  ReadCommunity(t);
  ReadOutbreakString("SNMP_Message", v->snmpMessage, sizeof v->snmpMessage);
}

// Whether the unique-source rule lets the alert go: no check, or at least
// uniqueLimit distinct sources. `count` runs the distinct-source search.
template <typename CountFn>
bool UniqueSourceAllows(const std::string& ini, const char* section, const char* kind,
                        CountFn count) {
  const int32_t check = static_cast<int32_t>(zel::platform::GetPrivateProfileIntA(
      section, "Outbreak_Alert_UniqueSource_Check", 0, ini.c_str()));
  const int32_t uniqueLimit = static_cast<int32_t>(
      zel::platform::GetPrivateProfileIntA(section, "Outbreak_Alert_UniqueSource", 1, ini.c_str()));
  uint32_t uniqueCount = 0;
  if (check == 1) {
    ZEL_TRACE(5, "[OutBrkAlert] start to query unique source for %s(%d).", kind, uniqueLimit);
    uniqueCount = count();
    ZEL_TRACE(5, "[OutBrkAlert] result of querying unique source for %s(%d).", kind,
              static_cast<int>(uniqueCount));
  }
  // A check of 0 passes with no search. A check of 1 compares the limit with the search's count;
  // for example, limit 3 with count 2 blocks. Any other check value runs no search and passes only
  // when the limit is 0 or less. Both sides are compared in 64 bits.
  return check == 0 || static_cast<int64_t>(uniqueLimit) <= static_cast<int64_t>(uniqueCount);
}

int DoProcess(int notificationType, int virusWithinHours, int virusOutbreakLimit,
              int spywareWindow, int spywareOutbreakLimit, int64_t* lastVirusAlert,
              int64_t* lastSpywareAlert) {
  char base[260] = {};
  getLocalPath(base, sizeof base);
  const std::string home = base;
  const std::string debugIni = LimitPath(home + "zeldebug.ini");
  const std::string debugLib = LimitPath(home + "qxdbg20.dll");
  const std::string zelscan = LimitPath(home + "zelscan.ini");
  const std::string privateIni = LimitPath(home + "Private/zelserver.ini");
  // Tracing is set up first so that the steps after it can trace.
  TraceInit(debugIni.c_str(), debugLib.c_str(), "ZelNotify", true);
  SetZelscanPath(zelscan);
  zel::PrivateIniCache().setINIFile(privateIni.c_str(), 0);

  OutbreakAlertSettings& virus = VirusAlertSettings();
  AlertTransportSettings& transport = TransportSettings();
  ZEL_TRACE(5, "[OutBrkAlert] Notification Type=%d", notificationType);
  virus.channels = static_cast<uint32_t>(notificationType);

  if (!zel::outbreak::OpenOutbreakKey()) {
    ZEL_TRACE(2, "[OutBrkAlert] Can't open registry for Outbreak alert.");
    // Without the key, neither check runs.
    return 0;
  }
  ReadVirusSettings(&virus, &transport);
  int64_t virusAlert = lastVirusAlert != nullptr ? *lastVirusAlert : 0;
  int64_t spywareAlert = lastSpywareAlert != nullptr ? *lastSpywareAlert : 0;

  bool actFailed = false;
  // The key is opened again; if that fails, actFailed stays false.
  if (!zel::outbreak::OpenOutbreakKey()) {
    ZEL_TRACE(5, "[OutBrkAlert] failed to query registry (action failed), use default value");
  } else {
    uint32_t value = 0;
    actFailed = ReadOutbreakDword("Action_Failed", &value) && value == 1;
  }

  // Virus check.
  uint32_t count = 0;
  char startDate[9] = {};
  char startTime[7] = {};
  int64_t windowStart = 0, windowEnd = 0;
  // searchVirus moves virusAlert, so the unique-source search starts from the caller's earlier
  // time, which is kept here.
  const int64_t lastVirus = virusAlert;
  bool ok = searchVirus(virusWithinHours, &count, startDate, startTime, &virusAlert, actFailed,
                        &windowStart, &windowEnd);
  ZEL_TRACE(5,
            "[OutBrkAlert] withinHours=%d, startdate=%s, starttime=%s, alerttime=%d, "
            "actfailed=%d, tstart=%d, tend=%d",
            virusWithinHours, startDate, startTime, static_cast<int>(virusAlert),
            actFailed ? 1 : 0, static_cast<int>(windowStart), static_cast<int>(windowEnd));
  ZEL_TRACE(5, "[OutBrkAlert] Found %d new virus. status=%d, outbreakLimit=%d",
            static_cast<int>(count), ok ? 1 : 0, virusOutbreakLimit);
  // The count must exceed the limit (a limit of 10 needs 11), and only then does the unique-source
  // search run.
  if (ok && static_cast<int64_t>(count) > virusOutbreakLimit &&
      UniqueSourceAllows(zelscan, zel::outbreak::kVirusSection, "virus", [&] {
        uint32_t unique = 0;
        char date[9] = {}, time[7] = {};
        int64_t alert = lastVirus;
        searchVirusUniqueSource(virusWithinHours, &unique, date, time, &alert);
        return unique;
      })) {
    ZEL_TRACE(5, "[OutBrkAlert] start to send Outbreak Alert.");
    // sendNotify works on a copy, so the shared settings record keeps the values read above.
    OutbreakAlertSettings working = virus;
    bool delivered = sendNotify(&working, startDate, startTime, windowStart, windowEnd,
                                kOutbreakVirus, actFailed);
    if (delivered && lastVirusAlert != nullptr) *lastVirusAlert = virusAlert;
    // The event is logged whether or not the alert was delivered.
    SendEventLog(ZelEventOutbreakAlert, nullptr, delivered, nullptr, nullptr, nullptr, nullptr);
  }

  // Spyware check.
  count = 0;
  windowStart = 0;
  const int64_t lastSpyware = spywareAlert;
  ok = searchSpyware(spywareWindow, &count, startDate, startTime, &windowStart, &spywareAlert);
  // The spyware window ends at the alert time the search returned.
  windowEnd = spywareAlert;
  ZEL_TRACE(5, "[OutBrkAlert] withinHours=%d, startdate=%s, starttime=%s, alerttime=%d",
            spywareWindow, startDate, startTime, static_cast<int>(spywareAlert));
  ZEL_TRACE(5, "[OutBrkAlert] Found %d new Spyware. status=%d, outbreakLimit=%d",
            static_cast<int>(count), ok ? 1 : 0, spywareOutbreakLimit);
  // A failed spyware search returns 0 even when a virus alert went out.
  if (!ok) return 0;
  ZEL_TRACE(8, "[zelNO_doProcess]RecordOutbreakCount Spyware >>");
  if (static_cast<int64_t>(count) <= spywareOutbreakLimit ||
      !UniqueSourceAllows(zelscan, zel::outbreak::kSpywareSection, "spyware", [&] {
        uint32_t unique = 0;
        char date[9] = {}, time[7] = {};
        int64_t alert = lastSpyware;
        searchSpywareUniqueSource(spywareWindow, &unique, date, time, &alert);
        return unique;
      })) {
    // No spyware alert is needed, which still counts as success.
    return 1;
  }
  ZEL_TRACE(5, "[OutBrkAlert] start to send Outbreak Alert.");
  OutbreakAlertSettings& spyware = SpywareAlertSettings();
  // Spyware settings are read only when an alert will be sent.
  readSpywareAlertSettings(&spyware);
  OutbreakAlertSettings working = spyware;
  bool delivered = sendNotify(&working, startDate, startTime, windowStart, windowEnd,
                              kOutbreakSpyware, actFailed);
  if (delivered && lastSpywareAlert != nullptr) *lastSpywareAlert = spywareAlert;
  SendEventLog(ZelEventOutbreakAlert, nullptr, delivered, nullptr, nullptr, nullptr, nullptr);
  return delivered ? 1 : 0;
}

}  // namespace

bool getLocalPath(char* buffer, size_t size) {
  // ReadLocalPath's result of 0 means success.
  return zel::outbreak::ReadLocalPath(buffer, size) == 0;
}

extern "C" ZEL_EXPORT int zelNO_doProcess(int notificationType, int virusWithinHours,
                                          int virusOutbreakLimit, int spywareWindow,
                                          int spywareOutbreakLimit, int64_t* lastVirusAlert,
                                          int64_t* lastSpywareAlert, int /*reserved*/) {
  // Every exception, not only bad_alloc, ends the check here with 0.
  try {
    return DoProcess(notificationType, virusWithinHours, virusOutbreakLimit, spywareWindow,
                     spywareOutbreakLimit, lastVirusAlert, lastSpywareAlert);
  } catch (...) {
    ZEL_TRACE(2, "[OutBrkAlert] out of memory; the check was abandoned.");
    return 0;
  }
}
