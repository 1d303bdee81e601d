/*
 * Maps errno values to the Windows numbers of win_error.h through one switch; several errno values
 * share a number, and any value not listed gives 31.
 */
#include "platform/win_error.h"

#include <errno.h>

namespace zel::platform {

uint32_t WinErrorFromErrno(int err) {
  switch (err) {
    case 0:
      return kWinSuccess;
    case ENOENT:
    case ENOTDIR:
    case ECONNREFUSED:
      return kWinFileNotFound;
    case EMFILE:
    case ENFILE:
      return kWinTooManyOpenFiles;
    case EACCES:
    case EPERM:
    case EROFS:
      return kWinAccessDenied;
    case EBADF:
    case ENOTSOCK:
    case ENOTCONN:
      return kWinInvalidHandle;
    case ENOMEM:
      return kWinNotEnoughMemory;
    case EINVAL:
    case EFAULT:
      return kWinInvalidParameter;
    case ECONNRESET:
      return kWinBrokenPipe;
    case ETIMEDOUT:
      return kWinSemTimeout;
    case ENAMETOOLONG:
      return kWinFilenameTooLong;
    // EAGAIN gives 231 wherever it comes from, not only from a full connect backlog.
    case EAGAIN:
    case EADDRINUSE:
      return kWinPipeBusy;
    case EPIPE:
      return kWinNoData;
    case ENOBUFS:
    case EMSGSIZE:
      return kWinNoSystemResources;
    default:
      return kWinGenFailure;
  }
}

}  // namespace zel::platform
