// The C&C callback alert's listing of its log cache, appended to the alert
// mail: a header line of titles chosen by the message option's bits (each
// title followed by TAB, the line at most 4095 bytes), then one line per
// item of eight fixed-width columns side by side (717 bytes for a full
// item). A column holds the item's text padded with spaces or cut to the
// width; an item without the column's key leaves the column out. Every
// line ends in CR LF.
//
// WriteCCCAExportFile creates (or truncates) the file, mode 0600, not
// following a symbolic link. False when it cannot be created (nothing is
// written) or a write fails (traced; the file then holds a cut listing).
// Thread-safe: touches only its arguments.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "ccca/ccca_log_cache.h"

// (item key, width) of each column, in column order.
std::vector<std::pair<int32_t, size_t>> GetCCCAExportColumns();

bool WriteCCCAExportFile(const CCCAOutAlertLogCache& cache, const char* fileName,
                         uint32_t messageOption);

namespace zel::ccca {

// The header line without its CR LF.
std::string CCCAExportHeader(uint32_t messageOption);
// Appends the line of one item, CR LF included.
void AppendCCCAExportLine(const CCCAOutAlertLogItem& item, std::string* out);

}  // namespace zel::ccca
