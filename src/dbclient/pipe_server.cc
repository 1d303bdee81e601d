/*
 * Listens on a seqpacket socket for one service connection at a time and gathers its messages into
 * an answer. Fetch drives ReadStep in a loop. While m_state is kConnecting, ReadStep accepts
 * through ConnectStep, then receives one message into m_buf at fill; when the message would not
 * fit, m_buf's bytes go to the Collector first. The Collector keeps bytes in the caller's string
 * while its capacity lasts and in pieces after that, or only shows them to the observer, and Join
 * merges the pieces at the end. Initial must succeed first, or FetchCmd returns false.
 */
#include "dbclient/pipe_server.h"

#include <chrono>
#include <cstring>
#include <new>
#include <thread>

#include "common/trace.h"
#include "platform/root.h"
#include "platform/win_error.h"

using zel::platform::Deadline;
using zel::platform::kWinPipeBusy;
using zel::platform::kWinSemTimeout;
using zel::platform::kWinSuccess;

void CPipeServer::Collector::Append(const uint8_t* data, size_t n) {
  if (n == 0) return;
  // With no answer string, the bytes are only counted and shown to the observer; nothing is
  // stored.
  if (m_answer == nullptr) {
    m_size += n;
    m_onBytes(std::string_view(reinterpret_cast<const char*>(data), n));
    return;
  }
  std::memcpy(Space(n), data, n);
  // Space set m_spaceAsked to n, so Trim(0) counts all n bytes as taken and shows them to the
  // observer.
  Trim(0);
}

char* CPipeServer::Collector::Space(size_t n) {
  std::string* into = m_answer;
  size_t at = 0;
  if (into == nullptr) {
    // Nothing is kept: each message takes the scratch string's room (of
    // the same size as the last, mostly, so nothing is filled in).
    into = &m_scratch;
  } else {
    // Once a piece exists, every later Space opens a new piece, so Join's order (string, then
    // pieces) keeps the bytes in order. A string without enough room is never resized past its
    // capacity.
    if (!m_pieces.empty() || into->capacity() - into->size() < n) {
      m_pieces.emplace_back();
      into = &m_pieces.back();
    }
    at = into->size();
  }
  into->resize(at + n);
  m_size += n;
  m_spaceAsked = n;
  return into->data() + at;
}

void CPipeServer::Collector::Trim(size_t unused) {
  // This picks the same string that Space wrote into: scratch, the caller's string while there are
  // no pieces, else the newest piece.
  std::string& last = m_answer == nullptr ? m_scratch
                      : m_pieces.empty()  ? *m_answer
                                          : m_pieces.back();
  last.resize(last.size() - unused);
  m_size -= unused;
  // Example: Space(600000) followed by a 599000-byte receive gives Trim(1000), which shrinks the
  // string by 1000 and shows the last 599000 bytes.
  const size_t taken = m_spaceAsked - unused;
  m_spaceAsked = 0;
  if (m_onBytes && taken > 0)
    m_onBytes(std::string_view(last).substr(last.size() - taken, taken));
}

void CPipeServer::Collector::Join() {
  if (m_pieces.empty()) return;
  size_t total = m_answer->size();
  for (const std::string& piece : m_pieces) total += piece.size();
  m_answer->reserve(total);
  for (std::string& piece : m_pieces) {
    m_answer->append(piece);
    // Swapping with an empty string frees each piece as soon as it is copied, so peak memory stays
    // near the answer plus the remaining pieces.
    std::string().swap(piece);
  }
  m_pieces.clear();
}

// With nothrow new, an allocation failure leaves m_buf null instead of throwing; Fetch then fails
// with a trace.
CPipeServer::CPipeServer() : m_buf(new (std::nothrow) uint8_t[kBufSize]) {}

CPipeServer::~CPipeServer() {
  m_conn.Close();
  m_listener.Close();
}

