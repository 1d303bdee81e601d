/*
 * Creates the machine key and the key settings file so that each appears complete or not at all,
 * and an existing file is never replaced. CreateFileExclusive writes the content to a temporary
 * file beside the target, sets its mode and flushes it. It then hard-links that file to the final
 * name, which fails with EEXIST rather than overwriting, and removes the temporary name.
 * CreateMachineKey supplies random bytes. For the settings file, a caller first runs
 * FillMissingKeySettings, and CreateKeySettingsFile writes the text that FormatKeySettings builds.
 */
#include "secret_setup.h"

#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <openssl/rand.h>

#include <cstring>

#include "common/secret_encoding.h"
#include "common/wiped_string.h"
#include "platform/data_protection.h"
#include "platform/file_util.h"
#include "platform/root.h"

namespace zelctl {
namespace {

// The legacy "!CRYPT!" key texts that existing stored values were written
// with; a machine that needs other texts gives them through --keys-from.
constexpr std::string_view kDefaultLegacyText16 = "Harbour5180937QX";
constexpr std::string_view kDefaultLegacyText17 = "Amber9048215Stone";

// Loops over short writes and retries EINTR. A write that returns 0 counts as failure, so the loop
// cannot spin.
bool WriteAll(int fd, std::string_view data) {
  while (!data.empty()) {
    ssize_t n = write(fd, data.data(), data.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

std::string Errno(const std::string& what) { return what + ": " + strerror(errno); }

// Flushes the directory so the new name survives a crash. Errors are ignored.
void SyncDir(const std::string& dir) {
  int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  fsync(fd);
  close(fd);
}

std::string RandomBytes(size_t n) {
  std::string out(n, '\0');
  if (RAND_bytes(reinterpret_cast<unsigned char*>(out.data()), static_cast<int>(n)) != 1)
    abort();  // no randomness: nothing safe to write
  return out;
}

}  // namespace

CreateResult CreateFileExclusive(const std::string& path, std::string_view content, mode_t mode,
                                 std::string* error) {
  struct stat st;
  // lstat does not follow links, so even a dangling symlink at path counts as existing. This early
  // check only saves work; the link call below settles races.
  if (lstat(path.c_str(), &st) == 0) return CreateResult::kExists;
  std::string dir = zel::platform::DirName(path);
  if (!zel::platform::MakeDirs(dir, 0755)) {
    *error = Errno("cannot create " + dir);
    return CreateResult::kFailed;
  }
  std::string tmp = path + ".XXXXXX";
  int fd = mkostemp(tmp.data(), O_CLOEXEC);
  if (fd < 0) {
    *error = Errno("cannot create a file in " + dir);
    return CreateResult::kFailed;
  }
  // fchmod sets the requested mode whatever the umask is. errno is saved before close can change
  // it.
  bool ok = fchmod(fd, mode) == 0 && WriteAll(fd, content) && fsync(fd) == 0;
  int saved = errno;
  if (close(fd) != 0 && ok) {
    ok = false;
    saved = errno;
  }
  CreateResult result = CreateResult::kFailed;
  if (!ok) {
    errno = saved;
    *error = Errno("cannot write " + tmp);
  } else if (link(tmp.c_str(), path.c_str()) == 0) {
    result = CreateResult::kCreated;
  } else if (errno == EEXIST) {
    result = CreateResult::kExists;  // someone else was first; theirs stays
  } else {
    *error = Errno("cannot create " + path);
  }
  // The temporary name is removed in every case. After a successful link the data stays reachable
  // through path.
  unlink(tmp.c_str());
  if (result == CreateResult::kCreated) SyncDir(dir);
  return result;
}

CreateResult CreateMachineKey(std::string* error) {
  std::string key = RandomBytes(zel::platform::kDpKeySize);
  CreateResult r = CreateFileExclusive(zel::platform::MachineKeyPath(), key, 0600, error);
  zel::Wipe(key);
  return r;
}

void FillMissingKeySettings(zel::KeySettings* settings) {
  for (const zel::KeyEntryInfo& e : zel::KeyEntries()) {
    if (settings->Has(e.id)) continue;
    if (e.id == zel::KeyId::kLegacyKeyText16)
      settings->Set(e.id, std::string(kDefaultLegacyText16));
    else if (e.id == zel::KeyId::kLegacyKeyText17)
      settings->Set(e.id, std::string(kDefaultLegacyText17));
    else
      settings->Set(e.id, RandomBytes(e.size));
  }
}

// Entries are written in KeyEntries order, each value as upper-case hex. For example, bytes 0x0A
// 0x1B become "name = 0A1B".
std::string FormatKeySettings(const zel::KeySettings& settings) {
  std::string text =
      "# Key material of the stored-secret schemes (zelctl secret init).\n"
      "# Keep this file mode 0600; stored secrets decrypt only with these values.\n";
  for (const zel::KeyEntryInfo& e : zel::KeyEntries()) {
    if (!settings.Has(e.id)) continue;
    text += e.name;
    text += " = ";
    text += zel::HexEncodeUpper(settings.Get(e.id));
    text += '\n';
  }
  return text;
}

CreateResult CreateKeySettingsFile(const zel::KeySettings& settings, std::string* error) {
  std::string text = FormatKeySettings(settings);
  CreateResult r = CreateFileExclusive(zel::KeySettingsPath(), text, 0600, error);
  zel::Wipe(text);
  return r;
}

}  // namespace zelctl
