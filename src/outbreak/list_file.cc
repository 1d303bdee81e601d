#include "outbreak/list_file.h"

#include <algorithm>
#include <cstdlib>
#include <string>
#include <string_view>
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

// Reads one line into *line without its line end ("\n" or "\r\n");
// *complete tells whether it had one. False at the end of the file or on a
// read error.
bool ReadLine(std::FILE* file, std::string* line, bool* complete) {
  char* raw = nullptr;
  size_t cap = 0;
  ssize_t n = getline(&raw, &cap, file);
  std::unique_ptr<char, LineFree> owner(raw);
  if (n < 0) return false;
  line->assign(raw, static_cast<size_t>(n));
  *complete = !line->empty() && line->back() == '\n';
  if (*complete) line->pop_back();
  if (*complete && !line->empty() && line->back() == '\r') line->pop_back();
  return true;
}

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

bool convertFormat(const OutbreakAlertSettings& settings, const char* listPath,
                   const char* outPath, uint32_t listOption, int kind) {
  if (listPath == nullptr || outPath == nullptr) return false;
  FilePtr in(std::fopen(listPath, "re"));
  if (!in) return false;
  FilePtr out(std::fopen(outPath, "we"));
  if (!out) return false;
  const size_t actionWidth = kind == kOutbreakSpyware
                                 ? kSpywareActionColumn
                                 : static_cast<size_t>(settings.actionLength) + 1;
  std::string converted;
  std::string line;
  bool complete = false;
  while (ReadLine(in.get(), &line, &complete)) {
    if (line.size() < kComputerColumn) break;
    ColumnCursor cursor(line);
    auto column = [&](uint32_t flag, size_t width) {
      std::string_view part = cursor.Take(width);
      if ((listOption & flag) != 0) converted.append(part);
    };
    column(kListComputer, kComputerColumn);
    column(kListName, kNameColumn);
    column(kListDate, kDateColumn);
    column(kListAction, actionWidth);
    if ((listOption & kListScanType) != 0 && (kind == kOutbreakVirus || kind == kOutbreakSpyware)) {
      column(kListScanType, kScanTypeColumn);
    }
    std::string_view rest = cursor.Rest();
    if ((listOption & kListRemainder) != 0) converted.append(rest);
    converted.append("\r\n");
  }
  if (std::ferror(in.get()) != 0) {
    ZEL_TRACE(5, "[convertFormat] Error occurs when read source tmp file. ferror() = 0x%08X",
              static_cast<unsigned>(std::ferror(in.get())));
  }
  if (std::fwrite(converted.data(), 1, converted.size(), out.get()) != converted.size()) {
    return false;
  }
  return std::fflush(out.get()) == 0;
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
  int lines = 0;
  std::string line;
  bool complete = false;
  while (ReadLine(file, &line, &complete)) {
    if (complete) ++lines;
  }
  return lines;
}

int countDistinctSources(std::FILE* file, int rows) {
  if (file == nullptr || rows < 1) return 0;
  if (rows == 1) return 1;
  std::rewind(file);
  std::string line;
  bool complete = false;
  if (!ReadLine(file, &line, &complete)) return 0;
  std::vector<std::string> keys;
  keys.reserve(static_cast<size_t>(rows));
  while (keys.size() < static_cast<size_t>(rows) && ReadLine(file, &line, &complete)) {
    keys.push_back(line.substr(0, kDistinctKeyBytes));
  }
  if (keys.empty()) return 0;
  std::sort(keys.begin(), keys.end());
  int distinct = 1;
  for (size_t i = 1; i < keys.size(); ++i) {
    if (keys[i] != keys[i - 1]) ++distinct;
  }
  return distinct;
}
