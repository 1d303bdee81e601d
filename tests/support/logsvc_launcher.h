// The log service zel-logsvc as a real peer for tests and benchmarks.
//
// LogServiceLauncher starts build/bin/zel-logsvc in the machine root that
// ZEL_ROOT names when it is constructed (make a TestRoot first), waits
// until the service listens on "Log_ServerNamePipe", reads trace.log back
// line by line, and stops the service with SIGTERM (at the latest when
// destroyed). The service's stderr goes to $ZEL_ROOT/zel-logsvc.out.
// Construction throws std::runtime_error with the service's output when it
// does not come up; a missing program is a failure, not a skip. Not
// thread-safe: one test thread owns each object.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "support/peers.h"

namespace zel::test {

// One line of trace.log, its escapes undone (services/logsvc/trace_line.h
// describes the layout).
struct LoggedTrace {
  std::string time;  // "2026-12-13T01:34:55Z"
  uint32_t processId = 0;
  uint32_t threadId = 0;
  char levelClass = 0;  // F, E, W, I, N, D or '-'
  int level = 0;
  std::string sourceFile;
  int line = 0;
  std::string text;  // UTF-8, "[module][executable]message"
};

// Parses one line (without its LF). False when it is not a trace line.
bool ParseTraceLine(std::string_view line, LoggedTrace* out);

class LogServiceLauncher {
 public:
  // `args` are added to the command line (e.g. {"--daemon"} is not for
  // this class: it waits for a foreground service).
  explicit LogServiceLauncher(std::vector<std::string> args = {});
  ~LogServiceLauncher();
  LogServiceLauncher(const LogServiceLauncher&) = delete;
  LogServiceLauncher& operator=(const LogServiceLauncher&) = delete;

  // $ZEL_ROOT/var/log/zel/trace.log, and its rotated file `n` (1 = newest).
  std::string LogPath() const;
  std::string RotatedPath(unsigned n) const;
  std::string SocketPath() const;

  // The raw lines of a log file (LF removed), and trace.log parsed.
  std::vector<std::string> RawLines(const std::string& path) const;
  std::vector<LoggedTrace> Lines() const;
  // Waits until trace.log holds at least `count` lines.
  bool WaitForLines(size_t count, milliseconds timeout = milliseconds(10000)) const;

  // What the service wrote to stderr so far.
  std::string Output() const;
  // SIGTERM and wait: the wait status (-1 when it had already stopped).
  int Stop();
  PeerProcess& process() { return *process_; }

 private:
  std::string root_;
  std::unique_ptr<PeerProcess> process_;
};

}  // namespace zel::test
