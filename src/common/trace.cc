#include "common/trace.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <mutex>
#include <string>

#include "common/trace_levels.h"
#include "common/trace_state.h"
#include "common/wide_format.h"
#include "platform/codepage.h"
#include "platform/process.h"

namespace zel::trace {
namespace {

constexpr size_t kMaxTraceText = 4095;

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
  std::call_once(g_exeOnce, [] {
    std::string path = zel::platform::ExecutablePath();
    size_t slash = path.find_last_of("/\\");
    g_exe = slash == std::string::npos ? path : path.substr(slash + 1);
    if (g_exe.size() > 259) g_exe.resize(259);
    zel::platform::ToWide(zel::platform::kCodePageAnsi, g_exe, &g_exeW);
  });
}

Names CurrentNames() {
  std::lock_guard<std::mutex> lock(g_namesMu);
  return g_names;
}

std::string BuildText(const char* format, va_list args) {
  WorkOutExecutable();
  Names names = CurrentNames();
  std::string text = "[" + names.module + "][" + g_exe + "]";
  if (text.size() >= kMaxTraceText) {
    text.resize(zel::platform::CutAtCharBoundary(text.data(), text.size(), kMaxTraceText));
    return text;
  }
  char buf[kMaxTraceText + 1];
  size_t room = kMaxTraceText - text.size();
  int n = vsnprintf(buf, room + 1, format != nullptr ? format : "", args);
  if (n > 0) {
    size_t len = std::min(static_cast<size_t>(n), room);
    len = zel::platform::CutAtCharBoundary(buf, len, room);
    text.append(buf, len);
  }
  return text;
}

int TraceNarrow(unsigned level, const char* file, int line, const char* format, va_list args) {
  if (!Passes(level, LevelMapValue())) return 0;
  std::string text = BuildText(format, args);
  return SendLogWrite(static_cast<int64_t>(time(nullptr)), zel::platform::ProcessId(),
                      zel::platform::ThreadId(), static_cast<int>(level), file, line,
                      text.c_str())
             ? 1
             : 0;
}

}  // namespace
}  // namespace zel::trace

using namespace zel::trace;

int TraceA(unsigned level, const char* sourceFile, int line, const char* format, ...) {
  va_list args;
  va_start(args, format);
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
  if (!Passes(level, LevelMapValue())) return 0;
  WorkOutExecutable();
  Names names = CurrentNames();
  std::u16string text = u"[" + names.moduleW + u"][" + g_exeW + u"]";
  if (text.size() > kMaxTraceText) text.resize(kMaxTraceText);
  va_list args;
  va_start(args, format);
  AppendWideFormatV(&text, kMaxTraceText, format, args);
  va_end(args);
  return SendLogWriteW(static_cast<int64_t>(time(nullptr)), zel::platform::ProcessId(),
                       zel::platform::ThreadId(), static_cast<int>(level),
                       sourceFile != nullptr ? sourceFile : u"", line, text.c_str())
             ? 1
             : 0;
}

void TraceInit(const char*, const char*, const char* moduleName, bool) {
  WorkOutExecutable();
  std::string module = moduleName != nullptr ? moduleName : "";
  if (module.size() > 1023) module.resize(zel::platform::CutAtCharBoundary(module.data(), module.size(), 1023));
  std::u16string moduleW;
  zel::platform::ToWide(zel::platform::kCodePageAnsi, module, &moduleW);
  std::lock_guard<std::mutex> lock(g_namesMu);
  g_names.module = std::move(module);
  g_names.moduleW = std::move(moduleW);
}
