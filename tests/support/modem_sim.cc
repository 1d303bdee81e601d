/*
 * Simulates a GSM modem on a pseudo-terminal: the constructor opens a raw pty pair, links its
 * slave at the rooted /dev/ttyS<port> path and starts a thread running Run until the destructor
 * sets stop_. Run splits incoming bytes into CR-terminated command lines for HandleCommand or,
 * after an AT+CMGS prompt, into one text for HandleText. Both record what arrived under mu_ and
 * answer through Reply. After construction, echo_, inText_, failFirst_ and sent_ are used only by
 * that thread, so only the recorded lists need the mutex.
 */
#include "support/modem_sim.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <filesystem>
#include <stdexcept>

#include "platform/root.h"

namespace zel::test {

ModemSim::ModemSim(int port, Mode mode, int failFirst) : mode_(mode), failFirst_(failFirst) {
  termios raw{};
  // Raw mode keeps the pty's line discipline from echoing or translating bytes, so every echo and
  // answer comes from this code.
  cfmakeraw(&raw);
  if (openpty(&master_, &slave_, nullptr, &raw, nullptr) != 0)
    throw std::runtime_error("openpty failed");
  fcntl(master_, F_SETFD, FD_CLOEXEC);
  fcntl(slave_, F_SETFD, FD_CLOEXEC);
  link_ = zel::platform::RootedPath("/dev/ttyS" + std::to_string(port));
  std::filesystem::create_directories(std::filesystem::path(link_).parent_path());
  // create_symlink fails when the link already exists, so a link left by an earlier run is removed
  // first.
  std::filesystem::remove(link_);
  std::filesystem::create_symlink(ttyname(slave_), link_);
  thread_ = std::thread([this] { Run(); });
}

ModemSim::~ModemSim() {
  // Run polls with a 50 ms timeout, so join returns within about that long after stop_ is set.
  stop_ = true;
  thread_.join();
  std::error_code ec;
  std::filesystem::remove(link_, ec);
  close(master_);
  close(slave_);
}

std::vector<std::string> ModemSim::Commands() const {
  std::lock_guard<std::mutex> lock(mu_);
  return commands_;
}

std::vector<std::string> ModemSim::Texts() const {
  std::lock_guard<std::mutex> lock(mu_);
  return texts_;
}

void ModemSim::Reply(const std::string& text) {
  if (mode_ == Mode::kSilent) return;
  const char* p = text.data();
  size_t left = text.size();
  while (left > 0) {
    ssize_t n = write(master_, p, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    p += n;
    left -= size_t(n);
  }
}

void ModemSim::HandleCommand(const std::string& line) {
  {
    std::lock_guard<std::mutex> lock(mu_);
    commands_.push_back(line);
  }
  // Echo comes before the ATE0 check, so ATE0 itself is still echoed.
  if (echo_) Reply(line + "\r");
  if (line == "ATE0") echo_ = false;
  if (line.rfind("AT+CMGS=", 0) == 0) {
    if (mode_ == Mode::kErrorOnCmgs) return Reply("\r\nERROR\r\n");
    inText_ = true;
    return Reply("\r\n> ");
  }
  if (line.rfind("AT", 0) == 0) return Reply("\r\nOK\r\n");
  Reply("\r\nERROR\r\n");
}

void ModemSim::HandleText(const std::string& text) {
  {
    std::lock_guard<std::mutex> lock(mu_);
    texts_.push_back(text);
  }
  if (failFirst_ > 0) {
    // With failFirst 2 in kNormal, texts one and two get the error and text three gets "+CMGS: 1":
    // sent_ counts only confirmed texts.
    --failFirst_;
    return Reply("\r\n+CMS ERROR: 500\r\n");
  }
  if (mode_ == Mode::kErrorOnSend) return Reply("\r\n+CMS ERROR: 500\r\n");
  if (mode_ == Mode::kSilentOnSend) return;
  Reply("\r\n+CMGS: " + std::to_string(++sent_) + "\r\n\r\nOK\r\n");
}

void ModemSim::Run() {
  std::string pending;
  while (!stop_) {
    pollfd p{master_, POLLIN, 0};
    int n = poll(&p, 1, 50);
    if (n <= 0 || (p.revents & POLLIN) == 0) continue;
    char buf[512];
    ssize_t got = read(master_, buf, sizeof buf);
    if (got <= 0) continue;
    for (ssize_t i = 0; i < got; ++i) {
      char c = buf[i];
      if (inText_) {
        if (c == '\x1A') {
          inText_ = false;
          HandleText(pending);
          pending.clear();
        } else if (c == '\x1B') {
          inText_ = false;
          pending.clear();
          Reply("\r\nOK\r\n");
        } else {
          pending += c;
        }
      } else if (c == '\r') {
        if (!pending.empty()) HandleCommand(pending);
        pending.clear();
      } else if (c != '\n' && c != '\x1B') {
        pending += c;
      }
    }
  }
}

}  // namespace zel::test
