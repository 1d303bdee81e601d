// Event sources: names registered by OpenEventSource under small non-zero
// handles, and the default source used by ReportEventMessage and
// ReportEventLog ("Quillon Halvard Server" until InitDefaultEventSource).
// Handles are not reused while the process runs (a closed handle stays
// invalid). Thread-safe; statuses of notify/transport.h.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace qx {

int SetDefaultSource(std::string_view name);
int OpenSource(std::string_view name, uintptr_t* handle);
int CloseSource(uintptr_t handle);

// Writes one entry under the source of `handle` / the default source.
// Message: narrow ANSI code page text.
int ReportUnder(uintptr_t handle, int32_t type, uint16_t category, int32_t id,
                std::string_view message);
int ReportUnderDefault(int32_t type, uint16_t category, int32_t id, std::string_view message);

}  // namespace qx
