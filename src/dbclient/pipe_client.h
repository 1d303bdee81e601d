// CPipeClient: the client end of a named pipe ("DbServerNamePipe",
// "Log_ServerNamePipe"), write only.
//
// On the wire every Write is exactly one SOCK_SEQPACKET message: the
// receiver reads one message per write and learns where a request text
// ends from the message's end. (The Windows client cut a write into
// 1024-byte pieces to fit its 1024-byte pipe buffers; a socket message has
// no such limit, and the send buffer is raised for a larger one.)
//
// Connect waits up to 1000 ms while the server is busy (its backlog full).
// Write waits while the server's queue is full and repeats while the kernel
// lacks buffers (error 1450), both only for the time-out (SetTimeout,
// seconds; kDefaultTimeoutSeconds otherwise), so no write hangs forever.
// Failures set GetLastError() (a Windows error number, win_error.h).
// One thread at a time; the connection closes with the object.
#pragma once

#include <cstdint>
#include <string>

#include "platform/seqpacket.h"

class CPipeClient {
 public:
  static constexpr uint32_t kDefaultTimeoutSeconds = 30;
  static constexpr uint32_t kBusyWaitMs = 1000;
  static constexpr size_t kMaxPathChars = 259;  // 260 with the NUL

  CPipeClient() = default;
  ~CPipeClient() { Close(); }
  CPipeClient(const CPipeClient&) = delete;
  CPipeClient& operator=(const CPipeClient&) = delete;

  bool Connect(const char* pipeName);
  // Writes *count bytes as one message. On success *count holds the bytes
  // written (all of them); on failure 0.
  bool Write(const void* data, uint32_t* count);
  void Close();

  // Seconds; 0 restores the default.
  void SetTimeout(uint32_t seconds) { m_dwTimeout = seconds != 0 ? seconds : kDefaultTimeoutSeconds; }
  uint32_t GetLastError() const { return m_dwLastError; }
  bool IsConnected() const { return m_conn.valid(); }
  const std::string& GetPipePath() const { return m_strPipePath; }

 private:
  zel::platform::SeqPacketConn m_conn;
  std::string m_strPipePath;
  uint32_t m_dwTimeout = kDefaultTimeoutSeconds;
  uint32_t m_dwLastError = 0;
};