bool CPipeServer::Initial(const char* pipeName, uint32_t timeoutSeconds) {
  m_conn.Close();
  m_listener.Close();
  m_state = kConnecting;
  m_dwTimeout = timeoutSeconds;
  std::string_view name = pipeName != nullptr ? pipeName : "";
  m_strPipePath = zel::platform::PipePath(name);
  // err starts as the too-long error, so a path over kMaxPathChars skips the loop and fails at the
  // check below.
  uint32_t err = zel::platform::kWinFilenameTooLong;
  if (m_strPipePath.size() <= kMaxPathChars) {
    // Attempts 0 to kBusyRetries give up to 6 Listen calls with 5 sleeps of 100 ms between them.
    for (int attempt = 0;; ++attempt) {
      err = m_listener.Listen(name, 1);
      if (err != kWinPipeBusy) break;
      if (attempt == kBusyRetries) {
        ZEL_TRACE(5, "[CPipeServer::Initial] Retry %d times. Still Failed!", kBusyRetries);
        return false;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(kBusyRetryDelayMs));
    }
  }
  if (err != kWinSuccess) {
    ZEL_TRACE(5, "[CPipeServer::Initial] CreateNamedPipe failed! err=%d", static_cast<int>(err));
    return false;
  }
  return true;
}

bool CPipeServer::DisconnectAndReconnect(uint32_t instance, uint32_t* clientPid) {
  // Only instance 0 exists. The call returns false until Initial has a listener.
  if (instance != 0 || !m_listener.listening()) return false;
  if (clientPid != nullptr) {
    *clientPid = m_conn.valid() ? static_cast<uint32_t>(m_conn.peer().pid) : 0;
    ZEL_TRACE(68, "%s - The connected pipe client PID [%d]", "CPipeServer::DisconnectAndReconnect",
              static_cast<int>(*clientPid));
  }
  m_conn.Close();
  m_state = kConnecting;
  return true;
}

CPipeServer::Step CPipeServer::ConnectStep(const Deadline& deadline) {
  while (true) {
    zel::platform::PeerCred refused;
    // Refused clients loop back here with the same deadline, so they do not lengthen the wait.
    uint32_t err = m_listener.Accept(deadline, &m_conn, &refused);
    if (err == kWinSuccess) {
      m_conn.ReserveBuffers(kBufSize);
      m_state = kReading;
      return Step::kData;
    }
    if (err == kWinSemTimeout) return Step::kTimeout;
    if (err != zel::platform::kWinAccessDenied) {
      ZEL_TRACE(5, "[CPipeServer::FetchCmd] accept failed! err=%d", static_cast<int>(err));
      return Step::kFailed;
    }
    ZEL_TRACE(69, "[CPipeServer::FetchCmd] client refused: pid %d uid %u gid %u", refused.pid,
              refused.uid, refused.gid);
  }
}

