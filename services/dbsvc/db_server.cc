/*
 * Runs the service's accept loop and a pool of worker threads that share one queue of accepted
 * connections under mu_. Serve queues each connection and wakes one worker, which runs Handle:
 * read and check the request, run it through that worker's QueryRunner, and send the answer over a
 * separate callback channel. On stop, Serve sets draining_ and wakes every worker, and workers
 * still empty the queue before exiting. Every refusal goes through Refuse, which numbers and logs
 * it.
 */
#include "db_server.h"

#include <stdio.h>

#include "dbclient/cmd_protocol.h"
#include "dbclient/service_side.h"
#include "platform/root.h"
#include "platform/win_error.h"
#include "query_request.h"
#include "query_runner.h"
#include "store/detection_db.h"

namespace zel::dbsvc {
namespace {

using zel::platform::Deadline;

constexpr int kBacklog = 64;
constexpr uint32_t kRequestSeconds = 10;   // to receive header and text
// Each Write call gets a fresh deadline, so a long list answer has no single overall time limit.
constexpr uint32_t kWriteSeconds = 120;    // for each answer message

// Answer bytes straight to the client's callback socket, one message per
// piece. The socket is connected at the first write, so a request that
// fails before its answer begins leaves the client without an answer (its
// query fails) instead of with an empty one (a count of 0).
class ChannelSink : public AnswerSink {
 public:
  explicit ChannelSink(int32_t requestId) : id_(requestId) {}
  // Returns false when the channel cannot be opened and when writing fails; error_ keeps the code
  // of whichever step failed.
  bool Write(std::string_view bytes) override {
    if (!Connect()) return false;
    error_ = channel_.Write(bytes, QueryRunner::kPieceBytes, Deadline::AfterSeconds(kWriteSeconds));
    return error_ == 0;
  }
  bool Connect() {
    if (!channel_.IsOpen()) error_ = channel_.Open(id_);
    return channel_.IsOpen();
  }
  void Close() { channel_.Close(); }
  uint32_t error() const { return error_; }

 private:
  int32_t id_;
  zel::dbclient::AnswerChannel channel_;
  uint32_t error_ = 0;
};

// Log form of client text: printable ASCII is kept, anything else becomes '?', and only the first
// 200 UTF-16 units count, so u"A\tB" logs as "A?B".
std::string Narrow(std::u16string_view s, size_t max = 200) {
  std::string out;
  for (char16_t c : s.substr(0, max)) out.push_back(c >= 0x20 && c < 0x7F ? static_cast<char>(c) : '?');
  return out;
}

}  // namespace

DbServer::~DbServer() {
  RequestStop();
  {
    std::lock_guard<std::mutex> lock(mu_);
    draining_ = true;
  }
  ready_.notify_all();
  for (std::thread& t : workers_)
    if (t.joinable()) t.join();
}

// The read-write handle lives only inside Start; each worker opens its own read-only one.
bool DbServer::Start(std::string* why) {
  Db db;
  if (!db.Open(options_.dbPath, Db::Mode::kReadWrite, why)) return false;
  uint32_t err = listener_.Listen(zel::dbclient::kDbServerPipeName, kBacklog);
  if (err != 0) {
    *why = "cannot listen on " + zel::platform::PipePath(zel::dbclient::kDbServerPipeName) +
           " (error " + std::to_string(err) + ")";
    return false;
  }
  return true;
}

void DbServer::Serve() {
  unsigned n = options_.workers == 0 ? 1 : options_.workers;
  for (unsigned i = 0; i < n; ++i) workers_.emplace_back([this] { Worker(); });
  while (!stop_.load()) {
    zel::platform::SeqPacketConn conn;
    zel::platform::PeerCred refusedPeer;
    // The 200 ms accept timeout bounds how long stop_ goes unchecked; a timeout only loops.
    uint32_t err = listener_.Accept(Deadline::AfterMs(200), &conn, &refusedPeer);
    if (err == zel::platform::kWinSemTimeout) continue;
    if (err == zel::platform::kWinAccessDenied) {
      Refuse("client pid " + std::to_string(refusedPeer.pid) + " uid " +
             std::to_string(refusedPeer.uid) + " fails the credential check");
      continue;
    }
    if (err != 0) continue;
    {
      std::lock_guard<std::mutex> lock(mu_);
      queue_.push_back(std::move(conn));
    }
    ready_.notify_one();
  }
  // The listener is closed before draining_ is set, so nothing can be queued after the workers are
  // told to finish.
  listener_.Close();
  {
    std::lock_guard<std::mutex> lock(mu_);
    draining_ = true;
  }
  ready_.notify_all();
  for (std::thread& t : workers_) t.join();
  workers_.clear();
}

void DbServer::Worker() {
  // Each worker keeps its own read-only connection to the store.
  QueryRunner runner(options_.dbPath);
  while (true) {
    zel::platform::SeqPacketConn conn;
    {
      std::unique_lock<std::mutex> lock(mu_);
      // A worker wakes to an empty queue only when draining, which ends it; queued connections are
      // still served while draining.
      ready_.wait(lock, [this] { return draining_ || !queue_.empty(); });
      if (queue_.empty()) return;
      conn = std::move(queue_.front());
      queue_.pop_front();
    }
    Handle(std::move(conn), runner);
  }
}

void DbServer::Refuse(const std::string& what) {
  uint64_t n = ++refused_;
  fprintf(stderr, "zel-dbsvc: refused #%llu: %s\n", static_cast<unsigned long long>(n),
          what.c_str());
  fflush(stderr);
}

void DbServer::Handle(zel::platform::SeqPacketConn conn, QueryRunner& runner) {
  zel::dbclient::DbRequest request;
  uint32_t err = zel::dbclient::ReadDbRequest(conn, Deadline::AfterSeconds(kRequestSeconds), &request);
  int32_t pid = request.peer.pid;
  // The request connection is closed once the request is read; the answer goes only over the
  // callback channel named by query.id.
  conn.Close();
  std::string from = "pid " + std::to_string(pid);
  if (err != 0) {
    Refuse(from + ": unreadable request (error " + std::to_string(err) +
           (err == zel::platform::kWinInvalidData ? ": bad header, length or text)" : ")"));
    return;
  }
  if (!request.hasHeader || request.header.m_dwVersion != 1) {
    Refuse(from + ": request without its API header: \"" + Narrow(request.text) + "\"");
    return;
  }
  Query query;
  std::string why;
  if (!ParseQuery(request.text, &query, &why)) {
    Refuse(from + ": " + why + ": \"" + Narrow(request.text) + "\"");
    return;
  }
  ChannelSink sink(query.id);
  // Connect runs only when Run succeeded, so a query that fails before writing never opens the
  // channel.
  bool ok = runner.Run(query, sink, &why) && sink.Connect();  // an empty list connects here
  sink.Close();
  if (!ok) {
    // A nonzero channel error replaces the runner's reason, because the failure was in reaching or
    // writing the callback socket.
    if (sink.error() != 0)
      why = "callback socket " + zel::dbclient::CallbackPipeName(query.id) +
            " cannot be written (error " + std::to_string(sink.error()) + ")";
    Refuse(from + ": " + Narrow(query.name) + " failed: " + why);
    return;
  }
  if (options_.verbose)
    fprintf(stderr, "zel-dbsvc: served %s for pid %d\n", Narrow(request.text).c_str(), pid);
}

}  // namespace zel::dbsvc
