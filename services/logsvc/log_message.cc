/*
 * Parses one LOG_WRITE message into a LogRecord. ParseLogWrite splits the message at TABs, checks
 * the command name, converts the five numeric fields through ParseDecimal, and bounds the two text
 * fields. Describe turns each result into text for stderr.
 */
#include "log_message.h"

#include <array>

#include "common/log_write.h"

namespace zel::logsvc {
namespace {

// Digits only, with an optional "-" when `allowSign`; the value must lie
// in [min, max].
bool ParseDecimal(std::u16string_view field, bool allowSign, int64_t min, int64_t max,
                  int64_t* out) {
  bool negative = allowSign && !field.empty() && field.front() == u'-';
  if (negative) field.remove_prefix(1);
  // At most 10 digits keeps value below 10^10, so it cannot overflow int64 before the range check.
  // A lone "-" is empty here and fails.
  if (field.empty() || field.size() > 10) return false;
  int64_t value = 0;
  for (char16_t c : field) {
    if (c < u'0' || c > u'9') return false;
    value = value * 10 + (c - u'0');
  }
  // Example: "-2147483648" gives -2147483648, which equals INT32_MIN and passes. "4294967296" has
  // 10 digits but exceeds UINT32_MAX and fails.
  if (negative) value = -value;
  if (value < min || value > max) return false;
  *out = value;
  return true;
}

bool Signed32(std::u16string_view field, int32_t* out) {
  int64_t v;
  if (!ParseDecimal(field, true, INT32_MIN, INT32_MAX, &v)) return false;
  *out = static_cast<int32_t>(v);
  return true;
}

bool Unsigned32(std::u16string_view field, uint32_t* out) {
  int64_t v;
  if (!ParseDecimal(field, false, 0, UINT32_MAX, &v)) return false;
  *out = static_cast<uint32_t>(v);
  return true;
}

}  // namespace

const char* Describe(ParseResult result) {
  switch (result) {
    case ParseResult::kOk: return "ok";
    case ParseResult::kNotLogWrite: return "not a LOG_WRITE command";
    case ParseResult::kTooFewFields: return "too few fields";
    case ParseResult::kBadNumber: return "bad number";
    case ParseResult::kTooLong: return "field too long";
    case ParseResult::kEmbeddedNul: return "NUL inside the message";
  }
  return "unknown";
}

ParseResult ParseLogWrite(std::u16string_view message, LogRecord* out) {
  // Checked over the whole message first, so a NUL is reported before any other fault.
  if (message.find(u'\0') != std::u16string_view::npos) return ParseResult::kEmbeddedNul;
  constexpr size_t kSplit = zel::trace::kLogWriteFieldCount - 1;
  std::array<std::u16string_view, zel::trace::kLogWriteFieldCount> fields;
  std::u16string_view rest = message;
  for (size_t i = 0; i < kSplit; ++i) {
    size_t tab = rest.find(u'\t');
    if (tab == std::u16string_view::npos) {
      // Without a TAB left, this is the last field there is.
      if (i == 0 && rest != zel::trace::kLogWriteCommand) return ParseResult::kNotLogWrite;
      return ParseResult::kTooFewFields;
    }
    fields[i] = rest.substr(0, tab);
    rest.remove_prefix(tab + 1);
  }
  fields[kSplit] = rest;
  if (fields[0] != zel::trace::kLogWriteCommand) return ParseResult::kNotLogWrite;

  LogRecord r;
  // Field indices are 1 time, 2 pid, 3 tid, 4 level, 5 source, 6 line and 7 text. Numbers are
  // checked before sizes.
  if (!Signed32(fields[1], &r.time) || !Unsigned32(fields[2], &r.processId) ||
      !Unsigned32(fields[3], &r.threadId) || !Signed32(fields[4], &r.level) ||
      !Signed32(fields[6], &r.line))
    return ParseResult::kBadNumber;
  if (fields[5].size() > kMaxSourceChars || fields[7].size() > kMaxTextChars)
    return ParseResult::kTooLong;
  r.sourceFile = fields[5];
  r.text = fields[7];
  *out = std::move(r);
  return ParseResult::kOk;
}

}  // namespace zel::logsvc
