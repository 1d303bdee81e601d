// trace.log: the log service's output file, rotated by size.
//
// Lines are appended with one write each (O_APPEND), so a line is never
// split by the file's end. Before a line would take a non-empty file past
// Settings::maxBytes, the file is rotated: trace.log.<keep-1> becomes
// trace.log.<keep> (the oldest is dropped), ..., trace.log becomes
// trace.log.1, and a new trace.log is started (with keep 0 the old file is
// simply removed). A line longer than maxBytes goes into a file of its own.
//
// The directory is created 0750, the files 0640 (an existing trace.log is
// set to 0640 when opened). A symbolic link is never followed at the file's
// name. Errors come back as text for the service's stderr. One thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/unique_fd.h"
#include "settings.h"

namespace zel::logsvc {

// $ZEL_ROOT/var/log/zel and the file in it.
std::string LogDir();
inline constexpr const char* kLogFileName = "trace.log";

class RotatingLogFile {
 public:
  RotatingLogFile(std::string dir, const Settings& settings);

  // Creates the directory when missing and opens trace.log for appending.
  bool Open(std::string* error);
  // Closes and opens trace.log again (after an outside rotation).
  bool Reopen(std::string* error);
  // Appends one whole line, rotating first when due. A failed rotation is
  // reported in *error but the line is still written to the current file;
  // false only when the line could not be written.
  bool Append(std::string_view line, std::string* error);
  // Flushes what was written to the disk.
  void Sync();

  const std::string& path() const { return path_; }

 private:
  bool Rotate(std::string* error);
  std::string Numbered(unsigned n) const;

  std::string dir_;
  std::string path_;
  Settings settings_;
  zel::platform::UniqueFd fd_;
  uint64_t size_ = 0;
};

}  // namespace zel::logsvc
