/*
 * Opens the client end of a named pipe and sends each Write as one message, keeping the outcome in
 * m_dwLastError. Connect first checks the resolved path's length, then retries while the server
 * answers busy. Write fails with an invalid-handle error unless a Connect succeeded.
 */
#include "dbclient/pipe_client.h"

#include <chrono>
#include <thread>

#include "platform/root.h"
#include "platform/win_error.h"

using zel::platform::Deadline;

bool CPipeClient::Connect(const char* pipeName) {
  Close();
  std::string_view name = pipeName != nullptr ? pipeName : "";
  m_strPipePath = zel::platform::PipePath(name);
  if (m_strPipePath.size() > kMaxPathChars) {
    m_dwLastError = zel::platform::kWinFilenameTooLong;
    return false;
  }
  Deadline busyWait = Deadline::Never();
  bool waiting = false;
  while (true) {
    m_dwLastError = zel::platform::SeqPacketConn::Connect(name, &m_conn);
    if (m_dwLastError != zel::platform::kWinPipeBusy) break;
    // Busy: wait for the pipe as WaitNamedPipe would, with the pipe's
    // default time-out, trying again now and then.
    if (!waiting) {
      // The deadline starts at the first busy answer, not at the call. With a retry every 10 ms,
      // the wait lasts about kBusyWaitMs, and any other result ends the loop at once.
      busyWait = Deadline::AfterMs(kBusyWaitMs);
      waiting = true;
    }
    if (busyWait.expired()) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return m_dwLastError == zel::platform::kWinSuccess;
}

bool CPipeClient::Write(const void* data, uint32_t* count) {
  uint32_t wanted = *count;
  *count = 0;
  if (!m_conn.valid()) {
    m_dwLastError = zel::platform::kWinInvalidHandle;
    return false;
  }
  m_dwLastError = m_conn.Send(data, wanted, Deadline::AfterSeconds(m_dwTimeout));
  if (m_dwLastError != zel::platform::kWinSuccess) return false;
  *count = wanted;
  return true;
}

void CPipeClient::Close() { m_conn.Close(); }
