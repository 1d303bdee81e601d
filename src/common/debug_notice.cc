/*
 * A single atomic function pointer holds the sink. DebugNotice loads it and formats into a
 * 1024-byte stack buffer only when a sink is set, then calls the sink on the caller's thread.
 */
#include "common/debug_notice.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>

namespace zel::trace {
namespace {

std::atomic<DebugNoticeSink> g_sink{nullptr};

}  // namespace

DebugNoticeSink SetDebugNoticeSink(DebugNoticeSink sink) { return g_sink.exchange(sink); }

void DebugNotice(unsigned level, const char* format, ...) {
  DebugNoticeSink sink = g_sink.load(std::memory_order_acquire);
  if (sink == nullptr) return;
  char text[1024];
  va_list args;
  va_start(args, format);
  // vsnprintf cuts longer text to 1023 bytes and always NUL-terminates.
  vsnprintf(text, sizeof text, format, args);
  va_end(args);
  sink(level, text);
}

}  // namespace zel::trace
