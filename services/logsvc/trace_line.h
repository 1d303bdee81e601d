// How the log service writes one trace: one line of UTF-8 text, fields
// separated by TAB, ending in LF:
//
//   2026-12-13T01:34:55Z  4711  4712  E  69  src/outbreak/do_process.cc:120  [ZelNotify][zel-masterd]text
//   time (UTC, ISO 8601) | process id | thread id | level class | level |
//   source file ":" line | trace text
//
// The level class is the letter of the level's class (F, E, W, I, N, D;
// "-" for levels above 255). In the source file and the trace text a
// backslash is written "\\", TAB "\t", LF "\n", CR "\r" and any other
// control character "\xHH", so one trace is always one line and the line
// can be read back exactly. UTF-16 that is not well formed (a lone
// surrogate) becomes U+FFFD. Pure functions.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "log_message.h"

namespace zel::logsvc {

// The epoch time whose low 32 bits are `low32` and that lies nearest to
// `now`: the message carries only the low 32 bits, which wrap in 2038.
int64_t FullTime(int32_t low32, int64_t now);

// The letter of the level's class ("-" for levels outside 0..255).
char LevelClassLetter(int32_t level);

// Appends `text` to *out as UTF-8 with the escapes above.
void AppendEscapedUtf8(std::u16string_view text, std::string* out);

// The whole line for `record`, LF included; `now` is the service's clock.
std::string FormatTraceLine(const LogRecord& record, int64_t now);

}  // namespace zel::logsvc
