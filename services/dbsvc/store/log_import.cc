/*
 * Turns the text of an import file into LogRows for one log kind. ParseLogFile splits the content
 * into lines, picks JSON or TSV once from the first non-blank line, and hands each remaining line
 * to ParseJsonRow or ParseTsvRow. Those check every value with CheckText or CheckNumber. A row's
 * recv_time is its log_time field unless the line gives one. Errors carry 1-based line numbers,
 * and any error empties the row list, so the caller gets either all rows or none.
 */
#include "store/log_import.h"

#include <charconv>
#include <climits>
#include <map>
#include <optional>

namespace zel::dbsvc {
namespace {

constexpr const char* kRecvTime = "recv_time";

// The lead byte gives the sequence length (0xxxxxxx 1, 110xxxxx 2, 1110xxxx 3, 11110xxx 4), and
// each following byte must be 10xxxxxx. *chars counts UTF-16 units, so "é" (C3 A9) adds 1 and a
// 4-byte sequence adds 2.
bool ValidUtf8(std::string_view s, size_t* chars) {
  *chars = 0;
  for (size_t i = 0; i < s.size();) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
    if (n == 0 || i + n > s.size()) return false;
    for (size_t k = 1; k < n; ++k)
      if ((static_cast<unsigned char>(s[i + k]) >> 6) != 2) return false;
    if (n == 2 && c < 0xC2) return false;  // overlong
    *chars += n == 4 ? 2 : 1;              // UTF-16 units
    i += n;
  }
  return true;
}

// Checks a text value; "" when good, else why not.
std::string CheckText(std::string_view text) {
  size_t chars = 0;
  if (!ValidUtf8(text, &chars)) return "not UTF-8";
  // The view is built with an explicit length of 4 so the NUL is among the searched characters; a
  // plain literal would end at the \0.
  if (text.find_first_of(std::string_view("\t\n\r\0", 4)) != std::string_view::npos)
    return "holds a TAB, line break or NUL";
  // The limit is measured in UTF-16 units, the form the store keeps text in.
  if (chars > kMaxTextChars) return "longer than " + std::to_string(kMaxTextChars) + " characters";
  return {};
}

// A decimal integer (optional '-'), nothing else.
std::optional<int64_t> ParseInteger(std::string_view text) {
  int64_t value = 0;
  if (text.empty()) return std::nullopt;
  // from_chars takes a leading '-' but no '+' or spaces; an int64 overflow sets ec, and the end
  // check rejects trailing text such as "12a".
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// Checks a number of kind `kind`; "" when good.
std::string CheckNumber(FieldKind kind, int64_t value) {
  // Times must be positive and fit in 32 bits; other numbers may be any signed 32-bit value.
  if (kind == FieldKind::kTime) {
    if (value < 1 || value > INT32_MAX) return "a time must lie in 1 .. 2147483647";
  } else if (value < INT32_MIN || value > INT32_MAX) {
    return "out of the 32-bit range";
  }
  return {};
}

// Falls back to field 0 when no column is named log_time. Every spec shown has one: index 4 for
// virus, 0 for spyware, 1 for ccca.
int LogTimeIndex(const LogSpec& spec) {
  for (size_t i = 0; i < spec.fields.size(); ++i)
    if (std::string_view(spec.fields[i].column) == "log_time") return static_cast<int>(i);
  return 0;
}

// Always yields at least one piece, keeping empty ones: "a\t\tb" gives "a", "", "b", and a
// trailing separator gives an empty last piece.
std::vector<std::string_view> Split(std::string_view line, char sep) {
  std::vector<std::string_view> out;
  size_t at = 0;
  while (true) {
    size_t next = line.find(sep, at);
    out.push_back(line.substr(at, next == std::string_view::npos ? next : next - at));
    if (next == std::string_view::npos) return out;
    at = next + 1;
  }
}

// One TSV line: the fields in record order, then optionally recv_time.
std::string ParseTsvRow(const LogSpec& spec, std::string_view line, LogRow* row) {
  std::vector<std::string_view> cells = Split(line, '\t');
  size_t n = spec.fields.size();
  // For virus (14 fields), 14 or 15 cells are accepted; the 15th is recv_time.
  if (cells.size() != n && cells.size() != n + 1)
    return "expected " + std::to_string(n) + " or " + std::to_string(n + 1) + " fields, found " +
           std::to_string(cells.size());
  // Resets every value, so a reused row keeps nothing from an earlier line.
  row->values.assign(n, {});
  for (size_t i = 0; i < n; ++i) {
    const FieldSpec& f = spec.fields[i];
    if (f.kind == FieldKind::kText) {
      if (std::string why = CheckText(cells[i]); !why.empty()) return std::string(f.column) + ": " + why;
      row->values[i].text = std::string(cells[i]);
      continue;
    }
    std::optional<int64_t> v = ParseInteger(cells[i]);
    if (!v) return std::string(f.column) + ": not a number";
    if (std::string why = CheckNumber(f.kind, *v); !why.empty()) return std::string(f.column) + ": " + why;
    row->values[i].number = *v;
  }
  row->recvTime = row->values[LogTimeIndex(spec)].number;
  if (cells.size() == n + 1) {
    std::optional<int64_t> v = ParseInteger(cells[n]);
    if (!v) return "recv_time: not a number";
    if (std::string why = CheckNumber(FieldKind::kTime, *v); !why.empty()) return "recv_time: " + why;
    row->recvTime = *v;
  }
  return {};
}

// A flat JSON object of string and integer values.
class JsonObjectReader {
 public:
  explicit JsonObjectReader(std::string_view s) : s_(s) {}

  // "" when the line is one object; *out maps each key to its value and
  // whether it was a string.
  std::string Read(std::map<std::string, std::pair<bool, std::string>>* out) {
    Skip();
    if (!Eat('{')) return "not a JSON object";
    Skip();
    if (Eat('}')) return End();
    while (true) {
      std::string key, value;
      Skip();
      if (!String(&key)) return "bad key";
      Skip();
      if (!Eat(':')) return "':' expected after \"" + key + "\"";
      Skip();
      // A value is a string only if it starts with a quote; anything else must be an integer, so
      // true, false, null and fractions fail.
      bool isString = Peek() == '"';
      if (isString ? !String(&value) : !Number(&value)) return "bad value of \"" + key + "\"";
      // emplace leaves an existing key in place and reports false, which catches a key given
      // twice.
      if (!out->emplace(key, std::make_pair(isString, value)).second)
        return "\"" + key + "\" given twice";
      Skip();
      if (Eat('}')) return End();
      if (!Eat(',')) return "',' or '}' expected";
    }
  }

 private:
  char Peek() const { return at_ < s_.size() ? s_[at_] : '\0'; }
  bool Eat(char c) {
    // Peek returns '\0' past the end, so without the bound check Eat('\0') would succeed there.
    if (Peek() != c || at_ >= s_.size()) return false;
    ++at_;
    return true;
  }
  // No '\n' is skipped because the caller has already split the content on it.
  void Skip() {
    while (at_ < s_.size() && (s_[at_] == ' ' || s_[at_] == '\t' || s_[at_] == '\r')) ++at_;
  }
  std::string End() {
    Skip();
    return at_ == s_.size() ? std::string() : "text after the object";
  }
  // Takes an optional '-' and digits, and ParseInteger rejects "-" alone, empty text and overflow.
  // In "1.5" only "1" is taken, and Read then fails on the '.' with "',' or '}' expected".
  bool Number(std::string* out) {
    size_t start = at_;
    if (Peek() == '-') ++at_;
    while (at_ < s_.size() && s_[at_] >= '0' && s_[at_] <= '9') ++at_;
    *out = std::string(s_.substr(start, at_ - start));
    return ParseInteger(*out).has_value();
  }
  static void PutUtf8(uint32_t cp, std::string* out) {
    if (cp < 0x80) {
      out->push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
      out->push_back(static_cast<char>(0xC0 | (cp >> 6)));
      out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
      out->push_back(static_cast<char>(0xE0 | (cp >> 12)));
      out->push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
      out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
      out->push_back(static_cast<char>(0xF0 | (cp >> 18)));
      out->push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
      out->push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
      out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
  }
  bool Hex4(uint32_t* v) {
    if (at_ + 4 > s_.size()) return false;
    uint32_t r = 0;
    for (int i = 0; i < 4; ++i) {
      char c = s_[at_++];
      r <<= 4;
      if (c >= '0' && c <= '9') r |= static_cast<uint32_t>(c - '0');
      else if (c >= 'a' && c <= 'f') r |= static_cast<uint32_t>(c - 'a' + 10);
      else if (c >= 'A' && c <= 'F') r |= static_cast<uint32_t>(c - 'A' + 10);
      else return false;
    }
    *v = r;
    return true;
  }
  bool String(std::string* out) {
    if (!Eat('"')) return false;
    while (at_ < s_.size()) {
      char c = s_[at_++];
      if (c == '"') return true;
      // Raw control characters must be escaped. Other bytes are copied as they are; text fields
      // are checked for UTF-8 later.
      if (static_cast<unsigned char>(c) < 0x20) return false;
      if (c != '\\') {
        out->push_back(c);
        continue;
      }
      if (at_ >= s_.size()) return false;
      char e = s_[at_++];
      switch (e) {
        case '"': case '\\': case '/': out->push_back(e); break;
        case 'b': out->push_back('\b'); break;
        case 'f': out->push_back('\f'); break;
        case 'n': out->push_back('\n'); break;
        case 'r': out->push_back('\r'); break;
        case 't': out->push_back('\t'); break;
        case 'u': {
          uint32_t cp = 0;
          if (!Hex4(&cp)) return false;
          if (cp >= 0xD800 && cp < 0xDC00) {
            uint32_t low = 0;
            if (!Eat('\\') || !Eat('u') || !Hex4(&low) || low < 0xDC00 || low > 0xDFFF) return false;
            cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
          } else if (cp >= 0xDC00 && cp <= 0xDFFF) {
            return false;
          }
          PutUtf8(cp, out);
          break;
        }
        default: return false;
      }
    }
    return false;
  }

  std::string_view s_;
  size_t at_ = 0;
};

std::string ParseJsonRow(const LogSpec& spec, std::string_view line, LogRow* row) {
  std::map<std::string, std::pair<bool, std::string>> object;
  if (std::string why = JsonObjectReader(line).Read(&object); !why.empty()) return why;
  // Missing non-time fields keep their defaults, 0 or "".
  row->values.assign(spec.fields.size(), {});
  for (size_t i = 0; i < spec.fields.size(); ++i) {
    const FieldSpec& f = spec.fields[i];
    auto it = object.find(f.column);
    if (it == object.end()) {
      if (f.kind == FieldKind::kTime) return std::string(f.column) + " missing";
      continue;
    }
    // Copies the pair before the erase, which would otherwise leave the bindings dangling. Erasing
    // each used key leaves only unknown keys in the map.
    auto [isString, value] = it->second;
    object.erase(it);
    if (f.kind == FieldKind::kText) {
      if (!isString) return std::string(f.column) + ": a text is expected";
      if (std::string why = CheckText(value); !why.empty()) return std::string(f.column) + ": " + why;
      row->values[i].text = value;
      continue;
    }
    // A quoted number such as "5" is rejected for a number field.
    std::optional<int64_t> v = isString ? std::nullopt : ParseInteger(value);
    if (!v) return std::string(f.column) + ": an integer is expected";
    if (std::string why = CheckNumber(f.kind, *v); !why.empty()) return std::string(f.column) + ": " + why;
    row->values[i].number = *v;
  }
  row->recvTime = row->values[LogTimeIndex(spec)].number;
  if (auto it = object.find(kRecvTime); it != object.end()) {
    std::optional<int64_t> v = it->second.first ? std::nullopt : ParseInteger(it->second.second);
    if (!v) return "recv_time: an integer is expected";
    if (std::string why = CheckNumber(FieldKind::kTime, *v); !why.empty()) return "recv_time: " + why;
    row->recvTime = *v;
    object.erase(it);
  }
  // Only the first unknown key in key order is reported.
  if (!object.empty()) return "unknown key \"" + object.begin()->first + "\"";
  return {};
}

bool IsBlank(std::string_view line) { return line.find_first_not_of(" \t\r") == std::string_view::npos; }

}  // namespace

bool ParseLogFile(const LogSpec& spec, std::string_view content, std::vector<LogRow>* rows,
                  std::vector<std::string>* errors) {
  rows->clear();
  errors->clear();
  std::vector<std::string_view> lines = Split(content, '\n');
  bool json = false;
  for (std::string_view line : lines) {
    if (IsBlank(line)) continue;
    // The choice is made once for the whole file from the first non-blank line.
    json = line.find_first_not_of(" \t") != std::string_view::npos &&
           line[line.find_first_not_of(" \t")] == '{';
    break;
  }
  for (size_t n = 0; n < lines.size(); ++n) {
    std::string_view line = lines[n];
    // Drops the CR of CRLF line ends before parsing.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    // front() is only reached on a non-empty line, since IsBlank covers the empty one. Only a '#'
    // in the first column marks a comment.
    if (IsBlank(line) || line.front() == '#') continue;
    LogRow row;
    std::string why = json ? ParseJsonRow(spec, line, &row) : ParseTsvRow(spec, line, &row);
    // n + 1 counts every line, blank and comment lines too, so the number matches the file.
    if (!why.empty())
      errors->push_back("line " + std::to_string(n + 1) + ": " + why);
    else if (errors->empty())
      rows->push_back(std::move(row));
  }
  if (!errors->empty()) rows->clear();
  return errors->empty();
}

}  // namespace zel::dbsvc
