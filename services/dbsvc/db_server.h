// The database service's server: listens on "DbServerNamePipe", hands each
// connection to a small pool of worker threads, and for each request reads
// the API header and the request text, checks them, runs the command
// against the store and writes the answer to the request's "DbCln_%d"
// socket, then closes it.
//
// A request that fails a check (no header, a header whose length lies,
// an unknown command, a field that is not a number, a time out of range, a
// missing field) or whose callback socket does not exist gets no answer:
// the client's query fails rather than reading a wrong count. Each such
// request is logged as one stderr line with a running number, and the
// server goes on serving.
//
// Thread-safe: Stop may be called from any thread (and from a signal
// handler through RequestStop).
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/seqpacket.h"

namespace zel::dbsvc {

class QueryRunner;

struct ServerOptions {
  std::string dbPath;       // the detection store
  unsigned workers = 4;     // threads serving requests
  bool verbose = false;     // log every request, not only refused ones
};

class DbServer {
 public:
  explicit DbServer(ServerOptions options) : options_(std::move(options)) {}
  ~DbServer();

  // Creates the store's schema when missing and listens. False with *why.
  bool Start(std::string* why);
  // Starts the workers and accepts until RequestStop; then finishes the
  // requests already taken and returns.
  void Serve();
  // Async-signal-safe.
  void RequestStop() { stop_.store(true); }

  uint64_t refused() const { return refused_.load(); }

 private:
  void Worker();
  void Handle(zel::platform::SeqPacketConn conn, QueryRunner& runner);
  void Refuse(const std::string& what);

  ServerOptions options_;
  zel::platform::SeqPacketListener listener_;
  std::atomic<bool> stop_{false};
  std::atomic<uint64_t> refused_{0};
  std::mutex mu_;
  std::condition_variable ready_;
  std::deque<zel::platform::SeqPacketConn> queue_;
  bool draining_ = false;
  std::vector<std::thread> workers_;
};

}  // namespace zel::dbsvc
