// The registry: HKEY_LOCAL_MACHINE (32-bit view) kept in one text file in
// the Windows ".reg" export format at $ZEL_ROOT/var/lib/zel/registry.reg.
//
// Keys are paths below HKEY_LOCAL_MACHINE with '\' between components
// ("SOFTWARE\Quillon\Corvane\service\Information"); key and value names
// compare case-insensitively; the empty value name is the key's default
// value. Value data is held as Windows holds it: REG_SZ and REG_EXPAND_SZ
// as UTF-16LE with a terminating NUL, REG_MULTI_SZ as UTF-16LE items each
// with its NUL plus a final NUL, REG_DWORD and REG_QWORD little-endian,
// REG_BINARY as given.
//
// Every implementation is safe for concurrent use by several threads; the
// file store is also safe across processes (a file lock around every
// change, atomic replacement of the file, re-read when another process
// changed it). Errors are returned as RegStatus, never thrown.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zel::platform {

enum RegType : uint32_t {
  kRegNone = 0,
  kRegSz = 1,
  kRegExpandSz = 2,
  kRegBinary = 3,
  kRegDword = 4,
  kRegMultiSz = 7,
  kRegQword = 11,
};

// Results, numbered as the Windows error codes they stand for.
enum class RegStatus : int {
  kOk = 0,
  kNotFound = 2,           // ERROR_FILE_NOT_FOUND: no such key or value
  kAccessDenied = 5,       // ERROR_ACCESS_DENIED
  kInvalidParameter = 87,  // ERROR_INVALID_PARAMETER: bad key path or data
  kMoreData = 234,         // ERROR_MORE_DATA: the caller's buffer is too small
  kBadDb = 1009,           // ERROR_BADDB: the store cannot be parsed
  kIoFailed = 1016,        // ERROR_REGISTRY_IO_FAILED: the file cannot be read or written
};

struct RegValue {
  uint32_t type = kRegNone;
  std::vector<uint8_t> data;

  static RegValue String(std::u16string_view text, uint32_t type = kRegSz);
  static RegValue MultiString(const std::vector<std::u16string>& items);
  static RegValue Dword(uint32_t v);
  static RegValue Qword(uint64_t v);
  static RegValue Binary(std::vector<uint8_t> bytes, uint32_t type = kRegBinary);
  bool operator==(const RegValue&) const = default;
};

class Registry {
 public:
  virtual ~Registry() = default;

  virtual RegStatus CreateKey(std::string_view key) = 0;
  // kOk when the key exists, kNotFound otherwise.
  virtual RegStatus OpenKey(std::string_view key) = 0;
  // On failure *out is left as it was.
  virtual RegStatus GetValue(std::string_view key, std::string_view name, RegValue* out) = 0;
  // Creates the key (and its parents) when missing.
  virtual RegStatus SetValue(std::string_view key, std::string_view name,
                             const RegValue& value) = 0;
  virtual RegStatus DeleteValue(std::string_view key, std::string_view name) = 0;
  // Deletes the key with all its subkeys and values.
  virtual RegStatus DeleteKey(std::string_view key) = 0;
  // Names as first written (original case), in file order.
  virtual RegStatus ListValues(std::string_view key,
                               std::vector<std::pair<std::string, RegValue>>* out) = 0;
  virtual RegStatus ListSubkeys(std::string_view key, std::vector<std::string>* out) = 0;

  // Runs `change` against the store as one change (a read-modify-write
  // such as a counter increment, or an import of many values). `change`
  // must use only the Registry it is given, never GetRegistry() or this
  // object (that would deadlock). The file store holds its cross-process
  // lock for the whole call and writes the file once, only when `change`
  // returns kOk; on any other result nothing is written and the store's
  // view goes back to the file. This default, used by the in-memory store,
  // runs `change` on the store itself and undoes nothing.
  virtual RegStatus Update(const std::function<RegStatus(Registry&)>& change) {
    return change(*this);
  }
};

// A registry kept in the .reg file at `path` (see reg_format.h for the
// text). Reads re-parse the file only when its stamp changed; every change
// takes the lock file "<path>.lock", re-reads the file if another process
// changed it, and replaces the file atomically (mode 0600: it holds stored
// secrets). Lines of the file that cannot be understood are skipped on
// reading; before the first rewrite of such a file its old content is kept
// as "<path>.corrupt-YYYYMMDD-HHMMSS" (UTC), so nothing is lost silently.
// Names the .reg text cannot hold are refused with kInvalidParameter: key
// names over 255 characters or containing NUL, CR or LF, keys deeper than
// 512 levels, value names over 16383 characters or containing NUL, CR or LF.
// A file that cannot be read or written gives kIoFailed.
std::unique_ptr<Registry> NewFileRegistry(const std::string& path);
// The file of the process's registry: $ZEL_ROOT/var/lib/zel/registry.reg.
std::string RegistryFilePath();
// A registry in memory only (tests, and the base that fault doubles wrap).
std::unique_ptr<Registry> NewMemRegistry();

// The process's registry: the file store under the current machine root,
// unless a test installed another with SetRegistryForTesting.
Registry& GetRegistry();
// Installs `registry` (not owned) for the whole process; nullptr goes back
// to the file store. For tests; not safe while other threads use it.
void SetRegistryForTesting(Registry* registry);

// RegQueryValueExA on the process's registry. String types are converted to
// the ANSI code page, NUL-terminated. With data null, *size receives the
// size needed. When the value is absent (kNotFound) or does not fit
// (kMoreData, *size = the size needed), the caller's buffer is left exactly
// as it was. type may be null.
RegStatus RegQueryValueA(std::string_view key, std::string_view name, uint32_t* type, void* data,
                         uint32_t* size);
// RegSetValueExA: string types come in the ANSI code page (a missing NUL is
// added); the value is created with its key when missing.
RegStatus RegSetValueA(std::string_view key, std::string_view name, uint32_t type,
                       const void* data, uint32_t size);

}  // namespace zel::platform
