// A fake database service for channel tests: listens on "DbServerNamePipe"
// in the current machine root, reads each request (API header + request
// text) on its own thread and answers as the test's script says. Every
// request is recorded. Start it after the test's TestRoot exists.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "dbclient/cmd_protocol.h"
#include "dbclient/service_side.h"

namespace zel::test {

// The UTF-16LE bytes of a UTF-8 text, as the database service answers.
std::string Utf16Le(std::string_view utf8);

struct FakeAnswer {
  enum Kind {
    kMessages,             // connect back, write `messages` in order, close
    kNoCallback,           // never connect back
    kCloseWithoutWriting,  // connect back and close at once
    kConnectAndStall,      // connect back and hold the connection open until Stop
    kFlood,                // connect back and write `floodBytes` in large messages
  };
  Kind kind = kMessages;
  std::vector<std::string> messages;  // an empty one ends the answer on the client
  // kMessages: wait this long (or until Stop) before connecting back.
  std::chrono::milliseconds delay{0};
  // kFlood: bytes to write, as messages of CPipeServer::kBufSize; the
  // writing stops at the first refused message (the client gave up).
  uint64_t floodBytes = 0;
};

struct FakeRequestRecord {
  zel::dbclient::DbRequest request;
  uint32_t readResult = 0;      // ReadDbRequest's result
  std::string callbackName;     // "DbCln_%d" from the request text
  uint32_t answerResult = 0;    // result of connecting back and writing
  uint64_t bytesWritten = 0;    // answer bytes the client took
};

class FakeDbService {
 public:
  using Script = std::function<FakeAnswer(const zel::dbclient::DbRequest&)>;

  // `closeEarly`: every request connection is closed as soon as it is
  // accepted, before anything is read (the script is never asked).
  explicit FakeDbService(Script script, bool closeEarly = false);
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
  bool closeEarly_;
  zel::platform::SeqPacketListener listener_;
  std::atomic<bool> stop_{false};
  std::thread acceptor_;
  mutable std::mutex mu_;
  std::condition_variable stopped_;
  std::vector<std::thread> workers_;
  std::vector<FakeRequestRecord> records_;
};

}  // namespace zel::test
