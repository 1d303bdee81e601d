// One run of the C&C callback outbreak alert, on its own thread: reads the
// alert settings, gathers the logs of the window, and sends on the chosen
// channels in the order mail (0x1), event log (0x4), SNMP trap (0x8); a
// failing channel does not stop the others, and results are only traced.
//
// Decisions of this build:
//  - before any outbreak check has recorded the zelscan path, the run reads
//    Local_Path + "zelscan.ini" itself;
//  - when a server stop or shutdown ended the gathering, the run ends
//    without sending: the server is going down;
//  - the mail subject is expanded whatever the message option (%c, %t and
//    \n never reach the administrator literally), then cut to 513 bytes;
//  - with an option other than 0 the listing is written to a temporary
//    file "ccc????.tmp" in the server's temp directory, appended to the body
//    and deleted; when it cannot be written or read back no mail is sent.
// Each run owns its parameters, settings, cache and files.
#pragma once

#include <cstdint>

struct CCCAAlertParams {
  uint32_t channels;  // 0x1 mail, 0x4 event log, 0x8 SNMP trap
  int64_t endTime;    // end of the window, seconds since 1970 UTC
  uint32_t period;    // window length in seconds
  int64_t triggerLogTime;
};

// Takes ownership of `param` (from new) and releases it first; exit code 0.
unsigned SendOutbreakAlertForCCCAThreadProc(void* param);
