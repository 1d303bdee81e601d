// Debug trace: every operation of the library reports its steps here, and
// each trace that passes the shared level filter goes to the log service as
// one "LOG_WRITE" message.
//
// TraceA formats with printf rules (glibc); a wide text argument is turned
// into narrow text before it is passed (there is no %S for UTF-16 here).
// TraceW takes a UTF-16 format read the Windows way (common/wide_format.h):
// %s is a UTF-16 text, %S a narrow one. Levels: 0..8 or the letters
// 'F','E','W','I','D','N' (common/trace_levels.h). A filtered-out trace costs
// one shared-memory read: no formatting, no allocation. A trace made while
// the same thread is sending one (from the channel code under the send) is
// dropped, so the trace never loops into itself. The trace text is
// "[module][executable]" and the message, at most 4095 characters.
// Safe to call from any thread; never throws; callers ignore the result.
#pragma once

#include <cstdint>

int TraceA(unsigned level, const char* sourceFile, int line, const char* format, ...)
    __attribute__((format(printf, 4, 5)));
int TraceW(unsigned level, const char16_t* sourceFile, int line, const char16_t* format, ...);
// TraceA without a source position: an empty source file and line 1.
int TraceANoPos(unsigned level, const char* format, ...) __attribute__((format(printf, 2, 3)));

// Records the module name shown in every trace line ("ZelNotify" for this
// library) and works out the executable name. The configuration file and
// the debug library are never loaded (this library always sets doNotLoad).
void TraceInit(const char* configFile, const char* debugLibrary, const char* moduleName,
               bool doNotLoad);

// Sends one "LOG_WRITE" message (common/log_write.h) to the log service
// over its own connection. The narrow form widens the source file and the
// text from the ANSI code page. False when the log service cannot be
// reached or the message not written; then a notice goes to the debug
// notice sink (common/debug_notice.h), never to the log service: "Need to
// Start LogServer for turn on debug log." once per process when no log
// service exists, "Initial pipe client failed! err=%d" or "pipe send
// failed!. err=%d" otherwise. Bounded in time: a stalled log service holds
// the caller about two seconds at most (kLogWriteSendTimeoutSeconds).
// Called from inside a send on the same thread (a notice sink that traces),
// it drops the message and returns false.
bool SendLogWrite(int64_t time, uint32_t processId, uint32_t threadId, int level,
                  const char* sourceFile, int line, const char* text);
bool SendLogWriteW(int64_t time, uint32_t processId, uint32_t threadId, int level,
                   const char16_t* sourceFile, int line, const char16_t* text);

// Convenience: the call site's file and line.
#define ZEL_TRACE(level, ...) TraceA((level), __FILE__, __LINE__, __VA_ARGS__)
#define ZEL_TRACEW(level, ...) TraceW((level), u"" __FILE__, __LINE__, __VA_ARGS__)
