/*
 * Turns a tab-separated request text into a Query. ParseQuery splits the text, looks the first
 * field up in kCommands and reads the request id. It then demands the command's exact field count
 * before a FieldReader walks the remaining fields in the order that command's case reads them. The
 * first field that fails its range check stops parsing with a reason naming its 1-based position.
 */
#include "query_request.h"

#include <climits>
#include <optional>
#include <vector>

namespace zel::dbsvc {
namespace {

struct CommandSpec {
  const char16_t* name;
  Command command;
  size_t fields;  // including the name and the request id
};

const CommandSpec kCommands[] = {
    {u"DB_COUNT_VIRUS", Command::kCountVirus, 5},
    {u"DB_COUNT_SPYWARE", Command::kCountSpyware, 5},
    {u"DB_COUNT_UNIQUE_VIRUSONLY_SRC", Command::kCountUniqueVirusSrc, 4},
    {u"DB_COUNT_UNIQUE_SPYWARELOG_SRC", Command::kCountUniqueSpywareSrc, 4},
    {u"DB_EXPORT_VIRUS", Command::kExportVirus, 4},
    {u"DB_GET_ACT_FAILED_VIRUS_LOG_COUNT", Command::kActFailedCount, 4},
    {u"DB_GET_ACT_FAILED_VIRUS_LOG_INFO", Command::kActFailedInfo, 6},
    {u"DB_QUERY_SPYWARE_LOG_NATIVE", Command::kQuerySpyware, 10},
    {u"DB_QUERY_CCCA_LOG", Command::kQueryCcca, 12},
    {u"DB_QUERY_CCCA_LOG_BY_RECV_TIME", Command::kQueryCccaByRecvTime, 12},
};

// n tabs give n + 1 fields, so f[0] exists even for empty text, and adjacent tabs give an empty
// field: u"A\t\tB" splits into "A", "" and "B".
std::vector<std::u16string> SplitFields(std::u16string_view text) {
  std::vector<std::u16string> out;
  size_t at = 0;
  while (true) {
    size_t tab = text.find(u'\t', at);
    out.emplace_back(text.substr(at, tab == std::u16string_view::npos ? tab : tab - at));
    if (tab == std::u16string_view::npos) return out;
    at = tab + 1;
  }
}

std::string Narrow(std::u16string_view s) {
  std::string out;
  for (char16_t c : s) out.push_back(c < 0x80 ? static_cast<char>(c) : '?');
  return out;
}

// A plain decimal: an optional '-', 1 to 10 digits, within [lo, hi].
std::optional<int64_t> Number(std::u16string_view s, int64_t lo, int64_t hi) {
  bool negative = !s.empty() && s[0] == u'-';
  size_t first = negative ? 1 : 0;
  // At most 10 digits keeps v below 10^10, far inside int64, so the sum cannot overflow; an empty
  // field, a lone "-" or a leading '+' fails here or in the digit loop.
  if (s.size() <= first || s.size() > first + 10) return std::nullopt;
  int64_t v = 0;
  for (size_t i = first; i < s.size(); ++i) {
    if (s[i] < u'0' || s[i] > u'9') return std::nullopt;
    v = v * 10 + (s[i] - u'0');
  }
  if (negative) v = -v;
  if (v < lo || v > hi) return std::nullopt;
  return v;
}

class FieldReader {
 public:
  FieldReader(const std::vector<std::u16string>& f, std::string* why) : f_(f), why_(why) {}
  // Advances only on success; the reason reports at_ + 1, so a bad start at index 2 is named field
  // 3.
  bool Num(const char* what, int64_t lo, int64_t hi, int64_t* out) {
    // Callers must read no more fields than the text has; ParseQuery checks the exact count before
    // any read.
    std::optional<int64_t> v = Number(f_[at_], lo, hi);
    if (!v) {
      *why_ = std::string(what) + " (field " + std::to_string(at_ + 1) + ") is not a number in " +
              std::to_string(lo) + " .. " + std::to_string(hi) + ": \"" + Narrow(f_[at_]) + "\"";
      return false;
    }
    ++at_;
    *out = *v;
    return true;
  }
  bool Num32(const char* what, int64_t lo, int64_t hi, int32_t* out) {
    int64_t v = 0;
    if (!Num(what, lo, hi, &v)) return false;
    *out = static_cast<int32_t>(v);
    return true;
  }
  bool Time(const char* what, int64_t* out) { return Num(what, 0, INT32_MAX, out); }
  std::u16string Text() { return f_[at_++]; }

