// The C&C callback alert's own settings, read at the start of every run
// from section "INI_OUTBREAK_ALERT_CCCA_SECTION" of zelscan.ini through the
// callback cache. Texts are cut to their buffers at a character boundary.
// They are the run's own: the virus and spyware alerts' transport values
// are neither read nor changed.
#pragma once

#include <cstdint>
#include <string>

class CINICache;

struct CCCAAlertSettings {
  char SMTP_Server[65] = {};
  uint16_t SMTP_Port = 25;
  char SMTP_Send_From[258] = {};
  char SMTP_Send_To[258] = {};
  char SMTP_Subject[1029] = {};
  char SMTP_Message[4101] = {};
  int32_t Message_Option = 0;  // 0: body alone; else the listing, its header titles by bit
  char NTEvent_Message[2051] = {};
  char SNMP_Server[29] = {};
  char SNMP_Community[258] = {};
  char SNMP_Message[2051] = {};
};

namespace zel::ccca {

inline constexpr const char* kCccaSection = "INI_OUTBREAK_ALERT_CCCA_SECTION";

// Binds `cache` to zelscan.ini: the path the outbreak check recorded, or,
// before any check has run, Local_Path + "zelscan.ini" (so that an alert
// that comes first still uses the configured settings).
void BindCallbackCache(CINICache& cache);

// Reads every setting through `cache` (cached mode).
void ReadCCCAAlertSettings(CINICache& cache, CCCAAlertSettings* settings);

}  // namespace zel::ccca
