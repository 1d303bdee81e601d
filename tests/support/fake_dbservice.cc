/*
 * An acceptor thread polls the listener every 50 ms until stop_ is set. It hands each accepted
 * connection to its own worker thread. The worker reads the request, asks the script for an answer
 * and connects back on the request's callback channel to write it. mu_ guards workers_ and
 * records_ and pairs with stopped_, which wakes delayed and stalled workers when Stop sets stop_.
 * Stop joins the acceptor before taking the worker list, so no worker can be added after the swap.
 */
#include "support/fake_dbservice.h"

#include <algorithm>

#include "dbclient/pipe_server.h"
#include "dbclient/wire.h"
#include "platform/codepage.h"
#include "platform/win_error.h"

namespace zel::test {

std::string Utf16Le(std::string_view utf8) {
  std::u16string wide;
  platform::ToWide(platform::kCodePageUtf8, utf8, &wide);
  return dbclient::Utf16LeBytes(wide, false);
}

using zel::platform::Deadline;

FakeDbService::FakeDbService(Script script, bool closeEarly)
    : script_(std::move(script)), closeEarly_(closeEarly) {}

FakeDbService::Script FakeDbService::Answer(std::vector<std::string> messages) {
  // The messages are captured by value, so every request is answered with its own copy.
  return [messages](const zel::dbclient::DbRequest&) {
    FakeAnswer a;
    a.messages = messages;
    return a;
  };
}

FakeDbService::~FakeDbService() { Stop(); }

uint32_t FakeDbService::Start() {
  uint32_t err = listener_.Listen(zel::dbclient::kDbServerPipeName, 16);
  // The acceptor starts only when Listen succeeded; Stop still works otherwise because the thread
  // is not joinable.
  if (err == 0) acceptor_ = std::thread([this] { AcceptLoop(); });
  return err;
}

void FakeDbService::Stop() {
  {
    std::lock_guard<std::mutex> lock(mu_);
    // stop_ is set under mu_ so a worker between checking its wait predicate and sleeping cannot
    // miss the notify_all below.
    stop_ = true;
  }
  stopped_.notify_all();
  if (acceptor_.joinable()) acceptor_.join();
  std::vector<std::thread> workers;
  {
    std::lock_guard<std::mutex> lock(mu_);
    workers.swap(workers_);
  }
  for (auto& t : workers) t.join();
  // The listener closes only after every thread has been joined, so no Accept is running on it.
  listener_.Close();
}

std::vector<FakeRequestRecord> FakeDbService::Requests() const {
  std::lock_guard<std::mutex> lock(mu_);
  return records_;
}

void FakeDbService::AcceptLoop() {
  while (!stop_) {
    zel::platform::SeqPacketConn conn;
    uint32_t err = listener_.Accept(Deadline::AfterMs(50), &conn);
    // Timeouts and failed accepts are retried; the 50 ms deadline bounds how long Stop waits for
    // the acceptor.
    if (err != 0) continue;
    if (closeEarly_) {
      conn.Close();
      continue;
    }
    std::lock_guard<std::mutex> lock(mu_);
    // The connection is moved into the lambda; mutable lets it be moved again into Handle.
    workers_.emplace_back([this, c = std::move(conn)]() mutable { Handle(std::move(c)); });
  }
}

void FakeDbService::Handle(zel::platform::SeqPacketConn conn) {
  FakeRequestRecord record;
  record.readResult = zel::dbclient::ReadDbRequest(conn, Deadline::AfterSeconds(10), &record.request);
  // The request connection is closed before answering, since the answer travels on a separate
  // callback channel opened with the request id.
  conn.Close();
  int32_t id = 0;
  FakeAnswer answer;
  // A request that cannot be read, or has no request id, gets no callback name and kNoCallback,
  // and the script is never asked.
  if (record.readResult == 0 && zel::dbclient::RequestIdOf(record.request.text, &id)) {
    record.callbackName = zel::dbclient::CallbackPipeName(id);
    answer = script_(record.request);
  } else {
    answer.kind = FakeAnswer::kNoCallback;
  }
  // The delay waits on stopped_, so Stop cuts it short instead of waiting it out.
  if (answer.delay.count() > 0) {
    std::unique_lock<std::mutex> lock(mu_);
    stopped_.wait_for(lock, answer.delay, [this] { return stop_.load(); });
  }
  zel::dbclient::AnswerChannel channel;
  // kCloseWithoutWriting opens the channel here and matches none of the branches below, so it is
  // closed with nothing written.
  if (answer.kind != FakeAnswer::kNoCallback) record.answerResult = channel.Open(id);
  if (record.answerResult == 0 && channel.IsOpen()) {
    if (answer.kind == FakeAnswer::kMessages) {
      for (const std::string& m : answer.messages) {
        record.answerResult = channel.WriteMessage(m, Deadline::AfterSeconds(30));
        if (record.answerResult != 0) break;
        record.bytesWritten += m.size();
      }
    } else if (answer.kind == FakeAnswer::kFlood) {
      // One block sent over and over: the answer's size costs no memory here.
      const std::string block(CPipeServer::kBufSize, 'x');
      while (record.bytesWritten < answer.floodBytes && !stop_) {
        // Each message is a full block except the last, which carries only the remaining bytes.
        size_t n = static_cast<size_t>(
            std::min<uint64_t>(block.size(), answer.floodBytes - record.bytesWritten));
        record.answerResult =
            channel.WriteMessage(std::string_view(block).substr(0, n), Deadline::AfterSeconds(30));
        if (record.answerResult != 0) break;
        record.bytesWritten += n;
      }
    } else if (answer.kind == FakeAnswer::kConnectAndStall) {
      std::unique_lock<std::mutex> lock(mu_);
      stopped_.wait(lock, [this] { return stop_.load(); });
    }
  }
  channel.Close();
  std::lock_guard<std::mutex> lock(mu_);
  // A record is added only after its answer finishes, so Requests() lists finished requests only.
  records_.push_back(std::move(record));
}

}  // namespace zel::test
