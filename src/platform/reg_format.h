// The Windows .reg text: reading a file into entries, giving the entries
// their meaning on a Registry, and writing keys back as text.
//
// Text written: "Windows Registry Editor Version 5.00", a blank line, then
// per key a section "[HKEY_LOCAL_MACHINE\KEY]" with one line per value and a
// blank line. Values: "name"="text" (REG_SZ; \" and \\ escaped), @=... for
// the default value, dword:xxxxxxxx, hex: (REG_BINARY), hex(2): REG_EXPAND_SZ,
// hex(7): REG_MULTI_SZ (UTF-16LE bytes), hex(b): REG_QWORD, hex(N): any other
// type; long hex lists continue on the next line after a trailing '\'. A
// REG_SZ that quotes cannot hold exactly (embedded NUL or line break, no
// terminator, invalid UTF-16) is written as hex(1):, so nothing is changed.
//
// Text read: the same, UTF-8 with or without BOM, or UTF-16LE with the BOM
// FF FE (Windows exports), CRLF or LF; also "REGEDIT4" files, whose text and
// hex(1)/hex(2)/hex(7) data are in the ANSI code page. Deletions are read
// too: [-KEY] and "name"=-. Comment lines start with ';'.
//
// Reading never fails as a whole: each line that cannot be understood is
// reported with its number and skipped, and every other line is kept, so a
// damaged file loses only its damaged lines. All functions are thread-safe
// and do no I/O of their own; none throws.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "platform/registry.h"

namespace zel::platform {

enum class RegHeader { kNone, kVersion5, kRegedit4 };

// One meaningful line (or continued lines) of a .reg text.
struct RegEntry {
  enum Kind { kKey, kDeleteKey, kValue, kDeleteValue };
  Kind kind = kKey;
  size_t line = 0;   // 1-based number of the line the entry starts on
  std::string key;   // path below HKEY_LOCAL_MACHINE; "" is the hive itself
  std::string name;  // kValue, kDeleteValue: the value name, "" = default (@)
  RegValue value;    // kValue
};

struct RegParseError {
  size_t line;  // 1-based; 0 when it concerns the file as a whole (encoding)
  std::string message;
};

struct RegParseResult {
  RegHeader header = RegHeader::kNone;  // as found on the first line
  std::vector<RegEntry> entries;        // in file order
  std::vector<RegParseError> errors;    // in file order
};

// Reads a whole .reg file as it lies on disk. Any byte sequence is
// accepted; what cannot be understood ends up in `errors`.
RegParseResult ParseRegFile(std::string_view bytes);

// Applies `entries` in order to `target`, as an import does: keys are
// created, [-KEY] deletes a key with its subkeys, "name"=- deletes a value
// (deleting what is missing is no error). When one text sets the same value
// twice the first line wins, as Windows reads duplicates; a deletion in
// between starts over. Stops at the first failing call and returns its
// status; kOk when all were applied.
RegStatus ApplyRegEntries(const std::vector<RegEntry>& entries, Registry* target);

// The .reg text (header included) of `key` and all its subkeys as `source`
// holds them, parents before children, in the store's order. The root key
// "" gives the whole registry. kNotFound when the key is missing,
// kInvalidParameter when a name cannot be written (see IsValid*).
RegStatus ExportRegText(Registry& source, std::string_view key, std::string* out);

// One value line, "name"=data, without the line end. False (and *out
// unchanged) when the name cannot be written.
bool FormatRegValue(std::string_view name, const RegValue& value, std::string* out);

// Names the text can hold, within the Windows limits: a key path of at
// most 512 components of 1 to 255 characters, a value name of at most
// 16383 characters; no NUL, CR or LF in either ('\' separates key
// components). "" is a valid key path (the hive's root).
bool IsValidKeyPath(std::string_view key);
bool IsValidValueName(std::string_view name);

// Data of string values: the UTF-16 units of `data` (an odd last byte is
// ignored), and the items of a REG_MULTI_SZ up to its empty terminator.
std::u16string Utf16FromData(const std::vector<uint8_t>& data);
std::vector<std::u16string> MultiStringItems(const std::vector<uint8_t>& data);

// Case folding of key and value names (ASCII letters, as the in-memory
// store compares them).
std::string FoldRegName(std::string_view name);

}  // namespace zel::platform
