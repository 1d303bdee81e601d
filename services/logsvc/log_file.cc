/*
 * Keeps trace.log open for appending, tracks its size in size_, and rotates the numbered copies
 * when a line would overflow it. Open checks the directory and the file and takes the starting
 * size from fstat. Append checks the size, calls Rotate when due, then writes. Rotate shifts the
 * copies and calls Reopen, which closes the file and runs Open again.
 */
#include "log_file.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "platform/root.h"

namespace zel::logsvc {
namespace {

constexpr mode_t kDirMode = 0750;
constexpr mode_t kFileMode = 0640;

std::string ErrnoText(const std::string& what, int err) { return what + ": " + strerror(err); }

}  // namespace

std::string LogDir() { return zel::platform::RootedPath("/var/log/zel"); }

RotatingLogFile::RotatingLogFile(std::string dir, const Settings& settings)
    : dir_(std::move(dir)), path_(dir_ + "/" + kLogFileName), settings_(settings) {}

std::string RotatingLogFile::Numbered(unsigned n) const { return path_ + "." + std::to_string(n); }

bool RotatingLogFile::Open(std::string* error) {
  struct stat st;
  // Any failed stat is treated as a missing directory. The chmod sets 0750 on the last directory
  // whatever the umask left.
  if (stat(dir_.c_str(), &st) != 0) {
    if (!zel::platform::MakeDirs(dir_, kDirMode) || chmod(dir_.c_str(), kDirMode) != 0) {
      *error = ErrnoText("cannot create " + dir_, errno);
      return false;
    }
  } else if (!S_ISDIR(st.st_mode)) {
    *error = dir_ + " is not a directory";
    return false;
  }
  zel::platform::UniqueFd fd(
      open(path_.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY,
           kFileMode));
  if (!fd.valid()) {
    *error = ErrnoText("cannot open " + path_, errno);
    return false;
  }
  // Refuses anything but a regular file at the name, such as a FIFO or a device.
  if (fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) {
    *error = path_ + " is not a regular file";
    return false;
  }
  if ((st.st_mode & 07777) != kFileMode && fchmod(fd.get(), kFileMode) != 0) {
    *error = ErrnoText("cannot set the mode of " + path_, errno);
    return false;
  }
  fd_ = std::move(fd);
  // Starting from the existing size keeps the rotation limit right for a file that already holds
  // lines.
  size_ = static_cast<uint64_t>(st.st_size);
  return true;
}

bool RotatingLogFile::Reopen(std::string* error) {
  fd_.reset();
  return Open(error);
}

bool RotatingLogFile::Rotate(std::string* error) {
  if (settings_.keep == 0) {
    if (unlink(path_.c_str()) != 0 && errno != ENOENT) {
      *error = ErrnoText("cannot remove " + path_, errno);
      return false;
    }
  } else {
    // The oldest goes; each other moves up by one. A missing number is a
    // gap, not an error.
    if (unlink(Numbered(settings_.keep).c_str()) != 0 && errno != ENOENT) {
      *error = ErrnoText("cannot remove " + Numbered(settings_.keep), errno);
      return false;
    }
    // Runs from the highest number down, so each rename lands on a name already moved away. With
    // keep 1 the loop is skipped.
    for (unsigned n = settings_.keep - 1; n >= 1; --n) {
      if (rename(Numbered(n).c_str(), Numbered(n + 1).c_str()) != 0 && errno != ENOENT) {
        *error = ErrnoText("cannot rename " + Numbered(n), errno);
        return false;
      }
    }
    if (rename(path_.c_str(), Numbered(1).c_str()) != 0 && errno != ENOENT) {
      *error = ErrnoText("cannot rename " + path_, errno);
      return false;
    }
  }
  return Reopen(error);
}

bool RotatingLogFile::Append(std::string_view line, std::string* error) {
  error->clear();
  // Example: with maxBytes 4096 and size_ 4000, a 200-character line rotates first. An empty file
  // takes any line.
  if (settings_.maxBytes != 0 && size_ > 0 && size_ + line.size() > settings_.maxBytes) {
    std::string why;
    if (!Rotate(&why)) {
      *error = "rotation failed: " + why;
      // Keep writing to the file in hand; reopen it when the failure left
      // no file open.
      if (!fd_.valid() && !Open(&why)) {
        *error += "; " + why;
        return false;
      }
    }
  }
  if (!fd_.valid() && !Open(error)) return false;
  size_t done = 0;
  while (done < line.size()) {
    ssize_t n = write(fd_.get(), line.data() + done, line.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      // A rotation message already in *error is kept instead of the write error.
      if (error->empty()) *error = ErrnoText("cannot write " + path_, errno);
      // Take back a part-written line: the file holds whole lines only.
      if (done > 0 && ftruncate(fd_.get(), static_cast<off_t>(size_)) != 0) size_ += done;
      return false;
    }
    done += static_cast<size_t>(n);
  }
  size_ += done;
  return true;
}

void RotatingLogFile::Sync() {
  if (fd_.valid()) fdatasync(fd_.get());
}

}  // namespace zel::logsvc
