#include "outbreak/list_file.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "common/trace.h"
#include "outbreak/outbreak_config.h"
#include "outbreak/state_files.h"
#include "platform/file_util.h"

namespace {

constexpr size_t kComputerColumn = 121;
constexpr size_t kNameColumn = 65;
constexpr size_t kDateColumn = 20;
constexpr size_t kScanTypeColumn = 33;
constexpr size_t kSpywareActionColumn = 257;
constexpr size_t kDistinctKeyBytes = 120;

struct LineFree {
  void operator()(char* p) const { std::free(p); }
};

// Reads a file line by line into one buffer that it keeps and grows.
class LineReader {
 public:
  explicit LineReader(std::FILE* file) : file_(file) {}
  // The next line without its line end ("\n" or "\r\n"), valid until the
  // next call; *complete tells whether it had one. False at the end of the
  // file or on a read error.
  bool Next(std::string_view* line, bool* complete) {
    char* raw = buffer_.release();
    ssize_t n = getline(&raw, &capacity_, file_);
    buffer_.reset(raw);
    if (n < 0) return false;
    std::string_view text(raw, static_cast<size_t>(n));
    *complete = !text.empty() && text.back() == '\n';
    if (*complete) text.remove_suffix(1);
    if (*complete && !text.empty() && text.back() == '\r') text.remove_suffix(1);
    *line = text;
    return true;
  }

 private:
  std::FILE* file_;
  std::unique_ptr<char, LineFree> buffer_;
  size_t capacity_ = 0;
};

// The lines of a text held in memory, read as LineReader reads a file.
class TextLines {
 public:
  explicit TextLines(std::string_view text) : rest_(text) {}
  bool Next(std::string_view* line, bool* complete) {
    if (rest_.empty()) return false;
    const char* lf = static_cast<const char*>(memchr(rest_.data(), '\n', rest_.size()));
    size_t n = lf != nullptr ? static_cast<size_t>(lf - rest_.data()) : rest_.size();
    std::string_view text = rest_.substr(0, n);
    *complete = lf != nullptr;
    rest_.remove_prefix(*complete ? n + 1 : n);
    if (*complete && !text.empty() && text.back() == '\r') text.remove_suffix(1);
    *line = text;
    return true;
  }

 private:
  std::string_view rest_;
};

// Cuts the line into its columns one after the other.
class ColumnCursor {
 public:
  explicit ColumnCursor(std::string_view line) : line_(line) {}
  std::string_view Take(size_t width) {
    std::string_view part = line_.substr(std::min(pos_, line_.size()), width);
    pos_ += part.size();
    return part;
  }
  std::string_view Rest() { return Take(std::string_view::npos); }

 private:
  std::string_view line_;
  size_t pos_ = 0;
};

}  // namespace

namespace {

// Appends to *out the columns of every line that listOption selects, each
// line ending in CR LF, up to the first line shorter than the computer
// column. `afterLine` runs after each line; false from it stops.
template <typename Lines, typename AfterLine>
void ConvertLines(Lines& lines, const OutbreakAlertSettings& settings, uint32_t listOption,
                  int kind, std::string* out, AfterLine afterLine) {
  const size_t actionWidth = kind == kOutbreakSpyware
                                 ? kSpywareActionColumn
                                 : static_cast<size_t>(settings.actionLength) + 1;
  const bool scanType =
      (listOption & kListScanType) != 0 && (kind == kOutbreakVirus || kind == kOutbreakSpyware);
  std::string_view line;
  bool complete = false;
  while (lines.Next(&line, &complete)) {
    if (line.size() < kComputerColumn) break;
    ColumnCursor cursor(line);
    auto column = [&](uint32_t flag, size_t width) {
      std::string_view part = cursor.Take(width);
      if ((listOption & flag) != 0) out->append(part);
    };
    column(kListComputer, kComputerColumn);
    column(kListName, kNameColumn);
    column(kListDate, kDateColumn);
    column(kListAction, actionWidth);
    if (scanType) column(kListScanType, kScanTypeColumn);
    std::string_view rest = cursor.Rest();
    if ((listOption & kListRemainder) != 0) out->append(rest);
    out->append("\r\n");
    if (!afterLine()) break;
  }
}

}  // namespace

