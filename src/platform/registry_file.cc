// The registry kept in one .reg file. The file is the truth; this object
// keeps the parsed tree (an in-memory store) for as long as the file's
// stamp stays the same, so a read of an unchanged file costs one stat.
//
// Readers take no file lock: the file is only ever replaced by rename, so
// they see a whole old or a whole new file. Writers serialise on the lock
// file, re-read the file under it when another process changed it, apply
// their change to the tree, and replace the file.
//
// Unreadable lines: the reader skips them (see reg_format.h). They cannot
// be written back, so before the first rewrite of such a file its content
// is copied to "<path>.corrupt-YYYYMMDD-HHMMSS" (UTC; "-N" added when that
// name is taken); if the copy cannot be made, the change fails and the
// file stays as it was.
#include <errno.h>
#include <sys/stat.h>
#include <time.h>

#include <mutex>

#include "platform/file_util.h"
#include "platform/reg_format.h"
#include "platform/registry.h"
#include "platform/root.h"

namespace zel::platform {
namespace {

constexpr mode_t kFileMode = 0600;  // the registry holds stored secrets
constexpr mode_t kDirMode = 0755;

bool PathMissing(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) != 0 && errno == ENOENT;
}

class FileRegistry final : public Registry {
 public:
  explicit FileRegistry(std::string path) : path_(std::move(path)) {}

  RegStatus CreateKey(std::string_view key) override {
    if (!IsValidKeyPath(key)) return RegStatus::kInvalidParameter;
    return Update([&](Registry& r) { return r.CreateKey(key); });
  }
  RegStatus OpenKey(std::string_view key) override {
    return Read([&](Registry& r) { return r.OpenKey(key); });
  }
  RegStatus GetValue(std::string_view key, std::string_view name, RegValue* out) override {
    return Read([&](Registry& r) { return r.GetValue(key, name, out); });
  }
  RegStatus SetValue(std::string_view key, std::string_view name, const RegValue& v) override {
    if (!IsValidKeyPath(key) || !IsValidValueName(name)) return RegStatus::kInvalidParameter;
    return Update([&](Registry& r) { return r.SetValue(key, name, v); });
  }
  RegStatus DeleteValue(std::string_view key, std::string_view name) override {
    return Update([&](Registry& r) { return r.DeleteValue(key, name); });
  }
  RegStatus DeleteKey(std::string_view key) override {
    return Update([&](Registry& r) { return r.DeleteKey(key); });
  }
  RegStatus ListValues(std::string_view key,
                       std::vector<std::pair<std::string, RegValue>>* out) override {
    return Read([&](Registry& r) { return r.ListValues(key, out); });
  }
  RegStatus ListSubkeys(std::string_view key, std::vector<std::string>* out) override {
    return Read([&](Registry& r) { return r.ListSubkeys(key, out); });
  }

  RegStatus Update(const std::function<RegStatus(Registry&)>& change) override {
    std::lock_guard<std::mutex> lock(mu_);
    if (!MakeDirs(DirName(path_), kDirMode)) return RegStatus::kIoFailed;
    FileLock fileLock(path_, kFileMode);
    if (!fileLock.locked()) return RegStatus::kIoFailed;
    RegStatus st = RefreshLocked();
    if (st != RegStatus::kOk) return st;
    // Until the file holds the changed tree, the tree is not the file's: a
    // change that fails or throws part-way leaves it marked stale, so the
    // next call reads the file again, which is as it was.
    loaded_ = false;
    st = change(*tree_);
    if (st == RegStatus::kOk) st = WriteLocked();
    if (st == RegStatus::kOk) loaded_ = true;
    return st;
  }

 private:
  template <typename Fn>
  RegStatus Read(Fn fn) {
    std::lock_guard<std::mutex> lock(mu_);
    RegStatus st = RefreshLocked();
    if (st != RegStatus::kOk) return st;
    return fn(*tree_);
  }

  // Brings tree_ in line with the file. The stamp is taken before the read:
  // if the file changes in between, the next call sees a new stamp and
  // reads again, whereas a stamp taken after the read could pair new
  // stamp with old content for good.
  RegStatus RefreshLocked() {
    FileStamp now = StampOf(path_);
    if (loaded_ && now == stamp_) return RegStatus::kOk;
    std::string bytes;
    if (now.exists && !ReadWholeFile(path_, &bytes) && errno != ENOENT)
      return RegStatus::kIoFailed;
    if (!now.exists && errno != ENOENT && errno != ENOTDIR) return RegStatus::kIoFailed;
    RegParseResult parsed = ParseRegFile(bytes);
    std::unique_ptr<Registry> tree = NewMemRegistry();
    // Every entry passed the reader's checks, which are the tree's, so this
    // cannot fail short of running out of memory (which throws).
    if (ApplyRegEntries(parsed.entries, tree.get()) != RegStatus::kOk) return RegStatus::kBadDb;
    tree_ = std::move(tree);
    stamp_ = now;
    loaded_ = true;
    unreadable_ = parsed.errors.empty() ? std::string() : std::move(bytes);
    return RegStatus::kOk;
  }

  RegStatus WriteLocked() {
    std::string text;
    RegStatus st = ExportRegText(*tree_, "", &text);
    if (st != RegStatus::kOk) return st;
    if (!unreadable_.empty() && !KeepUnreadableCopy()) return RegStatus::kIoFailed;
    if (!AtomicWriteFile(path_, text, kFileMode)) return RegStatus::kIoFailed;
    stamp_ = StampOf(path_);  // under the file lock: this is our file
    unreadable_.clear();
    return RegStatus::kOk;
  }

  bool KeepUnreadableCopy() {
    time_t now = time(nullptr);
    struct tm tm;
    char when[32];
    if (gmtime_r(&now, &tm) == nullptr || strftime(when, sizeof when, "%Y%m%d-%H%M%S", &tm) == 0)
      return false;
    std::string base = path_ + ".corrupt-" + when;
    std::string copy = base;
    for (int n = 2; !PathMissing(copy); ++n) {
      if (n > 1000) return false;
      copy = base + "-" + std::to_string(n);
    }
    return AtomicWriteFile(copy, unreadable_, kFileMode);
  }

  const std::string path_;
  std::mutex mu_;  // guards everything below
  bool loaded_ = false;
  FileStamp stamp_;
  std::unique_ptr<Registry> tree_;
  // The file's bytes when some of its lines could not be read; "" otherwise.
  std::string unreadable_;
};

}  // namespace

std::unique_ptr<Registry> NewFileRegistry(const std::string& path) {
  return std::make_unique<FileRegistry>(path);
}

std::string RegistryFilePath() { return RootedPath("/var/lib/zel/registry.reg"); }

}  // namespace zel::platform
