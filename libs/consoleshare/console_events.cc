#include "platform/unique_fd.h"
#include "consoleshare/console_events.h"

#include <errno.h>
#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <new>

#include "common/console.h"
#include "consoleshare/home_dir.h"
#include "platform/root.h"

namespace zel::consoleshare {
namespace {

using Fd = zel::platform::UniqueFd;

int OpenRetrying(const char* path, int flags, mode_t mode) {
  int fd;
  do {
    fd = open(path, flags, mode);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

int FsyncRetrying(int fd) {
  int rc;
  do {
    rc = fsync(fd);
  } while (rc != 0 && errno == EINTR);
  return rc;
}

// Writes all of data. A regular file takes a line in one write(); a short
// write (a full disk) is continued, and then normally fails with ENOSPC.
int WriteAll(int fd, const std::string& data) {
  size_t done = 0;
  while (done < data.size()) {
    ssize_t n = write(fd, data.data() + done, data.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno;
    if (n == 0) return EIO;
    done += static_cast<size_t>(n);
  }
  return 0;
}

// Opens path for appending, creating it (mode 0640) when missing; *created
// tells which. Never follows a symbolic link.
int OpenForAppend(const std::string& path, bool* created) {
  constexpr int kFlags = O_WRONLY | O_APPEND | O_CLOEXEC | O_NOFOLLOW;
  // Two rounds: the file may be removed between the two opens.
  for (int round = 0; round < 2; ++round) {
    int fd = OpenRetrying(path.c_str(), kFlags | O_CREAT | O_EXCL, 0640);
    *created = fd >= 0;
    if (fd >= 0 || errno != EEXIST) return fd;
    fd = OpenRetrying(path.c_str(), kFlags, 0);
    if (fd >= 0 || errno != ENOENT) return fd;
  }
  return -1;
}

void AppendField(std::string* line, const char* text) {
  line->push_back('\t');
  if (text == nullptr) return;
  for (const char* p = text; *p != '\0'; ++p) {
    unsigned char c = static_cast<unsigned char>(*p);
    line->push_back(c < 0x20 || c == 0x7F ? ' ' : *p);
  }
}

}  // namespace

std::string FormatConsoleEvent(int64_t utcTime, int id, bool result, const char* text,
                               const char* text1, const char* text2, const char* text3,
                               const char* text4) {
  time_t t = static_cast<time_t>(utcTime);
  struct tm utc;
  char stamp[64] = "0000-00-00T00:00:00Z";
  if (gmtime_r(&t, &utc) != nullptr)
    snprintf(stamp, sizeof stamp, "%.4lld-%.2d-%.2dT%.2d:%.2d:%.2dZ",
             static_cast<long long>(utc.tm_year) + 1900, utc.tm_mon + 1, utc.tm_mday,
             utc.tm_hour, utc.tm_min, utc.tm_sec);
  std::string line = stamp;
  line += '\t';
  line += std::to_string(id);
  line += '\t';
  line += result ? '1' : '0';
  for (const char* field : {text, text1, text2, text3, text4}) AppendField(&line, field);
  line += '\n';
  return line;
}

int AppendConsoleEvent(int id, bool result, const char* text, const char* text1,
                       const char* text2, const char* text3, const char* text4) {
  try {
    std::string line =
        FormatConsoleEvent(time(nullptr), id, result, text, text1, text2, text3, text4);
    std::string home;
    if (ReadHomeDir(&home) != 0) return ENOENT;
    std::string dir = home + "Log";
    errno = 0;
    if (!platform::MakeDirs(dir, 0750)) return errno != 0 ? errno : ENOTDIR;
    std::string path = home + kConsoleEventFile;

    bool created = false;
    Fd fd(OpenForAppend(path, &created));
    if (fd.get() < 0) return errno;
    if (int rc = WriteAll(fd.get(), line); rc != 0) return rc;
    if (FsyncRetrying(fd.get()) != 0) return errno;
    if (created) {
      // The new file's name must reach the disk as well as its content.
      Fd dirFd(OpenRetrying(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0));
      if (dirFd.get() < 0 || FsyncRetrying(dirFd.get()) != 0) return errno;
    }
    return 0;
  } catch (const std::bad_alloc&) {
    return ENOMEM;
  }
}

}  // namespace zel::consoleshare

void SendEventLog(ZelEventID id, const char* text, bool result, const char* text1,
                  const char* text2, const char* text3, const char* text4) {
  // The contract has no result; a failure leaves the event unrecorded.
  zel::consoleshare::AppendConsoleEvent(id, result, text, text1, text2, text3, text4);
}