bool convertFormat(const OutbreakAlertSettings& settings, const char* listPath,
                   const char* outPath, uint32_t listOption, int kind) {
  if (listPath == nullptr || outPath == nullptr) return false;
  FilePtr in(std::fopen(listPath, "re"));
  if (!in) return false;
  FilePtr out(std::fopen(outPath, "we"));
  if (!out) return false;
  LineReader reader(in.get());
  // Lines gather in a buffer that goes out in large writes.
  constexpr size_t kFlushBytes = 65536;
  std::string pending;
  pending.reserve(kFlushBytes + 4096);
  bool written = true;
  auto flush = [&] {
    written = written && std::fwrite(pending.data(), 1, pending.size(), out.get()) == pending.size();
    pending.clear();
    return written;
  };
  ConvertLines(reader, settings, listOption, kind, &pending,
               [&] { return pending.size() < kFlushBytes || flush(); });
  flush();
  if (std::ferror(in.get()) != 0) {
    ZEL_TRACE(5, "[convertFormat] Error occurs when read source tmp file. ferror() = 0x%08X",
              static_cast<unsigned>(std::ferror(in.get())));
  }
  return written && std::fflush(out.get()) == 0;
}

bool convertFormat(const OutbreakAlertSettings& settings, std::string_view list,
                   const char* outPath, uint32_t listOption, int kind, std::string* converted) {
  if (outPath == nullptr || converted == nullptr) return false;
  FilePtr out(std::fopen(outPath, "we"));
  if (!out) return false;
  const size_t start = converted->size();
  TextLines lines(list);
  ConvertLines(lines, settings, listOption, kind, converted, [] { return true; });
  const size_t n = converted->size() - start;
  return std::fwrite(converted->data() + start, 1, n, out.get()) == n &&
         std::fflush(out.get()) == 0;
}

void keepMailCopy(const char* path) {
  uint32_t debug = 0;
  if (path == nullptr || !zel::outbreak::ReadOutbreakDword("debug", &debug) || debug != 1) return;
  std::string copy = std::string(path) + ".log";
  if (copy.size() > 2047) return;
  std::string content;
  if (!zel::platform::ReadWholeFile(path, &content)) return;
  if (!zel::platform::AtomicWriteFile(copy, content, 0600)) return;
  ZEL_TRACE(6, "[OutbreakAlertEMail] debug: the mail was kept as %s.", copy.c_str());
}

int countListLines(std::FILE* file) {
  if (file == nullptr) return 0;
  std::rewind(file);
  // A complete line is one that ends in a line feed: count those.
  int lines = 0;
  char buffer[65536];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0)
    lines += countListLines(std::string_view(buffer, n));
  return lines;
}

int countListLines(std::string_view list) {
  if (list.empty()) return 0;
  int lines = 0;
  const char* end = list.data() + list.size();
  for (const char* p = list.data();
       (p = static_cast<const char*>(memchr(p, '\n', static_cast<size_t>(end - p)))) != nullptr;
       ++p)
    ++lines;
  return lines;
}

int countDistinctSources(std::string_view list, int rows) {
  if (rows < 1) return 0;
  if (rows == 1) return 1;
  TextLines lines(list);
  std::string_view line;
  bool complete = false;
  if (!lines.Next(&line, &complete)) return 0;
  // A key is what the file function's zero-padded slot holds, without the
  // padding: the first 120 bytes less their trailing NULs. Two slots are
  // equal exactly when these are.
  try {
    std::unordered_set<std::string_view> seen;
    seen.reserve(static_cast<size_t>(rows));
    for (int used = 0; used < rows && lines.Next(&line, &complete); ++used) {
      std::string_view key = line.substr(0, kDistinctKeyBytes);
      while (!key.empty() && key.back() == '\0') key.remove_suffix(1);
      seen.insert(key);
    }
    return static_cast<int>(seen.size());
  } catch (const std::bad_alloc&) {
    return 0;
  }
}

int countDistinctSources(std::FILE* file, int rows) {
  if (file == nullptr || rows < 1) return 0;
  if (rows == 1) return 1;
  std::rewind(file);
  LineReader reader(file);
  std::string_view line;
  bool complete = false;
  if (!reader.Next(&line, &complete)) return 0;
  // The computer columns in one table of fixed, zero-padded slots, counted
  // by a hash set of whole slots: as many as a byte-wise sort of the slots
  // would show apart, without the sort or an allocation per row.
  constexpr size_t kSlot = kDistinctKeyBytes + 1;
  try {
    std::vector<char> table(static_cast<size_t>(rows) * kSlot, '\0');
    std::unordered_set<std::string_view> seen;
    seen.reserve(static_cast<size_t>(rows));
    for (size_t used = 0; used < static_cast<size_t>(rows) && reader.Next(&line, &complete);
         ++used) {
      char* slot = table.data() + used * kSlot;
      memcpy(slot, line.data(), std::min(line.size(), kDistinctKeyBytes));
      seen.insert(std::string_view(slot, kSlot));
    }
    return static_cast<int>(seen.size());
  } catch (const std::bad_alloc&) {
    return 0;
  }
}
