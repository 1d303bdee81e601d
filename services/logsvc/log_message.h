// One "LOG_WRITE" message as the log service receives it (the message is
// described in common/log_write.h). The parser is strict where the client
// is exact (the command name, the numbers) and bounds every size, so that
// a malformed or hostile message is refused whole instead of half-written.
// Pure functions.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace zel::logsvc {

struct LogRecord {
  int32_t time = 0;  // low 32 bits of the epoch seconds
  uint32_t processId = 0;
  uint32_t threadId = 0;
  int32_t level = 0;
  std::u16string sourceFile;
  int32_t line = 0;
  std::u16string text;
};

// Limits on what one message may carry (the library sends at most 4095
// characters of text; other clients of the server get some room more).
inline constexpr size_t kMaxSourceChars = 4096;
inline constexpr size_t kMaxTextChars = 16384;

enum class ParseResult {
  kOk,
  kNotLogWrite,    // the first field is not "LOG_WRITE"
  kTooFewFields,   // fewer than 8 fields
  kBadNumber,      // time, pid, tid, level or line not a decimal number of its range
  kTooLong,        // source file or text over its limit
  kEmbeddedNul,    // a NUL character inside the text
};

// A few words for a stderr report ("bad number").
const char* Describe(ParseResult result);

// Parses the message text without its terminating NUL. The first seven
// fields are split at TABs; the eighth, the trace text, is the rest of the
// message and keeps any TAB it holds. Numbers: time, level and line are
// signed 32-bit decimals ("-" allowed), pid and tid unsigned 32-bit
// decimals of at most 10 digits; no blanks, no "+".
// *out is filled only on kOk.
ParseResult ParseLogWrite(std::u16string_view message, LogRecord* out);

}  // namespace zel::logsvc
