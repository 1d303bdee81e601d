// CPipeServer: the callback pipe of one database request. It listens at the
// pipe name of the request ("DbCln_%d"), takes the service's connection and
// collects every byte the service writes until it closes the connection or
// writes an empty message.
//
// One instance (one connection at a time). States: connecting (waiting for
// the service) and reading. Each read step waits at most the time-out (in
// seconds, set by Initial; 0 waits without limit): a service that never
// connects, or connects and then neither writes nor closes, makes FetchCmd
// fail after that time. Clients that fail the credential check
// (seqpacket.h) are refused and traced; the wait goes on.
//
// FetchCmd streams the answer through the fixed 512000-byte m_buf: smaller
// messages are gathered there and appended to the answer when the next one
// would not fit; a message of m_buf's size or larger is received whole,
// straight into the answer after what m_buf held (a socket message cannot
// be read in parts). No byte is lost or reordered. The caller's string
// takes the bytes while its capacity lasts; beyond that they are kept in
// pieces and joined into it once, at the end, so that a long answer costs
// at most twice its size in memory rather than the three times of a string
// that doubles as it grows. An answer that would grow past
// kMaxAnswerBytes is refused (traced, FetchCmd fails) before the message
// that crosses the limit is taken, so a runaway service cannot make the
// client allocate without bound.
//
// The socket file is removed when the server is destroyed. One thread.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/seqpacket.h"

class CPipeServer {
 public:
  static constexpr size_t kBufSize = 512000;
  static constexpr size_t kMaxAnswerBytes = size_t{256} << 20;
  static constexpr size_t kMaxPathChars = 254;  // 255 with the NUL
  static constexpr int kBusyRetries = 5;
  static constexpr int kBusyRetryDelayMs = 100;

  CPipeServer();
  ~CPipeServer();
  CPipeServer(const CPipeServer&) = delete;
  CPipeServer& operator=(const CPipeServer&) = delete;

  // Listens at the pipe name. A name that a live server holds is tried
  // again 5 times, 100 ms apart. False (traced) on failure.
  bool Initial(const char* pipeName, uint32_t timeoutSeconds);
  // Empties `answer` (its capacity is kept, so a caller may reserve) and
  // fills it with the service's answer. False on time-out, on a system
  // failure, or when memory runs out; `answer` then holds what had arrived.
  // `onBytes`, when given, sees the answer's bytes in order as they are
  // taken (pieces of up to kBufSize, a larger message whole), so that a
  // caller can read a long answer while the rest is still coming; it may
  // throw only std::bad_alloc, which fails FetchCmd.
  using BytesSeen = std::function<void(std::string_view)>;
  bool FetchCmd(std::string& answer, const BytesSeen& onBytes = {});
  // The same, the answer going only to `onBytes` (which must be given):
  // nothing of it is kept here beyond the piece being shown.
  bool FetchCmd(const BytesSeen& onBytes);
  // Drops the instance's connection and waits for a new client. With
  // clientPid, first stores the connected client's process id (traced).
  bool DisconnectAndReconnect(uint32_t instance, uint32_t* clientPid = nullptr);

  const std::string& GetPipePath() const { return m_strPipePath; }

 private:
  enum State { kConnecting = 0, kReading = 1 };
  enum class Step { kData, kEnd, kTimeout, kFailed };
  // The answer as it arrives (see above). Append and Space may throw
  // std::bad_alloc; Join moves the pieces into the caller's string.
  class Collector {
   public:
    // A null answer keeps nothing: the bytes go to the observer alone.
    Collector(std::string* answer, const BytesSeen& onBytes)
        : m_answer(answer), m_onBytes(onBytes) {}
    void Append(const uint8_t* data, size_t n);
    // Room for n bytes at the end, for a message received in place; Trim
    // then gives back what the message did not fill, and shows the rest to
    // the observer.
    char* Space(size_t n);
    void Trim(size_t unused);
    void Join();
    // The bytes collected so far, pieces included.
    size_t size() const { return m_size; }

   private:
    std::string* m_answer;
    const BytesSeen& m_onBytes;
    std::string m_scratch;  // the message being shown, when nothing is kept
    std::vector<std::string> m_pieces;
    size_t m_size = 0;
    size_t m_spaceAsked = 0;
  };
  Step ReadStep(Collector& answer, size_t& fill);
  bool Fetch(std::string* answer, const BytesSeen& onBytes);
  Step ConnectStep(const zel::platform::Deadline& deadline);

  zel::platform::SeqPacketListener m_listener;
  zel::platform::SeqPacketConn m_conn;
  State m_state = kConnecting;
  uint32_t m_dwTimeout = 0;
  std::unique_ptr<uint8_t[]> m_buf;
  std::string m_strPipePath;
};
