// The outbreak alert's settings records and the process-wide transport
// values shared by the virus and spyware alerts.
//
// The master service runs one outbreak check at a time, so the records
// themselves are used by that check only. The zelscan path is also read by
// the C&C alert workers while a check may be writing it, so it is reached
// only through ZelscanPath()/SetZelscanPath(), which are thread-safe.
#pragma once

#include <cstdint>
#include <string>

struct OutbreakAlertSettings {
  uint32_t channels = 0;  // 1 mail, 2 pager, 4 event log, 8 SNMP trap
  char sendTo[258] = {};
  char subject[1029] = {};
  char message[4101] = {};
  uint32_t listOption = 0;  // columns of the detection list in the mail; 0 = no list
  uint32_t actionLength = 0;
  char pagerMessage[2051] = {};
  char eventMessage[2051] = {};
  char snmpMessage[2051] = {};
};

struct AlertTransportSettings {
  char SMTP_Server[65] = {};
  int32_t SMTP_Port = 0;
  int32_t Pager_Port = 0;
  char SMTP_Send_From[258] = {};
  char Pager_Number[29] = {};
  char SNMP_Server[29] = {};
  char SNMP_Community[258] = {};
};

// The process-wide instances used by the outbreak check.
OutbreakAlertSettings& VirusAlertSettings();
OutbreakAlertSettings& SpywareAlertSettings();
AlertTransportSettings& TransportSettings();

// Full path of zelscan.ini as the last outbreak check built it; empty until
// a check has run.
std::string ZelscanPath();
void SetZelscanPath(const std::string& path);
