/*
 * Parses and edits INI text in memory. NextLine splits the text into lines with their line ends,
 * Classify sorts each line into blank, comment, section header, key or other, and names match
 * ignoring ASCII case only. Value and key-name lookups read only the first section of a name. Edit
 * rebuilds the text from the byte ranges of the lines it keeps, so untouched lines keep their
 * exact bytes and line ends.
 */
#include "platform/profile_text.h"

#include <cstddef>

namespace zel::platform::profile_text {
namespace {

// The UTF-8 byte order mark, which Classify skips only at the very start of the text.
constexpr std::string_view kBom = "\xEF\xBB\xBF";

// A '\r' left inside a line's content counts as blank.
bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; }

char FoldAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool SameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (FoldAscii(a[i]) != FoldAscii(b[i])) return false;
  return true;
}

// One line of the text: its content without the line end, where it starts,
// and where the next line starts.
struct Line {
  std::string_view content;
  std::string_view eol;  // "\n", "\r\n" or "" for a last line without one
  size_t begin = 0;
  size_t next = 0;
};

// Returns false at the end, so a text ending in '\n' yields no empty last line. Example: "a\r\nb"
// gives content "a", eol "\r\n", next 3, then "b", an empty eol, next 4.
bool NextLine(std::string_view text, size_t* pos, Line* line) {
  if (*pos >= text.size()) return false;
  size_t begin = *pos;
  size_t lf = text.find('\n', begin);
  size_t end = lf == std::string_view::npos ? text.size() : lf;
  size_t contentEnd = end;
  if (lf != std::string_view::npos && contentEnd > begin && text[contentEnd - 1] == '\r')
    --contentEnd;
  line->content = text.substr(begin, contentEnd - begin);
  line->eol = lf == std::string_view::npos ? std::string_view() : text.substr(contentEnd, lf + 1 - contentEnd);
  line->begin = begin;
  line->next = lf == std::string_view::npos ? text.size() : lf + 1;
  *pos = line->next;
  return true;
}

enum class Kind { kBlank, kComment, kSection, kKey, kOther };

struct Entry {
  Kind kind = Kind::kOther;
  std::string_view name;      // section or key name, trimmed
  std::string_view value;     // key value, trimmed, quotes still on
  size_t valueStart = 0;      // offset in the line's content where the value begins
};

// The last ']' ends a section name, so "[a]b]" names "a]b"; a '[' line without ']' is kOther.
Entry Classify(const Line& line) {
  std::string_view content = line.content;
  if (line.begin == 0 && content.substr(0, kBom.size()) == kBom) content.remove_prefix(kBom.size());
  Entry e;
  std::string_view t = Trim(content);
  if (t.empty()) {
    e.kind = Kind::kBlank;
    return e;
  }
  if (t.front() == ';') {
    e.kind = Kind::kComment;
    return e;
  }
  if (t.front() == '[') {
    size_t close = t.rfind(']');
    if (close == std::string_view::npos) return e;  // kOther
    e.kind = Kind::kSection;
    e.name = Trim(t.substr(1, close - 1));
    return e;
  }
  // The first '=' splits the line: "a=b=c" is key "a" with value "b=c".
  size_t eq = content.find('=');
  if (eq == std::string_view::npos) return e;  // kOther: a name without a value
  e.kind = Kind::kKey;
  e.name = Trim(content.substr(0, eq));
  size_t v = eq + 1;
  while (v < content.size() && IsBlank(content[v])) ++v;
  e.value = Trim(content.substr(v));
  // Measured from line.content, not the BOM-stripped view, so Edit can cut the raw line at this
  // offset.
  e.valueStart = static_cast<size_t>(content.data() + v - line.content.data());
  return e;
}

std::string_view Unquote(std::string_view v) {
  if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front())
    return v.substr(1, v.size() - 2);
  return v;
}

