/*
 * Runs the log service's single-threaded poll loop over a signalfd, the listening pipe and up to
 * kMaxClients connections. Each client sends one message: Serve reads it, ParseLogWrite checks it,
 * and Write appends it through the RotatingLogFile before the connection is dropped. stats_ counts
 * each outcome, and reportsLeft_ caps the stderr reports. A stop ends the loop and goes through
 * Drain.
 */
#include "server.h"

#include <errno.h>
#include <poll.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <ctime>

#include "common/log_write.h"
#include "dbclient/service_side.h"
#include "log_message.h"
#include "platform/win_error.h"
#include "trace_line.h"

namespace zel::logsvc {
namespace {

using zel::platform::Deadline;
using zel::platform::kWinAccessDenied;
using zel::platform::kWinBrokenPipe;
using zel::platform::kWinInvalidData;
using zel::platform::kWinSemTimeout;
using zel::platform::kWinSuccess;

// A pause before accepting again after accept itself failed (out of
// descriptors, say), so the loop does not spin.
constexpr int kAcceptRetryMs = 100;
// How long a stop waits for clients that connected but have not sent yet.
constexpr uint64_t kStopGraceMs = 200;

}  // namespace

std::string FormatStats(const Stats& s) {
  char buf[256];
  snprintf(buf, sizeof buf,
           "lines=%llu malformed=%llu empty=%llu timed_out=%llu refused=%llu write_failures=%llu",
           static_cast<unsigned long long>(s.lines), static_cast<unsigned long long>(s.malformed),
           static_cast<unsigned long long>(s.empty), static_cast<unsigned long long>(s.timedOut),
           static_cast<unsigned long long>(s.refused),
           static_cast<unsigned long long>(s.writeFailures));
  return buf;
}

LogServer::LogServer(RotatingLogFile* file, FILE* err) : file_(file), err_(err) {}

uint32_t LogServer::Listen() { return listener_.Listen(zel::trace::kLogServerPipeName, kListenBacklog); }

void LogServer::AcceptQueued() {
  // Accepts without waiting until nothing is queued or the client table is full. The rest stay
  // queued for a later round.
  while (clients_.size() < kMaxClients) {
    Client client;
    zel::platform::PeerCred refused;
    uint32_t r = listener_.Accept(Deadline::AfterMs(0), &client.conn, &refused);
    if (r == kWinSemTimeout) return;
    if (r == kWinAccessDenied) {
      ++stats_.refused;
      if (reportsLeft_ > 0) {
        --reportsLeft_;
        fprintf(err_, "zel-logsvc: refused a client: pid %d uid %u gid %u\n", refused.pid,
                refused.uid, refused.gid);
      }
      // A refused peer does not end the pass; the next queued one is tried.
      continue;
    }
    if (r != kWinSuccess) {
      fprintf(err_, "zel-logsvc: accept failed (error %u)\n", r);
      poll(nullptr, 0, kAcceptRetryMs);
      return;
    }
    client.deadline = Deadline::AfterMs(kClientTimeoutMs);
    clients_.push_back(std::move(client));
  }
}

// Returns true when the client is done and can be dropped, and false to keep waiting for its
// message.
bool LogServer::Serve(Client& client) {
  std::u16string text;
  uint32_t r = zel::dbclient::ReadTextMessage(client.conn, Deadline::AfterMs(0), &text);
  if (r == kWinSemTimeout) {
    // Readable but without a whole message yet: the client is kept until its deadline, then
    // counted as timed out.
    if (!client.deadline.expired()) return false;
    ++stats_.timedOut;
    return true;
  }
  if (r == kWinBrokenPipe) {
    ++stats_.empty;
    return true;
  }
  LogRecord record;
  ParseResult parsed = ParseResult::kOk;
  if (r == kWinSuccess) parsed = ParseLogWrite(text, &record);
  if (r != kWinSuccess || parsed != ParseResult::kOk) {
    ++stats_.malformed;
    if (reportsLeft_ > 0) {
      --reportsLeft_;
      fprintf(err_, "zel-logsvc: dropped a malformed message from pid %d: %s\n",
              client.conn.peer().pid,
              r == kWinSuccess ? Describe(parsed)
                               : (r == kWinInvalidData ? "bad size" : "read failed"));
    }
    return true;
  }
  Write(record);
  return true;
}

void LogServer::Write(const LogRecord& record) {
  std::string error;
  std::string line = FormatTraceLine(record, static_cast<int64_t>(time(nullptr)));
  bool written = file_->Append(line, &error);
  if (written) {
    ++stats_.lines;
    // writeFailing_ allows one report when writes start failing and one when they work again,
    // instead of one report per lost line.
    if (writeFailing_) {
      fprintf(err_, "zel-logsvc: writing %s again\n", file_->path().c_str());
      writeFailing_ = false;
    }
    // A failed rotation comes back in error even when the line was written.
    if (!error.empty()) fprintf(err_, "zel-logsvc: %s\n", error.c_str());
    return;
  }
  ++stats_.writeFailures;
  if (!writeFailing_) {
    fprintf(err_, "zel-logsvc: %s; lines are lost and counted until it works again\n",
            error.c_str());
    writeFailing_ = true;
  }
}

bool LogServer::OnSignal(int signalFd) {
  signalfd_siginfo info;
  ssize_t n = read(signalFd, &info, sizeof info);
  // A short or failed read, such as nothing pending, keeps the loop running.
  if (n != static_cast<ssize_t>(sizeof info)) return true;
  switch (info.ssi_signo) {
    case SIGTERM:
    case SIGINT:
      return false;
    case SIGHUP: {
      std::string error;
      if (!file_->Reopen(&error)) fprintf(err_, "zel-logsvc: %s\n", error.c_str());
      return true;
    }
    case SIGUSR1:
      fprintf(err_, "zel-logsvc: stats %s\n", FormatStats(stats_).c_str());
      return true;
    default:
      return true;
  }
}

int LogServer::PollTimeoutMs() const {
  // Returns -1 (wait without end) when there are no clients, and otherwise the soonest client
  // deadline.
  int timeout = -1;
  for (const Client& c : clients_) {
    int left = c.deadline.PollTimeoutMs();
    if (timeout < 0 || left < timeout) timeout = left;
  }
  return timeout;
}

void LogServer::Run(int signalFd) {
  std::vector<pollfd> fds;
  while (true) {
    fds.clear();
    fds.push_back({signalFd, POLLIN, 0});
    bool accepting = clients_.size() < kMaxClients;
    // While the table is full the listener slot is -1, which poll skips, so new clients wait in
    // the backlog.
    fds.push_back({accepting ? listener_.fd() : -1, POLLIN, 0});
    for (const Client& c : clients_) fds.push_back({c.conn.fd(), POLLIN, 0});
    int n = poll(fds.data(), fds.size(), PollTimeoutMs());
    if (n < 0) {
      if (errno == EINTR) continue;
      fprintf(err_, "zel-logsvc: poll failed: %s\n", strerror(errno));
      break;
    }
    // Clients first: their messages are in hand before anything stops.
    size_t kept = 0;
    for (size_t i = 0; i < clients_.size(); ++i) {
      // fds[i + 2] matches clients_[i] because both keep the same order. Any revents, a hang-up
      // included, counts as ready, so Serve sees the closed pipe.
      bool ready = fds[i + 2].revents != 0;
      bool done = ready ? Serve(clients_[i]) : clients_[i].deadline.expired();
      if (done && !ready) ++stats_.timedOut;
      if (!done) {
        if (kept != i) clients_[kept] = std::move(clients_[i]);
        ++kept;
      }
    }
    clients_.erase(clients_.begin() + static_cast<std::ptrdiff_t>(kept), clients_.end());
    // Clients accepted here are first polled in the next round.
    if (fds[1].revents != 0) AcceptQueued();
    if (fds[0].revents != 0 && !OnSignal(signalFd)) break;
  }
  Drain();
}

void LogServer::Drain() {
  // Clients already queued have sent, or are about to send, their message:
  // serve them all (a short grace for those still sending), then let no
  // one else in.
  Deadline grace = Deadline::AfterMs(kStopGraceMs);
  do {
    AcceptQueued();
    for (Client& c : clients_) {
      pollfd p{c.conn.fd(), POLLIN, 0};
      int n;
      do {
        // All polls share one grace deadline. Once it has passed, each remaining client gets a
        // zero wait and is counted as timed out unless it is already ready.
        n = poll(&p, 1, grace.PollTimeoutMs());
      } while (n < 0 && errno == EINTR);
      if (n == 1)
        Serve(c);
      else
        ++stats_.timedOut;
    }
    clients_.clear();
  } while (ListenerHasQueued() && !grace.expired());
  listener_.Close();
  file_->Sync();
}

bool LogServer::ListenerHasQueued() const {
  pollfd p{listener_.fd(), POLLIN, 0};
  return poll(&p, 1, 0) == 1;
}

}  // namespace zel::logsvc
