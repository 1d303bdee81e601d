// The C&C callback watch: decides when zel-masterd raises the C&C outbreak
// alert. An alert is due when the C&C logs of the last `period` seconds
// number at least `threshold` and no C&C alert was raised within the last
// `period` seconds; the alert's window ends now and its trigger is the
// newest log's time.
//
// The logs come through CccaLogSource, so that the decision can be tested
// with a fake; DbCccaLogSource asks the database service
// ("DB_QUERY_CCCA_LOG" through dbQueryCCCALogW). Not thread-safe: one owner.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace zel::masterd {

class CccaLogSource {
 public:
  virtual ~CccaLogSource() = default;
  // The log times of the C&C logs in [start, end]. False when the query
  // failed (*times is then unspecified).
  virtual bool LogTimes(int64_t start, int64_t end, std::vector<int64_t>* times) = 0;
};

// The database service's answer: UTF-16LE lines (LF, an optional CR before
// it), TAB-separated fields, field 2 the log time; the first empty line or a
// NUL ends the list. Lines whose field 2 is not a number are skipped and
// counted in *skipped (when given).
std::vector<int64_t> ParseCccaLogTimes(std::string_view utf16le, int* skipped = nullptr);

class DbCccaLogSource : public CccaLogSource {
 public:
  bool LogTimes(int64_t start, int64_t end, std::vector<int64_t>* times) override;
};

struct CccaDecision {
  bool raise = false;
  int64_t endTime = 0;
  uint32_t period = 0;
  int64_t triggerLogTime = 0;
  size_t count = 0;       // logs found in the window
  bool queryFailed = false;
};

// threshold 0 never raises (and does not query).
CccaDecision DecideCccaAlert(CccaLogSource& source, int64_t now, int64_t lastCccaAlert,
                             uint32_t threshold, uint32_t period);

}  // namespace zel::masterd
