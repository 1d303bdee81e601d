// The import formats of `zelctl db import KIND FILE`: TSV or JSON lines,
// one log per line (formats in README.md). Parsing checks every row and
// collects every error with its line number, so that a file with any bad
// row is rejected whole before anything is written. Pure functions.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "store/detection_db.h"
#include "store/log_kinds.h"

namespace zel::dbsvc {

// Parses `content`. JSON lines when the first line that is not blank
// starts with '{', TSV otherwise. True when every row is good: *rows then
// holds them in file order. Otherwise *errors holds "line N: why" for each
// bad row and *rows is empty.
bool ParseLogFile(const LogSpec& spec, std::string_view content, std::vector<LogRow>* rows,
                  std::vector<std::string>* errors);

}  // namespace zel::dbsvc
