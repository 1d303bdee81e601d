// Profile (INI) files with the Windows semantics: GetPrivateProfileIntA,
// GetPrivateProfileStringA and WritePrivateProfileStringA.
//
// Paths are used as given: they are built from Local_Path or the home
// directory, which already name folders inside the machine root. Texts are
// narrow, in the ANSI code page. Reads see the file as it is on disk at the
// call (no caching here); writes take the file's cross-process lock, read
// the whole file, edit it in memory and replace it atomically, so readers
// see the old or the new file, never a half-written one. The syntax (names,
// blanks, quotes, comments, line ends) is given in profile_text.h.
//
// Every function is safe for concurrent use by several threads and
// processes. Errors are errno values (0 = none): a failed call records its
// error for the calling thread, to be read with ProfileLastError(), as
// GetLastError would be read after the Windows calls.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace zel::platform {

// Owns a file's cross-process write lock while it lives.
class ProfileLock {
 public:
  virtual ~ProfileLock() = default;
};

// Where profile files are read and written. The POSIX store (the default)
// works on the real files; tests install doubles that fail on purpose.
// Implementations are safe for concurrent use.
class ProfileStore {
 public:
  virtual ~ProfileStore() = default;
  // The whole file. 0, or an errno value (ENOENT: no file) with *content
  // left as it was.
  virtual int ReadFile(const std::string& path, std::string* content) = 0;
  // Blocks until the cross-process write lock of `path` is held. 0 and
  // *lock set, or an errno value with *lock left empty.
  virtual int LockFile(const std::string& path, std::unique_ptr<ProfileLock>* lock) = 0;
  // Replaces the file with `content` atomically, keeping the old file's
  // mode and owner (new files: 0640). 0, or an errno value with the old
  // file left intact. Called with the lock held.
  virtual int ReplaceFile(const std::string& path, const std::string& content) = 0;
};

// The process's store: the POSIX store unless a test installed another.
ProfileStore& GetProfileStore();
// Installs `store` (not owned) for the whole process; nullptr goes back to
// the POSIX store. For tests; not safe while other threads use profiles.
void SetProfileStoreForTesting(ProfileStore* store);
std::unique_ptr<ProfileStore> NewPosixProfileStore();

// The error of the calling thread's last failed profile call (errno value).
int ProfileLastError();

// GetPrivateProfileStringA. Copies the value of `key` in `section` (or the
// default, without its trailing blanks, when the file, section or key is
// missing; a null default is "") into `buffer`, cut to size - 1 bytes at a
// character boundary of the ANSI code page, and NUL-terminated. Returns the
// number of bytes placed before the NUL. A null key lists the section's
// key names, a null section the file's section names: each name ends in a
// NUL and the list in one more; a list cut to the buffer ends in two NULs
// and returns at most size - 2. A null buffer, size 0 or a null path
// returns 0 and writes nothing.
uint32_t GetPrivateProfileStringA(const char* section, const char* key, const char* defaultValue,
                                  char* buffer, uint32_t size, const char* path);

// GetPrivateProfileIntA. The default when the file, section or key is
// missing or the value is empty; otherwise the optional sign and the
// decimal digits that start the value ("12abc" is 12, "0x10" is 0, "-3" is
// 0xFFFFFFFD), wrapping modulo 2^32 like the Windows call; no digits give 0.
uint32_t GetPrivateProfileIntA(const char* section, const char* key, int32_t defaultValue,
                               const char* path);

// WritePrivateProfileStringA. Sets `key` to `value`; a null value deletes
// the key, a null key deletes the section. Creates the file (0640) and the
// section when missing; every other line stays as it was. Returns non-zero
// on success (deleting something absent succeeds and leaves the file
// alone) and 0 on failure, the file then untouched: EINVAL for a null
// section or path, or a section, key or value that would change the file's
// structure (a line break in any of them; '=' in the key, or a key that
// starts with ';' or '['); the store's error when the file cannot be
// locked, read completely or replaced.
int WritePrivateProfileStringA(const char* section, const char* key, const char* value,
                               const char* path);

// The value GetPrivateProfileStringA gives for a non-null section and key
// with a buffer large enough for it (the default when missing).
std::string ReadProfileString(const char* section, const char* key, const char* defaultValue,
                              const char* path);

// Copies `text` into `buffer` cut to size - 1 bytes at a character boundary
// of the ANSI code page, NUL-terminated; returns the bytes placed before the
// NUL. Size 0 or a null buffer: nothing written, 0.
uint32_t CopyCutToBuffer(std::string_view text, char* buffer, uint32_t size);

}  // namespace zel::platform
