// File operations on a detection list file (detection_list.h) for the alert
// mail: counting its rows and distinct computers, copying selected columns
// into the mail's list, and keeping debug copies. Files are opened with
// O_CLOEXEC and closed on every path. Called on the outbreak check's thread.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>

#include "outbreak/alert_settings.h"

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

// The list's columns in the mail (listOption flags).
enum ListColumn : uint32_t {
  kListComputer = 1,
  kListName = 2,
  kListRemainder = 4,
  kListAction = 8,
  kListDate = 16,
  kListScanType = 32,
};

// Copies the columns that listOption selects from every line of the list
// at listPath into outPath, each line ending in CR LF. Columns are cut where
// the list has them: computer 121, name 65, date 20, action
// settings.actionLength + 1 for viruses (kind 1) and 257 for spyware (kind
// 2), scan type 33 (present only when flag 32 is set), and the rest of the
// line. Reading stops at the first line shorter than the computer column.
// False when a file cannot be opened.
bool convertFormat(const OutbreakAlertSettings& settings, const char* listPath,
                   const char* outPath, uint32_t listOption, int kind);

// The same for a list held in memory (the list file's content): the
// converted lines are appended to *converted and written to outPath. False
// when outPath cannot be written.
bool convertFormat(const OutbreakAlertSettings& settings, std::string_view list,
                   const char* outPath, uint32_t listOption, int kind, std::string* converted);

// When the DWORD "debug" of the Outbreak_Alert key is 1, copies the file to
// path + ".log" (mode 0600, replacing an older copy) and traces it.
void keepMailCopy(const char* path);

// The number of complete lines (ending in a line feed) of the file, from
// its start.
int countListLines(std::FILE* file);

// The number of distinct computer columns (first 120 bytes) among the
// first `rows` lines after the header; 1 when rows is 1, 0 when rows < 1.
int countDistinctSources(std::FILE* file, int rows);

// The two counts of a list held in memory: what the functions above give
// for a file holding `list`.
int countListLines(std::string_view list);
int countDistinctSources(std::string_view list, int rows);
