// The three detection logs the database service keeps, described once as
// data: their tables and their fields in record order. The schema, the
// record texts of the answers, the import formats and the seed generator
// are all built from these tables, so a field is added in one place.
//
// Record order is the order of the fields in the answer records:
// VirusLogRecord (14 fields), SpywareLogRecord (17), CccaLogRecord (14).
// Every log also keeps "recv_time", the time the server received it; it is
// not part of the record text. Immutable data: thread-safe.
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

namespace zel::dbsvc {

enum class FieldKind { kText, kNumber, kTime };

struct FieldSpec {
  const char* column;  // column name, also the JSON key on import
  FieldKind kind;      // kTime: epoch seconds, 1 .. 2^31-1
};

enum class LogKind { kVirus, kSpyware, kCcca };

struct LogSpec {
  LogKind kind;
  const char* name;   // "virus", "spyware", "ccca"
  const char* table;  // "virus_log", ...
  std::vector<FieldSpec> fields;  // in record order; one of them is "log_time"
};

const LogSpec& SpecOf(LogKind kind);
// By name; null when unknown.
const LogSpec* SpecByName(std::string_view name);
const std::vector<const LogSpec*>& AllSpecs();

// Longest text accepted in a field (characters). The answer readers keep
// less (see the record tables in README.md); the store keeps what it got.
inline constexpr size_t kMaxTextChars = 4096;

}  // namespace zel::dbsvc