 private:
  const std::vector<std::u16string>& f_;
  std::string* why_;
  // Index 2 is the first field after the name and the request id.
  size_t at_ = 2;
};

bool ParseTarget(FieldReader& r, Query* q, std::string* why) {
  q->scope = r.Text();
  q->scopeGuid = r.Text();
  if (q->scope.empty()) {
    *why = "empty target";
    return false;
  }
  // The GUID is checked only for its length of 36 UTF-16 units, not its form.
  if (q->scopeGuid.size() != 36) {
    *why = "the target's second field is not a GUID";
    return false;
  }
  return true;
}

}  // namespace

bool IsFileAnswer(Command c) {
  return c == Command::kQuerySpyware || c == Command::kQueryCcca ||
         c == Command::kQueryCccaByRecvTime;
}

bool ParseQuery(std::u16string_view text, Query* q, std::string* why) {
  *q = Query();
  std::vector<std::u16string> f = SplitFields(text);
  const CommandSpec* spec = nullptr;
  for (const CommandSpec& c : kCommands)
    if (f[0] == c.name) spec = &c;
  if (spec == nullptr) {
    *why = "unknown command \"" + Narrow(f[0]) + "\"";
    return false;
  }
  q->command = spec->command;
  q->name = f[0];
  if (f.size() < 2 || !Number(f[1], INT32_MIN, INT32_MAX)) {
    *why = "the request id is not a number";
    return false;
  }
  q->id = static_cast<int32_t>(*Number(f[1], INT32_MIN, INT32_MAX));
  if (f.size() != spec->fields) {
    *why = Narrow(f[0]) + " takes " + std::to_string(spec->fields) + " fields, got " +
           std::to_string(f.size());
    return false;
  }
  FieldReader r(f, why);
  int64_t ignored = 0;
  if (!r.Time("start", &q->start)) return false;
  switch (q->command) {
    case Command::kCountVirus:
    case Command::kCountSpyware:
      q->hasEnd = true;
      // The trailing field must be a number in 0 .. 4294967295, but its value is discarded.
      return r.Time("end", &q->end) && r.Num("trailing 0", 0, UINT32_MAX, &ignored);
    case Command::kCountUniqueVirusSrc:
    case Command::kCountUniqueSpywareSrc:
    case Command::kExportVirus:
      return r.Num("trailing 0", 0, UINT32_MAX, &ignored);
    case Command::kActFailedCount:
      q->hasEnd = true;
      return r.Time("end", &q->end);
    case Command::kActFailedInfo: {
      q->hasEnd = true;
      int64_t selector = 0;
      // The selector accepts negatives and is stored unsigned: "-2" becomes 4294967294, which sets
      // bits 2 and 4 among others.
      if (!r.Time("end", &q->end) || !r.Num("selector", INT32_MIN, UINT32_MAX, &selector))
        return false;
      q->selector = static_cast<uint32_t>(selector);
      return r.Num32("flag", 0, 1, &q->flag);
    }
    case Command::kQuerySpyware: {
      q->hasEnd = true;
      int64_t selector = 0;
      // Fields after the id: start, end, selector, number, extra, flag, scope, guid, ten in all.
      if (!r.Time("end", &q->end) || !r.Num("selector", 0, 3, &selector) ||
          !r.Num32("number", INT32_MIN, INT32_MAX, &q->number))
        return false;
      q->selector = static_cast<uint32_t>(selector);
      q->extra = r.Text();
      return r.Num32("flag", 0, 1, &q->flag) && ParseTarget(r, q, why);
    }
    case Command::kQueryCcca:
    // Fields after the id: start, end, extra, four filters, flag, scope, guid, twelve in all.
    case Command::kQueryCccaByRecvTime:
      q->hasEnd = true;
      if (!r.Time("end", &q->end)) return false;
      q->extra = r.Text();
      return r.Num32("callback type", 0, INT32_MAX, &q->callbackType) &&
             r.Num32("risk level", 0, INT32_MAX, &q->riskLevel) &&
             r.Num32("action", 0, INT32_MAX, &q->action) &&
             r.Num32("log source", 0, INT32_MAX, &q->logSource) &&
             r.Num32("flag", 0, 1, &q->flag) && ParseTarget(r, q, why);
  }
  // Reached only for a Command value that no case handles; *why is left unset.
  return false;
}

}  // namespace zel::dbsvc
