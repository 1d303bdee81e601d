// Windows error numbers for errno values: the one place where the platform
// layer turns a POSIX failure into the number that the library's callers
// and traces print where Windows code printed GetLastError().
#pragma once

#include <cstdint>

namespace zel::platform {

enum WinError : uint32_t {
  kWinSuccess = 0,
  kWinFileNotFound = 2,        // ERROR_FILE_NOT_FOUND: the pipe does not exist
  kWinTooManyOpenFiles = 4,    // ERROR_TOO_MANY_OPEN_FILES
  kWinAccessDenied = 5,        // ERROR_ACCESS_DENIED
  kWinInvalidHandle = 6,       // ERROR_INVALID_HANDLE
  kWinNotEnoughMemory = 8,     // ERROR_NOT_ENOUGH_MEMORY
  kWinInvalidData = 13,        // ERROR_INVALID_DATA
  kWinGenFailure = 31,         // ERROR_GEN_FAILURE: anything without a closer match
  kWinInvalidParameter = 87,   // ERROR_INVALID_PARAMETER
  kWinBrokenPipe = 109,        // ERROR_BROKEN_PIPE
  kWinSemTimeout = 121,        // ERROR_SEM_TIMEOUT: a wait ran out
  kWinFilenameTooLong = 206,   // ERROR_FILENAME_EXCED_RANGE
  kWinPipeBusy = 231,          // ERROR_PIPE_BUSY
  kWinNoData = 232,            // ERROR_NO_DATA: the pipe is being closed
  kWinMoreData = 234,          // ERROR_MORE_DATA: a message did not fit
  kWinNoSystemResources = 1450,  // ERROR_NO_SYSTEM_RESOURCES
};

// The Windows number for `err` (an errno value). 0 gives 0.
//  - ENOENT, ENOTDIR and ECONNREFUSED give 2: a socket file with no server
//    behind it is, to a client, a pipe that does not exist;
//  - EAGAIN on connect (a full backlog) and EADDRINUSE give 231;
//  - ENOBUFS and EMSGSIZE give 1450 (the kernel's socket buffers);
//  - EPIPE gives 232 (writing to a pipe whose reader closed), ECONNRESET 109;
//  - ETIMEDOUT gives 121;
//  - unknown values give 31.
uint32_t WinErrorFromErrno(int err);

}  // namespace zel::platform
