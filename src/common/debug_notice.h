// The trace's own notices: the missing log service and failed sends. They
// must never go to the log service (the send that failed would be tried
// again, and a notice from inside a send would loop). On Windows they went
// only to the maker's debug library when one was loaded; this library never
// loads one, so they are dropped, unless a sink is installed (tests, or a
// host that wants them on its own console).
//
// Thread-safe. The sink is called on the tracing thread, inside the send:
// a trace it makes is dropped (trace_state.h, SendGuard).
#pragma once

namespace zel::trace {

using DebugNoticeSink = void (*)(unsigned level, const char* text);

// Installs `sink` (null: drop every notice, the default). Returns the
// previous sink.
DebugNoticeSink SetDebugNoticeSink(DebugNoticeSink sink);

// Hands one notice to the sink; formats only when a sink is installed.
void DebugNotice(unsigned level, const char* format, ...) __attribute__((format(printf, 2, 3)));

}  // namespace zel::trace
