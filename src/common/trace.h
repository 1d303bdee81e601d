// Debug trace: every operation of the library reports its steps here.
//
// TraceA formats with printf rules (glibc); a wide text argument is turned
// into narrow text before it is passed (there is no %S for UTF-16 here).
// TraceW takes a UTF-16 format whose %s arguments are UTF-16 texts and whose
// %S arguments are narrow texts, as the Windows wide printf family reads them.
// Levels: 0..8 or the letters 'F','E','W','I','D','N' (see trace_levels.h
// once the level filter exists). Safe to call from any thread; never throws;
// the result is not meant to be used by callers.
#pragma once

#include <cstdint>

int TraceA(unsigned level, const char* sourceFile, int line, const char* format, ...)
    __attribute__((format(printf, 4, 5)));
int TraceW(unsigned level, const char16_t* sourceFile, int line, const char16_t* format, ...);
// TraceA without a source position: an empty source file and line 1.
int TraceANoPos(unsigned level, const char* format, ...) __attribute__((format(printf, 2, 3)));

// Records the module name shown in every trace line ("ZelNotify" for this
// library) and works out the executable name. The configuration file and
// the debug library are never loaded here (doNotLoad is always set by us).
void TraceInit(const char* configFile, const char* debugLibrary, const char* moduleName,
               bool doNotLoad);

// Convenience: the call site's file and line.
#define ZEL_TRACE(level, ...) TraceA((level), __FILE__, __LINE__, __VA_ARGS__)
#define ZEL_TRACEW(level, ...) TraceW((level), u"" __FILE__, __LINE__, __VA_ARGS__)
