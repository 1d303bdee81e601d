// Expansion of the C&C callback alert's message templates: "%c" (or "%C")
// is the number of logs gathered, "%t" (or "%T") the window length in whole
// hours, "%%" one percent sign; a percent sign before any other character
// stays with it, a trailing lone one is dropped. Before that, the template
// is rewritten in place: a backslash before n or N becomes CR LF in the
// multi-line kinds (mail body, event-log entry) and one space in the
// single-line ones (subject, trap); two backslashes become one; any other
// backslash stays. So a template is expanded once.
//
// The output (outSize bytes with the NUL) receives the expansion, cut at a
// character boundary when it does not fit; a template of n bytes never
// needs more than 6n + 1. Returns out. Null template: empty output.
// Thread-safe; never throws.
#pragma once

#include <cstddef>
#include <cstdint>

enum class CCCAExpandKind { kMailBody, kMailSubject, kEventLog, kSnmpTrap };

char* ExpandCCCAMessage(char* messageTemplate, char* out, size_t outSize, int32_t count,
                        uint32_t period, CCCAExpandKind kind);

// The output size that always holds the expansion of a template of
// `templateBytes` bytes (NUL not counted).
constexpr size_t CCCAExpandedSize(size_t templateBytes) { return templateBytes * 6 + 1; }
