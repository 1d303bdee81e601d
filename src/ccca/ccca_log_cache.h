// The C&C callback alert's log cache and the parser that fills it from the
// answer of the CCCA log query (one CccaLogRecord a line, fields separated
// by TAB, lines by LF, the first empty line ends the list).
//
// ParseAndWriteCCCALogResult has two modes:
//  - check mode (triggerLogTime != 0): only the first line is looked at;
//    *count becomes 1 when its log time equals triggerLogTime, else 0; no
//    item is made;
//  - collect mode (triggerLogTime == 0): every line adds one item to the
//    cache and 1 to *count.
// A null answer leaves the cache and *count alone. Missing fields read as
// empty texts or 0, over-long texts are cut to their field's limit (and
// their ANSI form to its byte buffer, at a character boundary), numbers
// that are not numbers read as 0. Every log gets an item, also beyond the
// "Outbreak_Alert_CCCA_Detections" limit (which is only traced), so the
// listing holds every log of the window.
//
// Item keys: 1 date-time of the log, 2..6 text fields 3..7, 7 type label,
// 8 label of field 9, 9 empty, 10 text field 11, 11 label of field 12.
// Labels are console resource texts, cut to 259 bytes.
//
// Runs on one alert worker at a time per cache; the detections limit is
// read through the shared callback cache. Never throws (out of memory ends
// the parse with what was made so far).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "ccca/ccca_log_item.h"

using CCCAOutAlertLogCache = std::vector<CCCAOutAlertLogItem>;

void ParseAndWriteCCCALogResult(CCCAOutAlertLogCache& cache, const char* answer, int32_t* count,
                                int64_t triggerLogTime);

namespace zel::ccca {

// Item keys.
enum CccaItemKey : int32_t {
  kKeyDateTime = 1,
  kKeyField3 = 2,
  kKeyField4 = 3,
  kKeyField5 = 4,
  kKeyField6 = 5,
  kKeyField7 = 6,
  kKeyTypeLabel = 7,
  kKeyField9Label = 8,
  kKeyEmpty = 9,
  kKeyField11 = 10,
  kKeyField12Label = 11,
};

// The resource string numbers of the labels, by the fields that choose
// them; 0 means an empty label.
int TypeLabelId(int32_t logSource, int32_t subType, int32_t field8);
int Field9LabelId(int32_t field9);
int Field12LabelId(int32_t field12);

}  // namespace zel::ccca
