// The log service's loop: accepts clients on "Log_ServerNamePipe", reads
// one "LOG_WRITE" message per connection and appends its line to the
// rotating log file.
//
// One thread serves everything with poll(): up to kMaxClients connections
// are open at once, each waiting at most kClientTimeoutMs for its message,
// so a slow or silent client holds up nobody; more clients wait in the
// listen backlog. Peers are checked by credentials (platform/seqpacket.h);
// a refused peer is counted and reported. A malformed message is dropped
// and counted; the service never stops for a client's sake.
//
// Signals arrive through a signalfd: SIGTERM and SIGINT stop the loop,
// SIGHUP reopens the log file, SIGUSR1 prints the stats line. On stop the
// service takes every client that is already queued, writes the messages
// that have arrived, flushes the file and removes its socket.
//
// Its own problems go to stderr, never through the library's trace (the
// trace would come back to this very service).
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "log_file.h"
#include "log_message.h"
#include "platform/deadline.h"
#include "platform/seqpacket.h"

namespace zel::logsvc {

inline constexpr int kListenBacklog = 512;
inline constexpr size_t kMaxClients = 256;
inline constexpr uint64_t kClientTimeoutMs = 5000;

struct Stats {
  uint64_t lines = 0;          // traces written
  uint64_t malformed = 0;      // messages dropped as malformed
  uint64_t empty = 0;          // connections closed without a message
  uint64_t timedOut = 0;       // connections that sent nothing in time
  uint64_t refused = 0;        // peers refused by the credential check
  uint64_t writeFailures = 0;  // lines lost because the file could not be written
};

// "lines=.. malformed=.. empty=.. timed_out=.. refused=.. write_failures=.."
std::string FormatStats(const Stats& stats);

class LogServer {
 public:
  // `file` must be open and outlive the server; `err` receives reports.
  LogServer(RotatingLogFile* file, FILE* err);

  // Listens on the log service's pipe: 0, or a Windows error number (231:
  // another log service holds the name).
  uint32_t Listen();
  const std::string& socketPath() const { return listener_.path(); }

  // Serves until SIGTERM or SIGINT is read from `signalFd` (a signalfd for
  // SIGTERM, SIGINT, SIGHUP and SIGUSR1). Returns after the clean stop.
  void Run(int signalFd);

  const Stats& stats() const { return stats_; }

 private:
  struct Client {
    zel::platform::SeqPacketConn conn;
    zel::platform::Deadline deadline = zel::platform::Deadline::Never();
  };

  void AcceptQueued();
  // Reads the client's message when one is there; true when the client is
  // done with (and may be closed).
  bool Serve(Client& client);
  void Write(const LogRecord& record);
  // Handles one signal; false when it asks to stop.
  bool OnSignal(int signalFd);
  void Drain();
  bool ListenerHasQueued() const;
  int PollTimeoutMs() const;

  RotatingLogFile* file_;
  FILE* err_;
  zel::platform::SeqPacketListener listener_;
  std::vector<Client> clients_;
  Stats stats_;
  bool writeFailing_ = false;
  uint64_t reportsLeft_ = 20;  // malformed and refused peers reported before only counting
};

}  // namespace zel::logsvc
