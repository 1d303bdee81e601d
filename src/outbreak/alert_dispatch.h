// Sending one outbreak alert: the detection list of the window is written
// to a temporary list file, its rows and distinct computers are counted and
// filled into the templates, and the alert goes out on every enabled
// channel, each tried once, in the order mail, event log, SNMP trap, pager.
// Temporary files are deleted before return (debug copies kept when the
// Outbreak_Alert DWORD "debug" is 1). Called on the outbreak check's thread.
#pragma once

#include <cstdint>

#include "outbreak/alert_settings.h"

// Sends the alert of one window (kind 1 virus, 2 spyware) with the working
// copy `settings`, whose listOption flag 32, actionLength and subject may
// change. Returns true when a channel delivered it; with no channel
// enabled, true; with only the pager enabled, the pager's result.
bool sendNotify(OutbreakAlertSettings* settings, const char* startDate, const char* startTime,
                int64_t windowStart, int64_t windowEnd, int kind, bool actFailed);

// Fills the spyware settings from zelscan.ini, section
// "INI_OUTBREAK_ALERT_SPYWARE_SECTION" (read directly, not cached).
void readSpywareAlertSettings(OutbreakAlertSettings* settings);
