/*
 * Reads a small key file in one pass: a non-blocking open, fstat to judge ownership and
 * permissions and to reject non-regular or oversized files, then a read into a buffer one byte
 * larger than the limit. Buffers holding rejected data are wiped before they are freed.
 */
#include "platform/unique_fd.h"
#include "platform/private_file.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <openssl/crypto.h>

namespace zel::platform {
namespace {

using Fd = zel::platform::UniqueFd;

}  // namespace

PrivateFileStatus ReadPrivateFile(const std::string& path, size_t maxBytes, std::string* content,
                                  PrivateFileInfo* info) {
  // Cleared first so that each early return leaves *content empty.
  content->clear();
  Fd fd(open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
  if (fd.get() < 0)
    return errno == ENOENT ? PrivateFileStatus::kMissing : PrivateFileStatus::kUnreadable;
  struct stat st;
  if (fstat(fd.get(), &st) != 0) return PrivateFileStatus::kUnreadable;
  if (info != nullptr) {
    // Filled before the type and size checks, so callers get it for kNotRegular and kTooLarge too.
    info->looseAccess =
        (st.st_mode & (S_IRWXG | S_IRWXO)) != 0 || (st.st_uid != 0 && st.st_uid != geteuid());
  }
  if (!S_ISREG(st.st_mode)) return PrivateFileStatus::kNotRegular;
  if (static_cast<unsigned long long>(st.st_size) > maxBytes) return PrivateFileStatus::kTooLarge;

  // One byte more than allowed tells a file that grew since fstat.
  std::string data(maxBytes + 1, '\0');
  size_t got = 0;
  while (got < data.size()) {
    ssize_t n = read(fd.get(), data.data() + got, data.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      // Saved because OPENSSL_cleanse may change errno, which callers read after kUnreadable.
      int saved = errno;
      OPENSSL_cleanse(data.data(), data.size());
      errno = saved;
      return PrivateFileStatus::kUnreadable;
    }
    if (n == 0) break;
    got += static_cast<size_t>(n);
  }
  // Example: maxBytes 32 and a file grown past 32 bytes since fstat gives got 33.
  if (got > maxBytes) {
    OPENSSL_cleanse(data.data(), data.size());
    return PrivateFileStatus::kTooLarge;
  }
  data.resize(got);
  *content = std::move(data);
  return PrivateFileStatus::kOk;
}

const char* PrivateFileStatusText(PrivateFileStatus status) {
  switch (status) {
    case PrivateFileStatus::kOk: return "ok";
    case PrivateFileStatus::kMissing: return "missing";
    case PrivateFileStatus::kNotRegular: return "not a regular file";
    case PrivateFileStatus::kTooLarge: return "too large";
    case PrivateFileStatus::kUnreadable: return "unreadable";
  }
  return "unreadable";
}

}  // namespace zel::platform
