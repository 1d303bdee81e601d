/*
 * Reads C&C log times from the database service and decides whether a C&C outbreak alert is due.
 * DbCccaLogSource runs the query and passes the UTF-16LE answer to ParseCccaLogTimes, which takes
 * the second field of each line. DecideCccaAlert asks any CccaLogSource for the times of the last
 * period and compares their count with the threshold.
 */
#include "ccca_watch.h"

#include <algorithm>

#include "dbclient/db_queries.h"

namespace zel::masterd {
namespace {

// The fixed arguments of the C&C log query: every callback type, risk level
// and action, the whole tree, by log time.
constexpr char kTargetAll[] = "ROOT\t00000000-0000-0000-0000-000000000000";
constexpr uint8_t kLastFlag = 1;

// Pairs bytes low byte first, so 0x41 0x00 gives u'A'. An odd last byte is ignored, and the first
// NUL unit ends the text.
std::u16string FromUtf16le(std::string_view bytes) {
  std::u16string out;
  out.reserve(bytes.size() / 2);
  for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
    char16_t unit = static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) |
                                          (static_cast<unsigned char>(bytes[i + 1]) << 8));
    if (unit == 0) break;
    out.push_back(unit);
  }
  return out;
}

bool ParseDecimal(std::u16string_view field, int64_t* out) {
  // At most 18 digits stays below 10^18, well within int64_t, so the sum cannot overflow. Signs
  // and empty fields are rejected.
  if (field.empty() || field.size() > 18) return false;
  int64_t v = 0;
  for (char16_t c : field) {
    if (c < u'0' || c > u'9') return false;
    v = v * 10 + (c - u'0');
  }
  *out = v;
  return true;
}

}  // namespace

std::vector<int64_t> ParseCccaLogTimes(std::string_view utf16le, int* skipped) {
  std::u16string text = FromUtf16le(utf16le);
  std::u16string_view rest = text;
  std::vector<int64_t> times;
  int bad = 0;
  while (!rest.empty()) {
    size_t nl = rest.find(u'\n');
    std::u16string_view line = rest.substr(0, nl);
    rest = nl == std::u16string_view::npos ? std::u16string_view() : rest.substr(nl + 1);
    if (!line.empty() && line.back() == u'\r') line.remove_suffix(1);
    // The first empty line ends the list even when more lines follow it.
    if (line.empty()) break;
    size_t tab1 = line.find(u'\t');
    int64_t t = 0;
    if (tab1 == std::u16string_view::npos) {
      ++bad;
      continue;
    }
    std::u16string_view field2 = line.substr(tab1 + 1);
    // Field 2 runs from the first TAB to the next TAB or the end of the line: "a\t1700000000\tb"
    // yields 1700000000.
    field2 = field2.substr(0, field2.find(u'\t'));
    if (!ParseDecimal(field2, &t)) {
      ++bad;
      continue;
    }
    times.push_back(t);
  }
  if (skipped != nullptr) *skipped = bad;
  return times;
}

bool DbCccaLogSource::LogTimes(int64_t start, int64_t end, std::vector<int64_t>* times) {
  std::string answer;
  // Returns false only when the query itself fails. Rows that do not parse are dropped by
  // ParseCccaLogTimes without failing the call.
  if (!dbQueryCCCALogW(&answer, start, end, kTargetAll, "", 0, 0, 0, 0, false, kLastFlag))
    return false;
  *times = ParseCccaLogTimes(answer);
  return true;
}

CccaDecision DecideCccaAlert(CccaLogSource& source, int64_t now, int64_t lastCccaAlert,
                             uint32_t threshold, uint32_t period) {
  CccaDecision d;
  if (threshold == 0) return d;
  // Once per period at most; a last alert in the future (clock set back)
  // does not block the watch for ever.
  if (lastCccaAlert != 0 && lastCccaAlert <= now && now - lastCccaAlert < period) return d;
  std::vector<int64_t> times;
  if (!source.LogTimes(now - period, now, &times)) {
    d.queryFailed = true;
    return d;
  }
  d.count = times.size();
  if (times.empty() || times.size() < threshold) return d;
  d.raise = true;
  d.endTime = now;
  d.period = period;
  // The trigger is the newest time in the window, so the order of the answer's rows does not
  // matter.
  d.triggerLogTime = *std::max_element(times.begin(), times.end());
  return d;
}

}  // namespace zel::masterd
