// The "LOG_WRITE" message that carries one trace line to the log service,
// shared by the trace (the client, log_write.cc) and the log service.
//
// One connection to the pipe "Log_ServerNamePipe" per trace; one message:
// a CCmdProtocol text, UTF-16LE with its terminating NUL, of TAB-joined
// fields, no header and no answer:
//
//   LOG_WRITE | time | pid | tid | level | source file | line | trace text
//
// time: epoch seconds, signed decimal of the low 32 bits; pid and tid:
// unsigned decimal; level (as the caller passed it) and line: signed
// decimal. The trace text is the last field, so any TAB inside it only
// adds to that field: a reader splits off the first seven fields and keeps
// the rest whole.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace zel::trace {

inline constexpr const char* kLogServerPipeName = "Log_ServerNamePipe";
inline constexpr std::u16string_view kLogWriteCommand = u"LOG_WRITE";
inline constexpr size_t kLogWriteFieldCount = 8;

// How long one trace may wait for a stalled log service: the connect waits
// up to CPipeClient::kBusyWaitMs (1 s) while the service's backlog is full,
// and the write up to this many seconds while its queue is full. A trace
// therefore never blocks its caller for more than about two seconds.
inline constexpr uint32_t kLogWriteSendTimeoutSeconds = 1;

}  // namespace zel::trace
