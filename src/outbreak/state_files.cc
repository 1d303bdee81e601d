#include "outbreak/state_files.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "common/trace.h"
#include "outbreak/alert_clock.h"
#include "outbreak/alert_settings.h"
#include "outbreak/outbreak_config.h"
#include "platform/codepage.h"
#include "platform/file_util.h"
#include "platform/profile.h"
#include "platform/root.h"

using zel::outbreak::AlertNow;

namespace {

constexpr mode_t kRecordFileMode = 0640;

// Writes one spyware stamp; a failure (the alert goes on without it) is
// traced, so that a stamp that stays behind can be explained.
void WriteSpywareStamp(const char* key, const char* value, const std::string& ini) {
  if (zel::platform::WritePrivateProfileStringA(zel::outbreak::kSpywareSection, key, value,
                                                ini.c_str()) == 0) {
    ZEL_TRACE(87, "[OutBrkAlert] Failed to write %s to %s, err = %d", key, ini.c_str(),
              zel::platform::ProfileLastError());
  }
}

void RotateSpywareStamps() {
  const std::string ini = ZelscanPath();
  char current[12] = {};
  zel::platform::GetPrivateProfileStringA(zel::outbreak::kSpywareSection, "Stamp_Current", "",
                                          current, sizeof current, ini.c_str());
  if (current[0] != '\0') WriteSpywareStamp("Stamp_Last", current, ini);
  char now[12] = {};
  snprintf(now, sizeof now, "%d", static_cast<int32_t>(AlertNow()));
  WriteSpywareStamp("Stamp_Current", now, ini);
}

void RotateVirusStamps() {
  if (!zel::outbreak::OpenOutbreakKey()) return;
  uint32_t current = 0;
  zel::outbreak::ReadOutbreakDword("Stamp_Current", &current);
  if (current != 0) zel::outbreak::WriteOutbreakDword("Stamp_Last", current);
  zel::outbreak::WriteOutbreakDword("Stamp_Current", static_cast<uint32_t>(AlertNow()));
}

bool FileExists(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

// The record files of one kind, and the operation their traces name.
struct RecordFiles {
  const char* operation;
  const char* currentName;
  const char* lastName;
};
constexpr RecordFiles kVirusRecords{"LogOutbreakEvent", "Outbreak_Current.log",
                                    "Outbreak_Last.log"};
constexpr RecordFiles kSpywareRecords{"LogSpywareOutbreakEvent", "Spyware_Outbreak_Current.log",
                                      "Spyware_Outbreak_Last.log"};

// Writes `content` as the current record file, after moving the current
// one to the last one's name.
void WriteRecordFile(const RecordFiles& files, const std::vector<std::string>& content) {
  char base[260] = {};
  int err = zel::outbreak::ReadLocalPath(base, sizeof base);
  if (err != 0) {
    ZEL_TRACE(5, "[%s] RegOpenKeyEx Failed. err = %d", files.operation, err);
    return;
  }
  const std::string dir = std::string(base) + "Log";
  const std::string current = dir + "/" + files.currentName;
  const std::string last = dir + "/" + files.lastName;
  if (FileExists(current)) {
    if (FileExists(last)) unlink(last.c_str());
    rename(current.c_str(), last.c_str());
  }
  zel::platform::MakeDirs(dir, 0750);
  // A copy of the list for the console: not flushed to disk, which for a
  // long list would hold up the alert's other file writes for as long.
  zel::platform::AtomicWriteFile(current, content, kRecordFileMode,
                                 zel::platform::Durability::kCached);
}

// The answer is UTF-16LE bytes; a multi-byte code page may need more bytes
// than the answer has, so the conversion sizes its own output. Converted a
// piece at a time, so that a long answer is not held once more as wide
// text.
void WriteRecordFiles(const RecordFiles& files, std::string_view answer) {
  constexpr size_t kPieceBytes = 131072;
  RecordText text;
  for (size_t at = 0; at < answer.size(); at += kPieceBytes)
    text.Add(answer.substr(at, kPieceBytes));
  WriteRecordFile(files, text.Take());
}

// The bytes of wide text, as the answer held them.
std::string_view BytesOf(std::u16string_view text) {
  return std::string_view(reinterpret_cast<const char*>(text.data()), text.size() * 2);
}

}  // namespace

void RecordText::Add(std::string_view bytes) {
  if (failed_ || bytes.empty()) return;
  wide_.clear();
  if (high_ != 0) wide_.push_back(high_);
  high_ = 0;
  units_.AppendTo(&wide_, bytes);
  // Never convert the two halves of a pair apart.
  if (!wide_.empty() && wide_.back() >= 0xD800 && wide_.back() <= 0xDBFF) {
    high_ = wide_.back();
    wide_.pop_back();
  }
  Convert(wide_);
}

void RecordText::Convert(std::u16string_view units) {
  if (units.empty()) return;
  if (zel::platform::FromWide(zel::platform::kCodePageAnsi, units, &narrow_) != 0) {
    failed_ = true;
    chunks_.clear();
    return;
  }
  std::string_view text = narrow_;
  if (chunks_.empty() || chunks_.back().size() >= kChunkBytes) {
    // An LF right after the full chunk's last CR ends the same line: it
    // stays with it.
    if (!chunks_.empty() && chunks_.back().back() == '\r' && text.starts_with('\n')) {
      chunks_.back().push_back('\n');
      text.remove_prefix(1);
    }
    chunks_.emplace_back();
    chunks_.back().reserve(kChunkBytes + text.size() + text.size() / 8);
  }
  AppendCrLf(&chunks_.back(), text);
}

std::vector<std::string> RecordText::Take() {
  if (!failed_ && high_ != 0) {
    char16_t alone = high_;
    Convert(std::u16string_view(&alone, 1));
  }
  std::vector<std::string> text;
  if (!failed_) text.swap(chunks_);
  *this = RecordText();
  return text;
}

void LogOutbreakEventText(const std::vector<std::string>& text) {
  WriteRecordFile(kVirusRecords, text);
}

void AppendCrLf(std::string* out, std::string_view text) {
  while (!text.empty()) {
    size_t lf = text.find('\n');
    if (lf == std::string_view::npos) {
      out->append(text);
      return;
    }
    out->append(text.data(), lf);
    if (out->empty() || out->back() != '\r') out->push_back('\r');
    out->push_back('\n');
    text.remove_prefix(lf + 1);
  }
}

std::string ToCrLf(std::string_view text) {
  std::string out;
  out.reserve(text.size() + text.size() / 16);
  AppendCrLf(&out, text);
  return out;
}

void rotateAlertStamps(int kind) {
  if (kind == kOutbreakSpyware) {
    RotateSpywareStamps();
  } else {
    RotateVirusStamps();
  }
}

void storeDetectionCount(uint32_t count) {
  zel::outbreak::WriteOutbreakDword("Count_Current", count);
}

void LogOutbreakEvent(const std::string& answer) {
  WriteRecordFiles(kVirusRecords, answer);
}

void LogSpywareOutbreakEvent(const std::string& answer) {
  WriteRecordFiles(kSpywareRecords, answer);
}

void LogSpywareOutbreakEvent(std::u16string_view answer) {
  WriteRecordFiles(kSpywareRecords, BytesOf(answer));
}