// One read step: waits (at most the time-out) for the service to connect
// or for its next message, and delivers the message into m_buf at `fill`.
CPipeServer::Step CPipeServer::ReadStep(Collector& answer, size_t& fill) {
  // The deadline is fresh for each step, so the time-out limits each wait, not the whole answer.
  Deadline deadline = m_dwTimeout != 0 ? Deadline::AfterSeconds(m_dwTimeout) : Deadline::Never();
  if (m_state == kConnecting) {
    Step s = ConnectStep(deadline);
    if (s != Step::kData) return s;
  }
  uint32_t err = m_conn.WaitReadable(deadline);
  if (err == kWinSemTimeout) return Step::kTimeout;
  size_t size = 0;
  if (err == kWinSuccess) err = m_conn.NextMessageSize(&size);
  // Returning kData with fill unchanged makes Fetch call ReadStep again.
  if (err == kWinSemTimeout) return Step::kData;  // woken without a message: wait again
  if (err != kWinSuccess) {
    ZEL_TRACE(5, "[CPipeServer::FetchCmd] read failed! err=%d", static_cast<int>(err));
    DisconnectAndReconnect(0);
    return Step::kFailed;
  }
  if (size == 0) {
    // The service closed its end, or wrote an empty message: the answer
    // is complete either way.
    char none;
    size_t got;
    m_conn.Receive(&none, 0, &got);
    DisconnectAndReconnect(0);
    return Step::kEnd;
  }
  // This cannot underflow, because every earlier message passed this check, which keeps
  // answer.size() + fill within kMaxAnswerBytes.
  if (size > kMaxAnswerBytes - answer.size() - fill) {
    ZEL_TRACE(5, "[CPipeServer::FetchCmd] answer longer than %zu bytes refused", kMaxAnswerBytes);
    DisconnectAndReconnect(0);
    return Step::kFailed;
  }
  uint8_t* dest;
  size_t got = 0;
  // Example with kBufSize 512000: fill 500000 and size 20000 do not fit, so m_buf is handed on and
  // the message goes to the start of m_buf. A 600000-byte message goes straight into the answer.
  if (size < kBufSize && size <= kBufSize - fill) {
    dest = m_buf.get() + fill;
  } else {
    answer.Append(m_buf.get(), fill);
    fill = 0;
    if (size < kBufSize) {
      dest = m_buf.get();
    } else {
      // A message as large as m_buf or larger goes straight into the
      // answer: it must be taken whole, and a copy through m_buf gains
      // nothing.
      err = m_conn.Receive(answer.Space(size), size, &got);
      // Trim runs before the error check, so the bytes that did arrive are counted and shown.
      answer.Trim(size - got);
      if (err != kWinSuccess) {
        ZEL_TRACE(5, "[CPipeServer::FetchCmd] read failed! err=%d", static_cast<int>(err));
        DisconnectAndReconnect(0);
        return Step::kFailed;
      }
      return Step::kData;
    }
  }
  err = m_conn.Receive(dest, size, &got);
  if (err != kWinSuccess) {
    ZEL_TRACE(5, "[CPipeServer::FetchCmd] read failed! err=%d", static_cast<int>(err));
    DisconnectAndReconnect(0);
    return Step::kFailed;
  }
  fill += got;
  return Step::kData;
}

bool CPipeServer::FetchCmd(std::string& answer, const BytesSeen& onBytes) {
  answer.clear();
  return Fetch(&answer, onBytes);
}

bool CPipeServer::FetchCmd(const BytesSeen& onBytes) {
  // The form that keeps nothing needs an observer, or the answer would go nowhere.
  if (!onBytes) return false;
  return Fetch(nullptr, onBytes);
}

bool CPipeServer::Fetch(std::string* answer, const BytesSeen& onBytes) {
  if (!m_buf) {
    ZEL_TRACE(5, "[CPipeServer::FetchCmd] m_buf == NULL");
    return false;
  }
  if (!m_listener.listening()) return false;
  size_t fill = 0;
  // The Collector holds onBytes by reference and lives only within this call.
  Collector collected(answer, onBytes);
  try {
    bool ok;
    while (true) {
      Step step = ReadStep(collected, fill);
      if (step == Step::kTimeout) {
        ZEL_TRACE(5, "[CPipeServer::FetchCmd] User define object is signaled!");
      }
      if (step == Step::kTimeout || step == Step::kFailed) {
        ok = false;
        break;
      }
      // A full m_buf is handed on at once, so the observer sees that piece without waiting for the
      // next message.
      if (fill == kBufSize) {
        collected.Append(m_buf.get(), fill);
        fill = 0;
      }
      if (step == Step::kEnd) {
        ok = true;
        break;
      }
    }
    // This also runs after a failure, so the caller's string holds what had arrived. A
    // std::bad_alloc from allocation or the observer ends in the catch below.
    collected.Append(m_buf.get(), fill);
    collected.Join();
    return ok;
  } catch (const std::exception&) {
    ZEL_TRACE(2, "[CPipeServer::FetchCmd] string::append() for strCmd throw exception!");
    return false;
  }
}
