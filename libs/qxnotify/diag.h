// The transport library's own diagnostic hook: one line on stderr per
// failure when the setting "diagnostics" is 1, silent otherwise. Callers
// pass only what is safe to show: never a password, token, community or
// message text. Thread-safe (one write per line).
#pragma once

namespace qx {

struct Settings;

void Diag(const Settings& settings, const char* format, ...)
    __attribute__((format(printf, 2, 3)));

}  // namespace qx
