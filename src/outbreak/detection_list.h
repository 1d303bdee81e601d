// The detection list of an outbreak alert: a header line and one line per
// detection of the alert's window, in fixed-width columns separated by one
// space, with CR LF line ends (layout below). The query's raw answer also
// goes to the outbreak record files (state_files.h) while the list is built.
//
// Virus columns: computer 120, name 64 (a longer name whole, up to 128),
// date 19, action actionLength, scan type 33 (only with showScanType), then
// the file location unpadded. Spyware columns, each with its trailing
// space: computer 121, name 65, date 20, action 257, scan type 33 (only with
// showScanType); a longer text is written whole.
//
// Texts are in the ANSI code page; a cut falls on a character boundary.
// A list fetches each resource text once, when its first line needs it.
// Called on the outbreak check's thread; nothing throws but bad_alloc.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "outbreak/beside_task.h"
#include "platform/codepage.h"

class CCmdProtocol;

// One record of a virus list answer (14 fields).
struct VirusLogRecord {
  std::string computer;    // 1
  std::string shownName;   // 2: shown before the computer name
  int32_t scanType = 0;    // 3
  int64_t detectionTime = 0;  // 5: 0 ends the list
  std::string virusName;   // 6
  std::string fileName;    // 7
  std::string detail;      // 8
  std::string folder;      // 9
  int32_t firstAction = 0;   // 11
  int32_t secondAction = 0;  // 12
  int32_t resultFlags = 0;   // 13
};

// One record of a spyware list answer (17 fields).
struct SpywareLogRecord {
  int64_t detectionTime = 0;  // 1: 0 ends the list
  std::string computer;       // 2
  std::string spywareName;    // 3
  int32_t scanType = 0;       // 4
  int32_t actionResult = 0;   // 5
  std::string shownName;      // 7
};

// Reads the next record; fields end at a TAB or a LF, a missing record
// reads as all empty (detection time 0). Texts come in `codePage` (the
// ANSI code page unless given: a long list resolves it once).
VirusLogRecord ParseVirusRecord(CCmdProtocol& answer,
                                uint32_t codePage = zel::platform::kCodePageAnsi);
SpywareLogRecord ParseSpywareRecord(CCmdProtocol& answer,
                                    uint32_t codePage = zel::platform::kCodePageAnsi);

// Replaces dest with exactly `width` bytes: the text cut at a character
// boundary (then padded) or padded with spaces. Returns dest.
std::string& padField(std::string& dest, std::string_view text, size_t width);
// The text padded with spaces to `width` bytes; a longer text stays whole.
std::string PadToWidth(std::string_view text, size_t width);

// The resource id of a virus action text.
int VirusActionTextId(int32_t firstAction, int32_t secondAction, int32_t resultFlags,
                      int32_t scanType);
// The resource id of a spyware action result text.
int SpywareActionTextId(int32_t actionResult);

// Appends the line of one detection to *out.
void ExportLogVirus(std::string* out, uint32_t actionLength, bool showScanType,
                    const VirusLogRecord& record);
void ExportLogSpyware(std::string* out, const SpywareLogRecord& record, bool showScanType);

// The header line alone.
std::string VirusListHeader(uint32_t actionLength, bool showScanType);
std::string SpywareListHeader(bool showScanType);

// Builds the virus list of the window into *out: header, then the lines of
// "DB_GET_ACT_FAILED_VIRUS_LOG_INFO" (actFailed) or "DB_EXPORT_VIRUS" from
// the start texts on. False when the query fails (*out holds the header).
// *actionLength (when not null) receives the action width used. The record
// files (LogOutbreakEvent) are written on a thread from the text made of
// the answer: given `recordFiles`, that task takes the text and may still
// be writing when this returns (the caller waits for it); otherwise this
// waits.
bool CSVLogVirus(std::string* out, const char* startDate, const char* startTime, bool actFailed,
                 int64_t windowStart, int64_t windowEnd, bool showScanType,
                 uint32_t* actionLength = nullptr, BesideTask* recordFiles = nullptr);

// Builds the spyware list of the window into *out from the four
// "DB_QUERY_SPYWARE_LOG_NATIVE" selectors; a failed query is traced and
// skipped. Always true.
bool CSVLogSpyware(std::string* out, int64_t windowStart, int64_t windowEnd, bool showScanType);

// Appends one answer to the joined spyware answer: an odd last byte is
// dropped, and a line end is put between two answers that lack one.
void AppendAnswer(std::string* joined, const std::string& answer);
