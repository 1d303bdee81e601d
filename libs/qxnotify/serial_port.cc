/*
 * Drives a modem device with non-blocking I/O and bounded waits. Open sets the line up raw and
 * keeps the descriptor. WriteAll and ReadSome try the call first and, on EAGAIN, block in poll
 * only until the caller's deadline. MsLeft turns that deadline into a poll time-out, and WaitFor
 * repeats poll after signals, so the retries share one deadline. Open must succeed before the
 * other methods are used.
 */
#include "serial_port.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

namespace qx {
namespace {

int MsLeft(SerialPort::Clock::time_point deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline -
                                                                    SerialPort::Clock::now());
  // Clamped at zero because poll treats a negative time-out as waiting for ever; a passed deadline
  // thus polls once without blocking.
  return left.count() < 0 ? 0 : int(left.count());
}

// Waits for `events`; false on time-out, hang-up or error.
bool WaitFor(int fd, short events, SerialPort::Clock::time_point deadline) {
  while (true) {
    pollfd p{fd, events, 0};
    int n = poll(&p, 1, MsLeft(deadline));
    if (n > 0) return (p.revents & events) != 0;
    if (n == 0) return false;
    if (errno != EINTR) return false;
  }
}

}  // namespace

bool SerialPort::Open(const std::string& path) {
  // fd_ is replaced only after every step below succeeds, so a failed Open leaves it as it was.
  UniqueFd fd(open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
  if (!fd.valid()) return false;
  termios tio;
  if (tcgetattr(fd.get(), &tio) != 0) return false;
  cfmakeraw(&tio);
  cfsetispeed(&tio, B9600);
  cfsetospeed(&tio, B9600);
  tio.c_cflag &= ~(CSIZE | PARENB | CSTOPB | CRTSCTS);
  tio.c_cflag |= CS8 | CLOCAL | CREAD;
  tio.c_iflag &= ~(IXON | IXOFF | IXANY);
  tio.c_cc[VMIN] = 0;
  tio.c_cc[VTIME] = 0;
  if (tcsetattr(fd.get(), TCSANOW, &tio) != 0) return false;
  fd_ = std::move(fd);
  return true;
}

bool SerialPort::WriteAll(std::string_view data, Clock::time_point deadline) {
  while (!data.empty()) {
    ssize_t n = write(fd_.get(), data.data(), data.size());
    if (n > 0) {
      data.remove_prefix(size_t(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno != EAGAIN) return false;
    if (!WaitFor(fd_.get(), POLLOUT, deadline)) return false;
  }
  return true;
}

bool SerialPort::ReadSome(std::string* buffer, Clock::time_point deadline) {
  while (true) {
    char chunk[256];
    ssize_t n = read(fd_.get(), chunk, sizeof chunk);
    if (n > 0) {
      buffer->append(chunk, size_t(n));
      // Returns after the first chunk; the caller loops until its whole answer has arrived.
      return true;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno != EAGAIN) return false;
    // A raw terminal with VMIN 0 reads 0 bytes when nothing is there.
    if (MsLeft(deadline) == 0 || !WaitFor(fd_.get(), POLLIN, deadline)) return false;
  }
}

void SerialPort::DiscardInput() { tcflush(fd_.get(), TCIFLUSH); }

}  // namespace qx