// Calls f(line, entry) for every line of the first section named `section`
// after its header, until f returns false. Returns false when the section
// does not exist.
template <typename F>
bool ForEachInFirstSection(std::string_view text, std::string_view section, F f) {
  section = Trim(section);
  size_t pos = 0;
  Line line;
  bool inside = false;
  while (NextLine(text, &pos, &line)) {
    Entry e = Classify(line);
    // Any header ends the first matching section, so later sections of the same name are never
    // visited; lines before the first header belong to none.
    if (e.kind == Kind::kSection) {
      if (inside) return true;
      inside = SameName(e.name, section);
      continue;
    }
    if (inside && !f(line, e)) return true;
  }
  return inside;
}

// Keeps the first spelling; later names differing only in ASCII case are dropped.
void AddUnique(std::vector<std::string_view>* names, std::string_view name) {
  for (std::string_view n : *names)
    if (SameName(n, name)) return;
  names->push_back(name);
}

// The first line's ending decides the one used for new lines; a text without '\n' gets "\n".
std::string_view FileLineEnd(std::string_view text) {
  size_t lf = text.find('\n');
  if (lf != std::string_view::npos && lf > 0 && text[lf - 1] == '\r') return "\r\n";
  return "\n";
}

}  // namespace

std::string_view Trim(std::string_view s) {
  while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
  return s;
}

std::optional<std::string_view> FindValue(std::string_view text, std::string_view section,
                                          std::string_view key) {
  key = Trim(key);
  std::optional<std::string_view> found;
  ForEachInFirstSection(text, section, [&](const Line&, const Entry& e) {
    if (e.kind == Kind::kKey && SameName(e.name, key)) {
      // Trimmed, then one pair of matching quotes removed, so blanks inside quotes stay.
      found = Unquote(e.value);
      return false;
    }
    return true;
  });
  return found;
}

std::vector<std::string_view> SectionNames(std::string_view text) {
  std::vector<std::string_view> names;
  size_t pos = 0;
  Line line;
  while (NextLine(text, &pos, &line)) {
    Entry e = Classify(line);
    if (e.kind == Kind::kSection) AddUnique(&names, e.name);
  }
  return names;
}

std::vector<std::string_view> KeyNames(std::string_view text, std::string_view section) {
  std::vector<std::string_view> names;
  ForEachInFirstSection(text, section, [&](const Line&, const Entry& e) {
    if (e.kind == Kind::kKey) AddUnique(&names, e.name);
    return true;
  });
  return names;
}

bool IsWritable(std::string_view section, std::optional<std::string_view> key,
                std::optional<std::string_view> value) {
  // Line breaks are sought before trimming, since Trim would strip a trailing '\r'; the key's
  // first character is judged after trimming, as Edit writes the trimmed key.
  auto hasLineEnd = [](std::string_view s) { return s.find_first_of("\r\n") != std::string_view::npos; };
  if (hasLineEnd(section)) return false;
  if (key) {
    std::string_view k = Trim(*key);
    if (hasLineEnd(*key) || k.find('=') != std::string_view::npos) return false;
    if (!k.empty() && (k.front() == ';' || k.front() == '[')) return false;
  }
  return !(value && hasLineEnd(*value));
}

