// A serial port for a modem: opened O_NOCTTY, 9600 baud 8N1, raw, no flow
// control; reads and writes wait with poll up to a deadline and retry on
// EINTR. One object per open port; not for use by two threads at once.
#pragma once

#include <chrono>
#include <string>
#include <string_view>

#include "unique_fd.h"

namespace qx {

class SerialPort {
 public:
  using Clock = std::chrono::steady_clock;

  // False (errno set) when the device cannot be opened or is not a terminal.
  bool Open(const std::string& path);
  // Writes all of `data` before `deadline`; false on time-out or error.
  bool WriteAll(std::string_view data, Clock::time_point deadline);
  // Appends what arrives to *buffer, waiting until something arrives or
  // `deadline` passes. False on time-out or error.
  bool ReadSome(std::string* buffer, Clock::time_point deadline);
  // Drops unread input.
  void DiscardInput();

 private:
  UniqueFd fd_;
};

}  // namespace qx
