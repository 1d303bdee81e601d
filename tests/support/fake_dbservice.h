// A fake database service for channel tests: listens on "DbServerNamePipe"
// in the current machine root, reads each request (API header + request
// text) on its own thread and answers as the test's script says. Every
// request is recorded. Start it after the test's TestRoot exists.
#pragma once

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "dbclient/cmd_protocol.h"
#include "dbclient/service_side.h"

namespace zel::test {

struct FakeAnswer {
  enum Kind {
    kMessages,             // connect back, write `messages` in order, close
    kNoCallback,           // never connect back
    kCloseWithoutWriting,  // connect back and close at once
    kConnectAndStall,      // connect back and hold the connection open until Stop
  };
  Kind kind = kMessages;
  std::vector<std::string> messages;  // an empty one ends the answer on the client
};

struct FakeRequestRecord {
  zel::dbclient::DbRequest request;
  uint32_t readResult = 0;      // ReadDbRequest's result
  std::string callbackName;     // "DbCln_%d" from the request text
  uint32_t answerResult = 0;    // result of connecting back and writing
};

class FakeDbService {
 public:
  using Script = std::function<FakeAnswer(const zel::dbclient::DbRequest&)>;

  explicit FakeDbService(Script script);
  // Answers every request with these messages.
  static Script Answer(std::vector<std::string> messages);
  ~FakeDbService();

  // Listens and starts serving: 0 or the listener's error.
  uint32_t Start();
  // Stops accepting, releases stalled connections, joins every thread.
  void Stop();
  std::vector<FakeRequestRecord> Requests() const;

 private:
  void AcceptLoop();
  void Handle(zel::platform::SeqPacketConn conn);

  Script script_;
  zel::platform::SeqPacketListener listener_;
  std::atomic<bool> stop_{false};
  std::thread acceptor_;
  mutable std::mutex mu_;
  std::condition_variable stopped_;
  std::vector<std::thread> workers_;
  std::vector<FakeRequestRecord> records_;
};

}  // namespace zel::test