bool Edit(std::string* text, std::string_view section, std::optional<std::string_view> key,
          std::optional<std::string_view> value) {
  // in views *text, so *text is replaced only once out is complete; the lines and entries point
  // into it.
  const std::string_view in = *text;
  const std::string_view eol = FileLineEnd(in);
  section = Trim(section);
  if (key) key = Trim(*key);

  std::vector<Line> lines;
  std::vector<Entry> entries;
  {
    size_t pos = 0;
    Line line;
    while (NextLine(in, &pos, &line)) {
      lines.push_back(line);
      entries.push_back(Classify(line));
    }
  }

  // The lines of every section of this name, and the bounds of the first.
  size_t firstHeader = lines.size();
  // Marks each header of this name and the lines below it, across duplicate sections; firstHeader
  // stays lines.size() when none exists.
  std::vector<bool> inNamedSection(lines.size(), false);
  bool inside = false;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (entries[i].kind == Kind::kSection) {
      inside = SameName(entries[i].name, section);
      if (inside && firstHeader == lines.size()) firstHeader = i;
    }
    inNamedSection[i] = inside;
  }
  size_t firstEnd = lines.size();
  for (size_t i = firstHeader + 1; i < lines.size(); ++i)
    if (entries[i].kind == Kind::kSection) {
      firstEnd = i;
      break;
    }

  std::string out;
  out.reserve(in.size() + 64 + (key ? key->size() : 0) + (value ? value->size() : 0));
  auto keep = [&](size_t i) { out.append(in.substr(lines[i].begin, lines[i].next - lines[i].begin)); };

  // A null key drops every section of this name together with its header.
  if (!key) {
    bool changed = false;
    for (size_t i = 0; i < lines.size(); ++i) {
      if (inNamedSection[i]) {
        changed = true;
        continue;
      }
      keep(i);
    }
    if (changed) *text = std::move(out);
    return changed;
  }

  // Only lines of the first section qualify, so the same key under a later duplicate section is
  // left alone.
  auto isKeyLine = [&](size_t i) {
    return i > firstHeader && i < firstEnd && entries[i].kind == Kind::kKey &&
           SameName(entries[i].name, *key);
  };

  // Every matching key line in the first section goes, duplicates included.
  if (!value) {
    bool changed = false;
    for (size_t i = 0; i < lines.size(); ++i) {
      if (isKeyLine(i)) {
        changed = true;
        continue;
      }
      keep(i);
    }
    if (changed) *text = std::move(out);
    return changed;
  }

  // No such section: header and key are appended, after a missing final line end. Example: "a=1"
  // gives "a=1\n[s]\nk=v\n".
  if (firstHeader == lines.size()) {
    out.assign(in);
    if (!out.empty() && out.back() != '\n') out.append(eol);
    out.append("[").append(section).append("]").append(eol);
    out.append(*key).append("=").append(*value).append(eol);
    *text = std::move(out);
    return true;
  }

  size_t existing = lines.size();
  for (size_t i = firstHeader + 1; i < firstEnd; ++i)
    if (isKeyLine(i)) {
      existing = i;
      break;
    }
  if (existing < lines.size()) {
    const Line& l = lines[existing];
    // Keep the formatting before the old value; but a new value that brings
    // its own leading blanks goes right after the '=', so that rewriting it
    // does not pile blanks up.
    std::string_view prefix = l.content.substr(0, entries[existing].valueStart);
    size_t eq = l.content.find('=');
    if (!value->empty() && IsBlank(value->front()) &&
        eq != std::string_view::npos && eq < prefix.size())
      prefix = l.content.substr(0, eq + 1);
    // Example: "k = old" with value "new" has prefix "k = " and becomes "k = new"; value " new"
    // shrinks the prefix to "k =", giving the same line. An unchanged line returns false.
    if (l.content.substr(prefix.size()) == *value) return false;
    out.assign(in.substr(0, l.begin));
    out.append(prefix).append(*value).append(l.eol);
    out.append(in.substr(l.next));
    *text = std::move(out);
    return true;
  }

  // The key goes after the last non-blank line of the first section: "[s]\na=1\n\n[t]" puts "k=v"
  // after "a=1", keeping the blank line before "[t]".
  size_t after = firstHeader;  // the new key goes after this line
  for (size_t i = firstHeader + 1; i < firstEnd; ++i)
    if (entries[i].kind != Kind::kBlank) after = i;
  out.assign(in.substr(0, lines[after].next));
  if (lines[after].eol.empty()) out.append(eol);
  out.append(*key).append("=").append(*value).append(eol);
  out.append(in.substr(lines[after].next));
  *text = std::move(out);
  return true;
}

}  // namespace zel::platform::profile_text
