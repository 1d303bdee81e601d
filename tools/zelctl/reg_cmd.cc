// zelctl reg: reads and changes the registry file, in the manner of reg.exe.
// Data is shown and taken in the locale's code page; export writes and
// import reads .reg text.
#include <ctype.h>
#include <errno.h>
#include <stdio.h>
#include <string.h>
#include <strings.h>
#include <unistd.h>

#include "command.h"
#include "platform/codepage.h"
#include "platform/file_util.h"
#include "platform/reg_format.h"
#include "platform/registry.h"

namespace zelctl {
namespace {

using namespace zel::platform;

// Usage text; UsageError prints it on stderr and --help prints it on stdout.
const char kUsageText[] =
    "usage: zelctl reg set KEY NAME TYPE DATA\n"
    "       zelctl reg get KEY NAME\n"
    "       zelctl reg delete KEY [NAME]\n"
    "       zelctl reg list KEY\n"
    "       zelctl reg import FILE\n"
    "       zelctl reg export [KEY]\n"
    "\n"
    "KEY   HKLM\\PATH or HKEY_LOCAL_MACHINE\\PATH (other hives are not kept)\n"
    "NAME  a value name; '' is the key's default value\n"
    "TYPE  REG_SZ, REG_EXPAND_SZ, REG_MULTI_SZ, REG_DWORD, REG_QWORD, REG_BINARY\n"
    "DATA  REG_MULTI_SZ: items separated by the two characters \\0\n"
    "      REG_DWORD, REG_QWORD: decimal, or hex with 0x\n"
    "      REG_BINARY: hex bytes (\"0a1b2c\"; commas allowed)\n"
    "\n"
    "get prints the data alone (numbers in decimal, binary as hex, one line per\n"
    "REG_MULTI_SZ item); list prints the key's values and subkeys; delete without\n"
    "NAME deletes the key with its subkeys. import takes .reg files in UTF-8 or\n"
    "UTF-16LE (Windows exports) and REGEDIT4 files, and changes nothing when a\n"
    "line is bad; FILE '-' is standard input. export prints .reg text (the whole\n"
    "registry without KEY).\n"
    "exit codes: 0 success, 1 key or value missing (or the action failed), 2 usage\n";

// Unlike the other commands, this prints the message first and the usage text after it.
int UsageError(const std::string& message) {
  Fail(kUsage, "reg: " + message);
  fputs(kUsageText, stderr);
  return kUsage;
}

struct TypeName {
  const char* name;
  uint32_t type;
};
// One table serves both directions: TypeToName and NameToType.
constexpr TypeName kTypeNames[] = {
    {"REG_SZ", kRegSz},       {"REG_EXPAND_SZ", kRegExpandSz}, {"REG_MULTI_SZ", kRegMultiSz},
    {"REG_DWORD", kRegDword}, {"REG_QWORD", kRegQword},        {"REG_BINARY", kRegBinary},
};

// REG_NONE is not in the table, so set cannot make it, but list can still name it. Other unknown
// types are shown in hex, for example 11 as "0xb".
std::string TypeToName(uint32_t type) {
  for (const TypeName& t : kTypeNames)
    if (t.type == type) return t.name;
  if (type == kRegNone) return "REG_NONE";
  char buf[32];
  snprintf(buf, sizeof buf, "0x%x", type);
  return buf;
}

// Case-insensitive match, so "reg_dword" is accepted.
bool NameToType(const std::string& name, uint32_t* type) {
  for (const TypeName& t : kTypeNames) {
    if (strcasecmp(t.name, name.c_str()) == 0) {
      *type = t.type;
      return true;
    }
  }
  return false;
}

// "HKLM\A\B" or "HKEY_LOCAL_MACHINE\A\B" (any case) to "A\B"; the hive
// alone gives "", the root. Trailing backslashes are ignored.
bool ParseKeyArg(std::string arg, std::string* key, std::string* error) {
  while (!arg.empty() && arg.back() == '\\') arg.pop_back();
  // With no backslash, sep is npos and substr keeps the whole argument as the hive.
  // "HKLM\Software\" becomes the key "Software", and "hklm" alone becomes "".
  size_t sep = arg.find('\\');
  std::string hive = arg.substr(0, sep);
  if (strcasecmp(hive.c_str(), "HKLM") != 0 && strcasecmp(hive.c_str(), "HKEY_LOCAL_MACHINE") != 0) {
    // A hive name starting with HK gets a message naming that hive; anything else gets the generic
    // one.
    if (strncasecmp(hive.c_str(), "HK", 2) == 0)
      *error = "only HKLM (HKEY_LOCAL_MACHINE) is kept on this system, not " + hive;
    else
      *error = "KEY must start with HKLM\\ or HKEY_LOCAL_MACHINE\\";
    return false;
  }
  *key = sep == std::string::npos ? std::string() : arg.substr(sep + 1);
  // The root "" has passed here; callers that need a real key reject "" themselves.
  if (!IsValidKeyPath(*key)) {
    *error = "invalid KEY: empty part, part over 255 characters, over 512 levels, or a "
             "control character";
    return false;
  }
  return true;
}

// Decimal digits, or 0x and hex digits; at most `max`.
bool ParseNumber(const std::string& text, uint64_t max, uint64_t* out) {
  // Hex needs at least one digit after the prefix. "0x" alone is read as decimal and fails at the
  // 'x'.
  bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
  size_t i = hex ? 2 : 0;
  // Empty text fails here.
  if (i >= text.size()) return false;
  const uint64_t base = hex ? 16 : 10;
  uint64_t v = 0;
  for (; i < text.size(); ++i) {
    char c = text[i];
    uint64_t d;
    if (c >= '0' && c <= '9')
      d = static_cast<uint64_t>(c - '0');
    else if (hex && c >= 'a' && c <= 'f')
      d = static_cast<uint64_t>(c - 'a' + 10);
    else if (hex && c >= 'A' && c <= 'F')
      d = static_cast<uint64_t>(c - 'A' + 10);
    else
      return false;
    // Checks before multiplying, so v * base + d can never pass max. With max 4294967295: v =
    // 429496729 and d = 5 gives (4294967290) / 10 = 429496729, which is accepted. With d = 6 the
    // bound is 429496728, so 4294967296 is rejected.
    if (v > (max - d) / base) return false;
    v = v * base + d;
  }
  *out = v;
  return true;
}

// Commas and spaces may appear anywhere and are dropped. "0a,1b 2c" gives three bytes, an odd
// number of digits fails, and empty text gives zero bytes.
bool ParseHexBytes(const std::string& text, std::vector<uint8_t>* out) {
  std::string digits;
  for (char c : text) {
    if (c == ',' || c == ' ') continue;
    if (!isxdigit(static_cast<unsigned char>(c))) return false;
    digits.push_back(c);
  }
  if (digits.size() % 2 != 0) return false;
  out->clear();
  for (size_t i = 0; i < digits.size(); i += 2)
    out->push_back(static_cast<uint8_t>(std::stoul(digits.substr(i, 2), nullptr, 16)));
  return true;
}

// Conversion from the locale's code page; the argument counts as valid only when ToWide returns
// kConvOk.
bool ToWideArg(const std::string& text, std::u16string* out) {
  return ToWide(kCodePageAnsi, text, out, true) == kConvOk;
}

// type comes from NameToType, so it is one of the six table types. The default branch therefore
// handles REG_BINARY.
bool ParseData(uint32_t type, const std::string& text, RegValue* out, std::string* error) {
  const char* kBadText = "DATA is not valid text in the locale's code page";
  std::u16string wide;
  uint64_t n;
  std::vector<uint8_t> bytes;
  switch (type) {
    case kRegSz:
    case kRegExpandSz:
      if (!ToWideArg(text, &wide)) {
        *error = kBadText;
        return false;
      }
      *out = RegValue::String(wide, type);
      return true;
    case kRegMultiSz: {
      // "a\0b" is two items; one trailing \0 is allowed; "" is no item.
      std::vector<std::u16string> items;
      std::string rest = text;
      // One trailing "\0" is dropped: "a\0b\0" becomes "a\0b". A lone "\0" becomes "", which gives
      // no items.
      if (rest.ends_with("\\0")) rest.resize(rest.size() - 2);
      for (size_t start = 0; !rest.empty();) {
        size_t sep = rest.find("\\0", start);
        // When sep is npos the length is npos too, so the last item runs to the end of the text.
        std::string item = rest.substr(start, sep == std::string::npos ? sep : sep - start);
        // Two separators in a row, as in "a\0\0b", give an empty item and are refused.
        if (item.empty()) {
          *error = "REG_MULTI_SZ items cannot be empty";
          return false;
        }
        if (!ToWideArg(item, &wide)) {
          *error = kBadText;
          return false;
        }
        items.push_back(wide);
        // The loop ends after the item that has no separator behind it.
        if (sep == std::string::npos) break;
        start = sep + 2;
      }
      *out = RegValue::MultiString(items);
      return true;
    }
    case kRegDword:
      if (!ParseNumber(text, UINT32_MAX, &n)) {
        *error = "REG_DWORD DATA must be a number from 0 to 4294967295 (decimal or 0x hex)";
        return false;
      }
      *out = RegValue::Dword(static_cast<uint32_t>(n));
      return true;
    case kRegQword:
      if (!ParseNumber(text, UINT64_MAX, &n)) {
        *error = "REG_QWORD DATA must be a number from 0 to 18446744073709551615 (decimal or 0x hex)";
        return false;
      }
      *out = RegValue::Qword(n);
      return true;
    default:
      if (!ParseHexBytes(text, &bytes)) {
        *error = "REG_BINARY DATA must be pairs of hex digits";
        return false;
      }
      *out = RegValue::Binary(std::move(bytes), type);
      return true;
  }
}

// Characters the code page cannot hold become '?'.
std::string Narrow(std::u16string_view wide) {
  std::string out;
  FromWide(kCodePageAnsi, wide, &out, false, '?');
  return out;
}

// Lower-case hex without separators, which set accepts back as REG_BINARY DATA.
std::string HexOf(const std::vector<uint8_t>& data) {
  static const char kDigits[] = "0123456789abcdef";
  std::string out;
  for (uint8_t b : data) {
    out.push_back(kDigits[b >> 4]);
    out.push_back(kDigits[b & 0xF]);
  }
  return out;
}

// The last byte is the most significant: {0x01, 0x00, 0x00, 0x00} gives 1.
uint64_t LittleEndian(const std::vector<uint8_t>& data) {
  uint64_t v = 0;
  for (size_t i = data.size(); i-- > 0;) v = (v << 8) | data[i];
  return v;
}

// The data as get prints it: one entry per REG_MULTI_SZ item, one entry
// for every other value.
std::vector<std::string> DisplayData(const RegValue& v) {
  switch (v.type) {
    case kRegSz:
    case kRegExpandSz: {
      // String data is cut at the first NUL, so the terminator and anything after it are not
      // shown.
      std::u16string text = Utf16FromData(v.data);
      return {Narrow(std::u16string_view(text).substr(0, text.find(u'\0')))};
    }
    case kRegMultiSz: {
      std::vector<std::string> lines;
      for (const auto& item : MultiStringItems(v.data)) lines.push_back(Narrow(item));
      return lines;
    }
    case kRegDword:
    case kRegQword:
      // Only data of the exact size for its type is shown as a number; anything else falls through
      // and is shown as hex.
      if (v.data.size() == (v.type == kRegDword ? 4u : 8u))
        return {std::to_string(LittleEndian(v.data))};
      break;
  }
  return {HexOf(v.data)};
}

// A missing key or value maps to kMissing (exit 1). File errors name the registry file instead of
// the key.
int StoreFailure(RegStatus st, const std::string& what) {
  switch (st) {
    case RegStatus::kNotFound:
      return Fail(kMissing, what + ": not found");
    case RegStatus::kInvalidParameter:
      return Fail(kFailed, what + ": invalid key or value name");
    case RegStatus::kIoFailed:
      return Fail(kFailed, "cannot read or write the registry file " + RegistryFilePath());
    case RegStatus::kBadDb:
      return Fail(kFailed, "the registry file " + RegistryFilePath() + " cannot be read");
    default:
      return Fail(kFailed, what + ": error " + std::to_string(static_cast<int>(st)));
  }
}

void PrintParseErrors(const std::string& prefix, const std::vector<RegParseError>& errors) {
  constexpr size_t kShown = 20;
  for (size_t i = 0; i < errors.size() && i < kShown; ++i) {
    if (errors[i].line == 0)
      fprintf(stderr, "zelctl: %s: %s\n", prefix.c_str(), errors[i].message.c_str());
    else
      fprintf(stderr, "zelctl: %s:%zu: %s\n", prefix.c_str(), errors[i].line,
              errors[i].message.c_str());
  }
  if (errors.size() > kShown)
    fprintf(stderr, "zelctl: %s: ... and %zu more\n", prefix.c_str(), errors.size() - kShown);
}

// Tells the administrator about lines of the registry file that the store
// skips, and where they go when this command rewrites the file.
void WarnAboutUnreadableLines(bool rewriting) {
  std::string path = RegistryFilePath();
  std::string bytes;
  if (!ReadWholeFile(path, &bytes)) return;
  RegParseResult parsed = ParseRegFile(bytes);
  if (parsed.errors.empty()) return;
  fprintf(stderr, "zelctl: warning: %zu line(s) of the registry file cannot be read and are "
                  "skipped:\n", parsed.errors.size());
  PrintParseErrors(path, parsed.errors);
  if (rewriting)
    fprintf(stderr, "zelctl: warning: this change rewrites the file; its old content is kept "
                    "as %s.corrupt-<time>\n", path.c_str());
}

// The root key "" is shown as the hive name alone.
std::string KeyShown(const std::string& key) {
  return key.empty() ? "HKEY_LOCAL_MACHINE" : "HKEY_LOCAL_MACHINE\\" + key;
}

// Every argument is checked before the warning and the write, so a usage error never touches the
// file.
int RunSet(const Args& a) {
  if (a.size() != 5) return UsageError("set takes KEY NAME TYPE DATA");
  std::string key, error;
  if (!ParseKeyArg(a[1], &key, &error)) return UsageError(error);
  // The root itself cannot take a value through set.
  if (key.empty()) return UsageError("set needs a key below HKLM");
  if (!IsValidValueName(a[2]))
    return UsageError("invalid NAME: over 16383 characters or a control character");
  uint32_t type;
  if (!NameToType(a[3], &type)) return UsageError("unknown TYPE '" + a[3] + "'");
  RegValue value;
  if (!ParseData(type, a[4], &value, &error)) return UsageError(error);
  // The warning comes before SetValue so it appears before the file is rewritten.
  WarnAboutUnreadableLines(true);
  RegStatus st = GetRegistry().SetValue(key, a[2], value);
  return st == RegStatus::kOk ? kOk : StoreFailure(st, KeyShown(key));
}

// get does not warn about unreadable lines, and it accepts the root as KEY.
int RunGet(const Args& a) {
  if (a.size() != 3) return UsageError("get takes KEY NAME");
  std::string key, error;
  if (!ParseKeyArg(a[1], &key, &error)) return UsageError(error);
  RegValue value;
  RegStatus st = GetRegistry().GetValue(key, a[2], &value);
  if (st != RegStatus::kOk) return StoreFailure(st, KeyShown(key) + " value '" + a[2] + "'");
  for (const std::string& line : DisplayData(value)) printf("%s\n", line.c_str());
  return kOk;
}

int RunDelete(const Args& a) {
  if (a.size() != 2 && a.size() != 3) return UsageError("delete takes KEY [NAME]");
  std::string key, error;
  if (!ParseKeyArg(a[1], &key, &error)) return UsageError(error);
  // The hive root cannot be deleted, neither as a key nor for a value.
  if (key.empty()) return UsageError("the HKLM hive itself cannot be deleted");
  WarnAboutUnreadableLines(true);
  if (a.size() == 3) {
    RegStatus st = GetRegistry().DeleteValue(key, a[2]);
    return st == RegStatus::kOk ? kOk : StoreFailure(st, KeyShown(key) + " value '" + a[2] + "'");
  }
  RegStatus st = GetRegistry().DeleteKey(key);
  return st == RegStatus::kOk ? kOk : StoreFailure(st, KeyShown(key));
}

int RunList(const Args& a) {
  if (a.size() != 2) return UsageError("list takes KEY");
  std::string key, error;
  if (!ParseKeyArg(a[1], &key, &error)) return UsageError(error);
  WarnAboutUnreadableLines(false);
  std::vector<std::pair<std::string, RegValue>> values;
  std::vector<std::string> subkeys;
  RegStatus st = GetRegistry().ListValues(key, &values);
  // Subkeys are listed only if listing the values worked; the first failure decides the status.
  if (st == RegStatus::kOk) st = GetRegistry().ListSubkeys(key, &subkeys);
  if (st != RegStatus::kOk) return StoreFailure(st, KeyShown(key));
  // As reg query shows a key; multi-string items joined by \0 as set takes them.
  printf("%s\n", KeyShown(key).c_str());
  for (const auto& [name, value] : values) {
    std::string data;
    // Multi-string items are joined with the two characters \0, so "a" and "b" become "a\0b", as
    // set takes them.
    for (const std::string& part : DisplayData(value)) data += (data.empty() ? "" : "\\0") + part;
    printf("    %s    %s    %s\n", name.empty() ? "(Default)" : name.c_str(),
           TypeToName(value.type).c_str(), data.c_str());
  }
  if (!subkeys.empty()) printf("\n");
  for (const std::string& sub : subkeys) printf("%s\\%s\n", KeyShown(key).c_str(), sub.c_str());
  return kOk;
}

// Reads until end of input, retrying reads interrupted by a signal.
bool ReadStdin(std::string* out) {
  char buf[65536];
  while (true) {
    ssize_t n = read(STDIN_FILENO, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) return true;
    out->append(buf, static_cast<size_t>(n));
  }
}

int RunImport(const Args& a) {
  if (a.size() != 2) return UsageError("import takes FILE");
  const std::string& file = a[1];
  std::string bytes;
  // errno comes from the read that failed, so strerror names its cause.
  if (file == "-" ? !ReadStdin(&bytes) : !ReadWholeFile(file, &bytes))
    return Fail(kFailed, "cannot read " + file + ": " + strerror(errno));
  RegParseResult parsed = ParseRegFile(bytes);
  if (parsed.header == RegHeader::kNone)
    parsed.errors.insert(parsed.errors.begin(),
                         {1, "not a .reg file: the first line must be \"Windows Registry Editor "
                             "Version 5.00\" or \"REGEDIT4\""});
  // Any error rejects the whole file before the registry is touched.
  if (!parsed.errors.empty()) {
    PrintParseErrors(file, parsed.errors);
    return Fail(kFailed, "import of " + file + " rejected: nothing was changed");
  }
  WarnAboutUnreadableLines(true);
  // The parsed entries are applied inside the store's Update callback, and the result is the
  // status that Update returns.
  RegStatus st = GetRegistry().Update(
      [&](Registry& r) { return ApplyRegEntries(parsed.entries, &r); });
  return st == RegStatus::kOk ? kOk : StoreFailure(st, "import of " + file);
}

// Without KEY, key stays "", the root, so the whole registry is exported.
int RunExport(const Args& a) {
  if (a.size() > 2) return UsageError("export takes [KEY]");
  std::string key, error;
  if (a.size() == 2 && !ParseKeyArg(a[1], &key, &error)) return UsageError(error);
  WarnAboutUnreadableLines(false);
  std::string text;
  RegStatus st = ExportRegText(GetRegistry(), key, &text);
  if (st != RegStatus::kOk) return StoreFailure(st, KeyShown(key));
  // fwrite writes the text as bytes, so a NUL inside it does not cut it short the way fputs would.
  fwrite(text.data(), 1, text.size(), stdout);
  return kOk;
}

int RunReg(const Args& args) {
  // --help is accepted as the first argument, or as the second when exactly two are given, as in
  // "reg set --help".
  if (!args.empty() && (args[0] == "--help" || (args.size() == 2 && args[1] == "--help"))) {
    fputs(kUsageText, stdout);
    return kOk;
  }
  if (args.empty()) return UsageError("missing subcommand");
  const std::string& sub = args[0];
  if (sub == "set") return RunSet(args);
  if (sub == "get") return RunGet(args);
  if (sub == "delete") return RunDelete(args);
  if (sub == "list") return RunList(args);
  if (sub == "import") return RunImport(args);
  if (sub == "export") return RunExport(args);
  return UsageError("unknown subcommand '" + sub + "'");
}

// Registers "reg" in the command table when the program starts.
Command reg{"reg", "read and change the registry (get, set, delete, list, import, export)",
            RunReg};

}  // namespace
}  // namespace zelctl
