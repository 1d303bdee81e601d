// Reading and writing the .reg text. The reader works line by line and
// keeps going after a bad line; the writer produces only what the reader
// reads back unchanged.
#include "platform/reg_format.h"

#include <stdio.h>

#include <set>

#include "platform/codepage.h"

namespace zel::platform {
namespace {

constexpr std::string_view kHeader5 = "Windows Registry Editor Version 5.00";
constexpr std::string_view kHeader4 = "REGEDIT4";
constexpr std::string_view kHive = "HKEY_LOCAL_MACHINE";
constexpr size_t kMaxKeyDepth = 512;
constexpr size_t kMaxKeyNameChars = 255;
constexpr size_t kMaxValueNameChars = 16383;
// Hex lists are wrapped so that no line is longer than this, '\' included.
constexpr size_t kMaxHexLine = 78;

bool IsSpace(char c) { return c == ' ' || c == '\t'; }

std::string_view TrimLeft(std::string_view s) {
  while (!s.empty() && IsSpace(s.front())) s.remove_prefix(1);
  return s;
}

std::string_view TrimRight(std::string_view s) {
  while (!s.empty() && IsSpace(s.back())) s.remove_suffix(1);
  return s;
}

std::string_view Trim(std::string_view s) { return TrimRight(TrimLeft(s)); }

char LowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool EqualsNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (LowerAscii(a[i]) != LowerAscii(b[i])) return false;
  return true;
}

bool StartsWithNoCase(std::string_view s, std::string_view prefix) {
  return s.size() >= prefix.size() && EqualsNoCase(s.substr(0, prefix.size()), prefix);
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// 1 to 8 hex digits and nothing else.
bool ParseHex32(std::string_view s, uint32_t* out) {
  if (s.empty() || s.size() > 8) return false;
  uint32_t v = 0;
  for (char c : s) {
    int d = HexDigit(c);
    if (d < 0) return false;
    v = (v << 4) | static_cast<uint32_t>(d);
  }
  *out = v;
  return true;
}

// Characters of UTF-8 text (bytes that do not continue a character).
size_t CharCount(std::string_view s) {
  size_t n = 0;
  for (char c : s)
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++n;
  return n;
}

bool HasNulOrLineBreak(std::string_view s) {
  return s.find_first_of(std::string_view("\0\r\n", 3)) != std::string_view::npos;
}

bool IsHeader(std::string_view trimmed, RegHeader* header) {
  if (EqualsNoCase(trimmed, kHeader5)) {
    *header = RegHeader::kVersion5;
    return true;
  }
  if (EqualsNoCase(trimmed, kHeader4)) {
    *header = RegHeader::kRegedit4;
    return true;
  }
  return false;
}

std::vector<uint8_t> Utf16Bytes(std::u16string_view text) {
  std::vector<uint8_t> out;
  out.reserve(text.size() * 2);
  for (char16_t c : text) {
    out.push_back(static_cast<uint8_t>(c & 0xFF));
    out.push_back(static_cast<uint8_t>(c >> 8));
  }
  return out;
}

bool AnsiToUtf8(std::string_view in, std::string* out) {
  std::u16string wide;
  return ToWide(kCodePageAnsi, in, &wide, true) == kConvOk &&
         FromWide(kCodePageUtf8, wide, out, true) == kConvOk;
}

// The file's text as UTF-8: BOMs removed, UTF-16LE converted. Problems with
// the encoding are reported for the whole file (line 0).
std::string_view DecodeText(std::string_view bytes, std::string* storage,
                            std::vector<RegParseError>* errors) {
  // A UTF-8 BOM is dropped and the rest is returned as a view into `bytes`. Only the UTF-16LE path
  // fills `storage`, so the caller must keep both alive while the text is parsed.
  if (bytes.starts_with("\xEF\xBB\xBF")) return bytes.substr(3);
  // The big-endian form is reported, and an empty text is returned, so the parser reads no lines
  // and the result holds only this error.
  if (bytes.starts_with("\xFE\xFF")) {
    errors->push_back({0, "UTF-16 big-endian text is not supported"});
    return {};
  }
  // Text without a BOM is passed on unchanged. The parser later converts it from the ANSI code
  // page if the header is REGEDIT4.
  if (!bytes.starts_with("\xFF\xFE")) return bytes;
  bytes.remove_prefix(2);
  if (bytes.size() % 2 != 0) {
    errors->push_back({0, "UTF-16LE text with an odd number of bytes; the last byte is ignored"});
    bytes.remove_suffix(1);
  }
  // Each pair of bytes becomes one unit, low byte first. For example, FF FE 41 00 0A 00 yields
  // "A\n".
  std::u16string wide(bytes.size() / 2, u'\0');
  for (size_t i = 0; i < wide.size(); ++i)
    wide[i] = static_cast<char16_t>(static_cast<uint8_t>(bytes[2 * i]) |
                                    (static_cast<uint8_t>(bytes[2 * i + 1]) << 8));
  // The first attempt fails on an unpaired surrogate. The second attempt replaces it with '?' so
  // that the rest of the file can still be read. If even that fails, the text is empty.
  if (FromWide(kCodePageUtf8, wide, storage, true) != kConvOk) {
    errors->push_back({0, "invalid UTF-16LE text (unpaired surrogate), read as '?'"});
    if (FromWide(kCodePageUtf8, wide, storage, false, '?') != kConvOk) storage->clear();
  }
  return *storage;
}

// A quoted text at the start of `s` ("..." with \" and \\): the unescaped
// text in *out and what follows the closing quote in *rest.
bool ReadQuoted(std::string_view s, std::string* out, std::string_view* rest) {
  // s[0] is taken to be the opening quote, so scanning starts after it. For the input "a\"b"=x the
  // result is a"b, and the rest is =x.
  out->clear();
  for (size_t i = 1; i < s.size(); ++i) {
    char c = s[i];
    if (c == '"') {
      *rest = s.substr(i + 1);
      return true;
    }
    if (c == '\\') {
      if (i + 1 >= s.size() || (s[i + 1] != '\\' && s[i + 1] != '"')) return false;
      c = s[++i];
    }
    out->push_back(c);
  }
  return false;
}

// Comma-separated bytes of one or two hex digits; blanks around them and a
// trailing comma are allowed.
bool ParseHexList(std::string_view s, std::vector<uint8_t>* out) {
  // For example, " 0a, b ,ff," gives 0A 0B FF. An empty or blank-only text gives no bytes and
  // still succeeds.
  out->clear();
  size_t i = 0;
  auto skipBlanks = [&] {
    while (i < s.size() && IsSpace(s[i])) ++i;
  };
  skipBlanks();
  while (i < s.size()) {
    int hi = HexDigit(s[i]);
    if (hi < 0) return false;
    ++i;
    int byte = hi;
    // A third digit in a row, as in "abc", is then found where a comma must be, and the list
    // fails.
    if (i < s.size() && HexDigit(s[i]) >= 0) byte = hi * 16 + HexDigit(s[i++]);
    out->push_back(static_cast<uint8_t>(byte));
    skipBlanks();
    if (i == s.size()) break;
    if (s[i] != ',') return false;
    ++i;
    skipBlanks();
  }
  return true;
}

// Reads the decoded text one line at a time and appends entries and errors to *out. section_ and
// key_ carry the last key line forward, so each value line is either attached to that key or
// rejected.
class Parser {
 public:
  Parser(std::string_view text, RegParseResult* out) : text_(text), out_(out) {}

  void Run() {
    std::string_view raw;
    std::string converted;
    while (NextLine(&raw)) {
      std::string_view line = raw;
      if (lineNo_ == 1 && IsHeader(Trim(line), &out_->header)) {
        // When the ANSI code page is already UTF-8, the bytes are used as they are.
        ansiText_ = out_->header == RegHeader::kRegedit4 && AnsiCodePage() != kCodePageUtf8;
        continue;
      }
      if (ansiText_) {
        if (!AnsiToUtf8(line, &converted)) {
          Error(lineNo_, "not valid text in the ANSI code page");
          continue;
        }
        line = converted;
      }
      std::string_view t = TrimLeft(line);
      RegHeader ignored;
      // Blank lines, comments, and the header of a second export appended
      // to the first carry no data.
      if (Trim(t).empty() || t.front() == ';' || IsHeader(Trim(t), &ignored)) continue;
      // The key line is passed with trailing blanks removed, so a ']' followed by spaces still
      // closes it.
      if (t.front() == '[')
        ParseKeyLine(TrimRight(t));
      else if (t.front() == '"' || t.front() == '@')
        ParseValueLine(t);
      else
        Error(lineNo_, "not a key, value or comment line");
    }
  }

 private:
  // kNone holds before any key line, kBad after an unreadable one, kDeleted after [-...], and kOk
  // after a readable [...]. Only kOk accepts value lines.
  enum class Section { kNone, kOk, kBad, kDeleted };

  // Looks at the line starting at pos_ without consuming it, so callers can decide whether it
  // continues hex data. One trailing CR is dropped, which makes CRLF and LF files read alike.
  bool PeekLine(std::string_view* line) const {
    if (pos_ >= text_.size()) return false;
    size_t end = text_.find('\n', pos_);
    if (end == std::string_view::npos) end = text_.size();
    std::string_view l = text_.substr(pos_, end - pos_);
    if (!l.empty() && l.back() == '\r') l.remove_suffix(1);
    *line = l;
    return true;
  }

  // Consumes the line PeekLine returned and moves pos_ past its LF. lineNo_ counts consumed lines,
  // so afterwards it is the 1-based number of that line.
  bool NextLine(std::string_view* line) {
    if (!PeekLine(line)) return false;
    size_t end = text_.find('\n', pos_);
    pos_ = end == std::string_view::npos ? text_.size() : end + 1;
    ++lineNo_;
    return true;
  }

  void Error(size_t line, std::string message) {
    out_->errors.push_back({line, std::move(message)});
  }

  void ParseKeyLine(std::string_view t) {
    // Set before any check, so that every early return leaves the following values rejected as
    // belonging to an unreadable key line.
    section_ = Section::kBad;
    if (t.size() < 2 || t.back() != ']') return Error(lineNo_, "key line without a closing ']'");
    // For example, "[-HKEY_LOCAL_MACHINE\Software\A]" gives a deletion of "Software\A", and
    // "[HKEY_LOCAL_MACHINE]" gives the hive's empty path.
    std::string_view inner = t.substr(1, t.size() - 2);
    bool deletion = !inner.empty() && inner.front() == '-';
    if (deletion) inner.remove_prefix(1);
    size_t sep = inner.find('\\');
    // With no '\' the substr spans the whole name, so only the bare hive name matches.
    if (!EqualsNoCase(inner.substr(0, sep), kHive))
      return Error(lineNo_, "only HKEY_LOCAL_MACHINE keys are supported");
    std::string_view path = sep == std::string_view::npos ? "" : inner.substr(sep + 1);
    // "[HKEY_LOCAL_MACHINE\]" has a separator with nothing after it and is refused, unlike the
    // bare hive.
    if ((sep != std::string_view::npos && path.empty()) || !IsValidKeyPath(path))
      return Error(lineNo_, "invalid key name (empty, over 255 characters, over 512 levels, "
                            "or with a control character)");
    if (deletion && path.empty())
      return Error(lineNo_, "the whole HKEY_LOCAL_MACHINE hive cannot be deleted");
    RegEntry e;
    e.kind = deletion ? RegEntry::kDeleteKey : RegEntry::kKey;
    e.line = lineNo_;
    e.key = std::string(path);
    out_->entries.push_back(std::move(e));
    section_ = deletion ? Section::kDeleted : Section::kOk;
    key_ = std::string(path);
  }

  // A value line that cannot be read: its hex continuation lines go with it
  // rather than being reported one by one.
  void ValueError(size_t line, std::string_view text, std::string message) {
    Error(line, std::move(message));
    std::string_view next;
    // NextLine(&text) replaces `text` with the line just swallowed. The loop therefore goes on
    // only while each swallowed line itself ends in '\'.
    while (TrimRight(text).ends_with('\\') && PeekLine(&next)) {
      std::string_view nt = TrimLeft(next);
      if (nt.empty() || HexDigit(nt.front()) < 0) break;
      NextLine(&text);
    }
  }

  void ParseValueLine(std::string_view t) {
    // Captured before ReadContinued can advance lineNo_, so errors and the entry carry the number
    // of the value's first line.
    const size_t line = lineNo_;
    RegEntry e;
    e.kind = RegEntry::kValue;
    e.line = line;
    std::string_view rest;
    // '@' names the default value, whose name stays empty.
    if (t.front() == '@') {
      rest = t.substr(1);
    } else if (!ReadQuoted(t, &e.name, &rest)) {
      return ValueError(line, t, "value name without a closing quote, or an escape other than "
                                 "\\\" or \\\\");
    }
    rest = TrimLeft(rest);
    if (rest.empty() || rest.front() != '=')
      return ValueError(line, t, "expected '=' after the value name");
    rest = TrimLeft(rest.substr(1));

    std::string joined;  // the data of continued hex lines
    // "=-" deletes the value, and blanks around the '-' are allowed.
    if (Trim(rest) == "-") {
      e.kind = RegEntry::kDeleteValue;
    } else if (!rest.empty() && rest.front() == '"') {
      std::string text;
      std::string_view after;
      if (!ReadQuoted(rest, &text, &after) || !Trim(after).empty())
        return ValueError(line, t, "string without a closing quote, with text after it, or "
                                   "with an escape other than \\\" or \\\\");
      std::u16string wide;
      if (ToWide(kCodePageUtf8, text, &wide, true) != kConvOk)
        return ValueError(line, t, "string is not valid UTF-8");
      // RegValue::String appends the terminating NUL, so "ab" is stored as 61 00 62 00 00 00.
      e.value = RegValue::String(wide);
    } else if (StartsWithNoCase(rest, "dword:")) {
      uint32_t v;
      // dword:0000ff00 gives 0xFF00. More than 8 digits, none, or a non-hex character fails.
      if (!ParseHex32(Trim(rest.substr(6)), &v))
        return ValueError(line, t, "dword: needs 1 to 8 hex digits");
      e.value = RegValue::Dword(v);
    } else if (StartsWithNoCase(rest, "hex")) {
      uint32_t type = kRegBinary;
      rest.remove_prefix(3);
      // "hex(7):" sets type 7, while "hex:" keeps REG_BINARY. "hex():" gives an empty type text
      // and fails.
      if (!rest.empty() && rest.front() == '(') {
        size_t close = rest.find(')');
        if (close == std::string_view::npos || !ParseHex32(rest.substr(1, close - 1), &type))
          return ValueError(line, t, "hex(N): needs a type of 1 to 8 hex digits");
        rest.remove_prefix(close + 1);
      }
      if (rest.empty() || rest.front() != ':')
        return ValueError(line, t, "expected ':' after hex or hex(N)");
      // ReadContinued has already reported its own error and left the offending line unread, so
      // the value is only dropped.
      if (!ReadContinued(rest.substr(1), &joined)) return;
      std::vector<uint8_t> bytes;
      // This uses Error rather than ValueError because the continuation lines were already
      // consumed.
      if (!ParseHexList(joined, &bytes))
        return Error(line, "hex data must be bytes of two hex digits separated by commas");
      if (out_->header == RegHeader::kRegedit4 &&
          (type == kRegSz || type == kRegExpandSz || type == kRegMultiSz)) {
        // REGEDIT4 holds string data as narrow text of the ANSI code page.
        std::u16string wide;
        std::string_view narrow(reinterpret_cast<const char*>(bytes.data()), bytes.size());
        if (ToWide(kCodePageAnsi, narrow, &wide, true) != kConvOk)
          return Error(line, "string data is not valid text in the ANSI code page");
        bytes = Utf16Bytes(wide);
      }
      e.value = RegValue::Binary(std::move(bytes), type);
    } else {
      return ValueError(line, t, "unknown data: expected \"text\", dword:, hex:, hex(N): or -");
    }

    // The name and the key line are checked only after the data, so continued hex lines of a
    // rejected value are already consumed and not reported one by one.
    if (!IsValidValueName(e.name))
      return Error(line, "invalid value name (over 16383 characters or with a control "
                         "character)");
    switch (section_) {
      case Section::kNone:
        return Error(line, "value before any key line");
      case Section::kBad:
        return Error(line, "value of a key line that could not be read");
      case Section::kDeleted:
        return Error(line, "value under a key deletion [-...]");
      case Section::kOk:
        break;
    }
    // Each value takes the path of the last readable key line.
    e.key = key_;
    out_->entries.push_back(std::move(e));
  }

  // The hex data starting with `first`, joined with the lines it continues
  // on ("...,\" then "  xx,..."). A continuation must be a line of hex
  // data: anything else (a key line after a cut-off write) is read on its
  // own and this value is reported.
  bool ReadContinued(std::string_view first, std::string* joined) {
    const size_t line = lineNo_;
    joined->assign(first);
    while (true) {
      // Blanks after the '\' are allowed. The '\' and those blanks are cut off before the next
      // line is joined on.
      std::string_view tr = TrimRight(*joined);
      if (!tr.ends_with('\\')) return true;
      joined->resize(tr.size() - 1);
      std::string_view next;
      if (!PeekLine(&next)) {
        Error(line, "the file ends inside continued hex data");
        return false;
      }
      std::string_view nt = TrimLeft(next);
      // A blank line, or one that does not start with a hex digit, stays unread. Run then reads it
      // on its own, and this value is dropped.
      if (nt.empty() || HexDigit(nt.front()) < 0) {
        Error(line, "hex data continues with '\\' but the next line is not hex data");
        return false;
      }
      NextLine(&next);
      // The next line is appended with leading blanks removed, so "00,01,\" followed by "  02"
      // joins to "00,01,02".
      joined->append(nt);
    }
  }

  // The parser only views the text, so the text must outlive it. pos_ is the byte offset of the
  // next unread line.
  std::string_view text_;
  RegParseResult* out_;
  size_t pos_ = 0;
  size_t lineNo_ = 0;
  bool ansiText_ = false;
  Section section_ = Section::kNone;
  std::string key_;
};

// Only backslash and quote are escaped, which are the two escapes ReadQuoted accepts back.
void AppendEscaped(std::string* out, std::string_view s) {
  for (char c : s) {
    if (c == '\\' || c == '"') out->push_back('\\');
    out->push_back(c);
  }
}

// A REG_SZ that a quoted string gives back byte for byte: UTF-16 that ends
// in its one NUL, holds no line break and converts to UTF-8.
bool QuotedForm(const RegValue& v, std::string* utf8) {
  // The data must be whole UTF-16 units ending in a NUL. 61 00 00 00 is written as "a", but 61 00
  // without a terminator is written as hex(1):.
  if (v.type != kRegSz || v.data.size() < 2 || v.data.size() % 2 != 0) return false;
  std::u16string wide = Utf16FromData(v.data);
  if (wide.back() != u'\0') return false;
  wide.pop_back();
  if (wide.find_first_of(std::u16string_view(u"\0\r\n", 3)) != std::u16string::npos) return false;
  return FromWide(kCodePageUtf8, wide, utf8, true) == kConvOk;
}

// col tracks the width of the current output line, including any text already in *line. The last
// byte is written without a trailing comma.
void AppendHexList(std::string* line, const std::vector<uint8_t>& data) {
  static const char kDigits[] = "0123456789abcdef";
  size_t col = line->size();
  for (size_t i = 0; i < data.size(); ++i) {
    size_t width = i + 1 < data.size() ? 3 : 2;
    // The +1 reserves room for the '\'. At col 74 a 3-character item still fits (74+3+1 = 78), but
    // at col 75 the line wraps first.
    if (col + width + 1 > kMaxHexLine) {
      line->append("\\\n  ");
      // Continuation lines begin with two spaces, and col counts them.
      col = 2;
    }
    line->push_back(kDigits[data[i] >> 4]);
    line->push_back(kDigits[data[i] & 0xF]);
    if (width == 3) line->push_back(',');
    col += width;
  }
}

}  // namespace

// Each component must be non-empty, so a leading, trailing or doubled '\' fails. For example,
// "A\B" has depth 2.
bool IsValidKeyPath(std::string_view key) {
  if (key.empty()) return true;
  size_t depth = 0;
  size_t start = 0;
  while (true) {
    size_t sep = key.find('\\', start);
    std::string_view part =
        key.substr(start, sep == std::string_view::npos ? std::string_view::npos : sep - start);
    if (part.empty() || CharCount(part) > kMaxKeyNameChars || HasNulOrLineBreak(part))
      return false;
    if (++depth > kMaxKeyDepth) return false;
    if (sep == std::string_view::npos) return true;
    start = sep + 1;
  }
}

bool IsValidValueName(std::string_view name) {
  return CharCount(name) <= kMaxValueNameChars && !HasNulOrLineBreak(name);
}

// Only A to Z are folded. All other bytes, non-ASCII UTF-8 included, stay as they are.
std::string FoldRegName(std::string_view name) {
  std::string out(name);
  for (char& c : out) c = LowerAscii(c);
  return out;
}

std::u16string Utf16FromData(const std::vector<uint8_t>& data) {
  // An odd final byte is dropped by the integer division.
  std::u16string s(data.size() / 2, u'\0');
  for (size_t i = 0; i < s.size(); ++i)
    s[i] = static_cast<char16_t>(data[2 * i] | (data[2 * i + 1] << 8));
  return s;
}

// "a\0b\0\0" gives {"a","b"}. An empty item ends the list, so "a\0\0b\0" gives only {"a"}. A last
// item without a NUL is kept.
std::vector<std::u16string> MultiStringItems(const std::vector<uint8_t>& data) {
  std::u16string all = Utf16FromData(data);
  std::vector<std::u16string> items;
  size_t start = 0;
  while (start < all.size()) {
    size_t nul = all.find(u'\0', start);
    if (nul == start) break;  // the empty item that ends the list
    if (nul == std::u16string::npos) {
      items.push_back(all.substr(start));
      break;
    }
    items.push_back(all.substr(start, nul - start));
    start = nul + 1;
  }
  return items;
}

RegParseResult ParseRegFile(std::string_view bytes) {
  RegParseResult result;
  std::string storage;
  // For UTF-16LE input, `text` views `storage`, which lives until the parser has finished.
  std::string_view text = DecodeText(bytes, &storage, &result.errors);
  Parser(text, &result).Run();
  return result;
}

RegStatus ApplyRegEntries(const std::vector<RegEntry>& entries, Registry* target) {
  // Values this text has set, as "folded key\nfolded name" (names hold no
  // line break), so that a second line for the same value is ignored.
  std::set<std::string> setHere;
  auto valueId = [](const RegEntry& e) { return FoldRegName(e.key) + '\n' + FoldRegName(e.name); };
  for (const RegEntry& e : entries) {
    RegStatus st = RegStatus::kOk;
    switch (e.kind) {
      case RegEntry::kKey:
        st = target->CreateKey(e.key);
        break;
      case RegEntry::kDeleteKey: {
        st = target->DeleteKey(e.key);
        std::string folded = FoldRegName(e.key);
        // Ids that begin with the folded key sit together in the sorted set. Of these, only ids
        // where the key is followed by '\n' (a value of this key) or '\' (a value of a subkey) are
        // removed. So deleting "a\b" keeps the ids under "a\bc".
        for (auto it = setHere.lower_bound(folded); it != setHere.end() && it->starts_with(folded);) {
          char next = it->size() > folded.size() ? (*it)[folded.size()] : '\0';
          it = next == '\n' || next == '\\' ? setHere.erase(it) : std::next(it);
        }
        break;
      }
      case RegEntry::kValue:
        // Only the first set of an id writes to the store. Later sets of the same id are skipped
        // with kOk.
        if (setHere.insert(valueId(e)).second) st = target->SetValue(e.key, e.name, e.value);
        break;
      case RegEntry::kDeleteValue:
        st = target->DeleteValue(e.key, e.name);
        // After a deletion the id is forgotten, so a later line for that value is applied again.
        setHere.erase(valueId(e));
        break;
    }
    if (st == RegStatus::kNotFound &&
        (e.kind == RegEntry::kDeleteKey || e.kind == RegEntry::kDeleteValue))
      st = RegStatus::kOk;
    if (st != RegStatus::kOk) return st;
  }
  return RegStatus::kOk;
}

bool FormatRegValue(std::string_view name, const RegValue& value, std::string* out) {
  // A refused name leaves *out unchanged, because the line is built locally and moved out only at
  // the end.
  if (!IsValidValueName(name)) return false;
  std::string line;
  if (name.empty()) {
    line = "@";
  } else {
    line = "\"";
    AppendEscaped(&line, name);
    line += '"';
  }
  line += '=';
  std::string text;
  char prefix[32];
  if (QuotedForm(value, &text)) {
    line += '"';
    AppendEscaped(&line, text);
    line += '"';
  } else if (value.type == kRegDword && value.data.size() == 4) {
    uint32_t v = static_cast<uint32_t>(value.data[0]) | (static_cast<uint32_t>(value.data[1]) << 8) |
                 (static_cast<uint32_t>(value.data[2]) << 16) |
                 (static_cast<uint32_t>(value.data[3]) << 24);
    snprintf(prefix, sizeof prefix, "dword:%08x", v);
    line += prefix;
  } else {
    if (value.type == kRegBinary)
      line += "hex:";
    else {
      // The type is printed in lowercase hex without padding, so 11 gives "hex(b):". The longest
      // form, "hex(ffffffff):", fits the 32-byte buffer.
      snprintf(prefix, sizeof prefix, "hex(%x):", value.type);
      line += prefix;
    }
    AppendHexList(&line, value.data);
  }
  *out = std::move(line);
  return true;
}

RegStatus ExportRegText(Registry& source, std::string_view key, std::string* out) {
  // Only checks that the starting key exists. A failure such as kNotFound is returned before any
  // text is built.
  RegStatus st = source.OpenKey(key);
  if (st != RegStatus::kOk) return st;
  std::string text(kHeader5);
  text += "\n\n";
  // Depth first, parents before children, siblings in the store's order.
  std::vector<std::string> pending{std::string(key)};
  std::vector<std::pair<std::string, RegValue>> values;
  std::vector<std::string> subkeys;
  std::string line;
  while (!pending.empty()) {
    std::string k = std::move(pending.back());
    pending.pop_back();
    // Paths come from the store, so each one is checked again. A path the reader could not read
    // back stops the export with kInvalidParameter.
    if (!IsValidKeyPath(k)) return RegStatus::kInvalidParameter;
    if ((st = source.ListValues(k, &values)) != RegStatus::kOk) return st;
    // The hive's root gets a section only when it has values. Every other key gets one even when
    // empty, so empty keys are recreated on import.
    if (!k.empty() || !values.empty()) {
      text += '[';
      text += kHive;
      if (!k.empty()) {
        text += '\\';
        text += k;
      }
      text += "]\n";
      for (const auto& [name, value] : values) {
        if (!FormatRegValue(name, value, &line)) return RegStatus::kInvalidParameter;
        text += line;
        text += '\n';
      }
      text += '\n';
    }
    if ((st = source.ListSubkeys(k, &subkeys)) != RegStatus::kOk) return st;
    // Subkeys are pushed in reverse so the first one is popped, and exported, next.
    for (auto it = subkeys.rbegin(); it != subkeys.rend(); ++it)
      pending.push_back(k.empty() ? *it : k + '\\' + *it);
  }
  *out = std::move(text);
  return RegStatus::kOk;
}

}  // namespace zel::platform
