/*
 * Builds trace lines of the form "[module][executable]message" and passes them to SendLogWrite or
 * SendLogWriteW. Each trace first checks the level filter and whether the thread is already inside
 * a send. It then works out the executable name once per process, copies the module names that
 * TraceInit stored under a mutex, and formats the message into whatever room is left. An
 * allocation failure makes the trace return 0 instead of throwing.
 */
#include "common/trace.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <mutex>
#include <new>
#include <string>

#include "common/trace_levels.h"
#include "common/trace_state.h"
#include "common/wide_format.h"
#include "platform/codepage.h"
#include "platform/process.h"

namespace zel::trace {
namespace {

constexpr size_t kMaxTraceText = 4095;
constexpr size_t kMaxModuleChars = 1023;
constexpr size_t kMaxExeChars = 259;

// The narrow and wide module names are kept together, so one copy always gives a matching pair.
struct Names {
  std::string module;
  std::u16string moduleW;
};

std::mutex g_namesMu;
Names g_names;  // guarded by g_namesMu

std::once_flag g_exeOnce;
std::string g_exe;
std::u16string g_exeW;

void WorkOutExecutable() {
  // call_once writes g_exe and g_exeW exactly once, after which they are read without a lock.
  std::call_once(g_exeOnce, [] {
    std::string path = zel::platform::ExecutablePath();
    // The name after the last '/' or '\\' is kept: "/opt/bin/zel" becomes "zel".
    size_t slash = path.find_last_of("/\\");
    g_exe = slash == std::string::npos ? path : path.substr(slash + 1);
    g_exe.resize(zel::platform::CutAtCharBoundary(g_exe.data(), g_exe.size(), kMaxExeChars));
    zel::platform::ToWide(zel::platform::kCodePageAnsi, g_exe, &g_exeW);
  });
}

Names CurrentNames() {
  std::lock_guard<std::mutex> lock(g_namesMu);
  // A copy is returned, so the mutex is not held while formatting.
  return g_names;
}

std::string BuildText(const char* format, va_list args) {
  WorkOutExecutable();
  Names names = CurrentNames();
  std::string text = "[" + names.module + "][" + g_exe + "]";
  // When the prefix alone fills the limit, it is cut at a character boundary and the message is
  // dropped.
  if (text.size() >= kMaxTraceText) {
    text.resize(zel::platform::CutAtCharBoundary(text.data(), text.size(), kMaxTraceText));
    return text;
  }
  // One byte beyond the room is kept, so that the cut can see whether the
  // character at the end of the room goes on (never half a character).
  char buf[kMaxTraceText + 2];
  size_t room = kMaxTraceText - text.size();
  // With room 10, the buffer gets 12 bytes: up to 11 characters plus the NUL.
  int n = vsnprintf(buf, room + 2, format != nullptr ? format : "", args);
  // A negative n (format error) leaves just the prefix.
  if (n > 0) {
    // n is the full formatted length, but only room + 1 bytes were stored.
    size_t len = std::min(static_cast<size_t>(n), room + 1);
    len = zel::platform::CutAtCharBoundary(buf, len, room);
    text.append(buf, len);
  }
  return text;
}

int TraceNarrow(unsigned level, const char* file, int line, const char* format, va_list args) {
  if (!Passes(level, LevelMapValue())) return 0;
  // The check runs before any formatting, so a dropped trace costs no allocation.
  if (InsideSend()) return 0;  // a trace from inside a send would loop
  try {
    std::string text = BuildText(format, args);
    return SendLogWrite(static_cast<int64_t>(time(nullptr)), zel::platform::ProcessId(),
                        zel::platform::ThreadId(), static_cast<int>(level), file, line,
                        text.c_str())
               ? 1
               : 0;
  } catch (const std::bad_alloc&) {
    // Running out of memory is reported like a filtered trace.
    return 0;
  }
}

int TraceWide(unsigned level, const char16_t* file, int line, const char16_t* format,
              va_list args) {
  if (!Passes(level, LevelMapValue())) return 0;
  if (InsideSend()) return 0;
  try {
    WorkOutExecutable();
    Names names = CurrentNames();
    std::u16string text = u"[" + names.moduleW + u"][" + g_exeW + u"]";
    // The wide prefix is cut by code units; AppendWideFormatV is then given the same limit.
    if (text.size() > kMaxTraceText) text.resize(kMaxTraceText);
    AppendWideFormatV(&text, kMaxTraceText, format, args);
    return SendLogWriteW(static_cast<int64_t>(time(nullptr)), zel::platform::ProcessId(),
                         zel::platform::ThreadId(), static_cast<int>(level), file, line,
                         text.c_str())
               ? 1
               : 0;
  } catch (const std::bad_alloc&) {
    return 0;
  }
}

}  // namespace
}  // namespace zel::trace

using namespace zel::trace;

int TraceA(unsigned level, const char* sourceFile, int line, const char* format, ...) {
  va_list args;
  va_start(args, format);
  // A null source file is sent as "".
  int r = TraceNarrow(level, sourceFile != nullptr ? sourceFile : "", line, format, args);
  va_end(args);
  return r;
}

int TraceANoPos(unsigned level, const char* format, ...) {
  va_list args;
  va_start(args, format);
  int r = TraceNarrow(level, "", 1, format, args);
  va_end(args);
  return r;
}

int TraceW(unsigned level, const char16_t* sourceFile, int line, const char16_t* format, ...) {
  va_list args;
  va_start(args, format);
  int r = TraceWide(level, sourceFile != nullptr ? sourceFile : u"", line, format, args);
  va_end(args);
  return r;
}

// Only the module name is used; the other parameters are ignored.
void TraceInit(const char*, const char*, const char* moduleName, bool) {
  try {
    WorkOutExecutable();
    std::string module = moduleName != nullptr ? moduleName : "";
    // The module name is cut to 1023 characters at a character boundary before it is widened.
    module.resize(zel::platform::CutAtCharBoundary(module.data(), module.size(), kMaxModuleChars));
    std::u16string moduleW;
    zel::platform::ToWide(zel::platform::kCodePageAnsi, module, &moduleW);
    // Both conversions finish before the lock is taken, so it guards only the two moves.
    std::lock_guard<std::mutex> lock(g_namesMu);
    g_names.module = std::move(module);
    g_names.moduleW = std::move(moduleW);
  } catch (const std::bad_alloc&) {
    // The names stay as they were.
  }
}
