#include "platform/seqpacket.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <chrono>
#include <cstring>
#include <fstream>
#include <thread>
#include <vector>

#include "platform/root.h"
#include "platform/win_error.h"

namespace zel::platform {
namespace {

// Room for the kernel's own bookkeeping on top of a message in the send
// buffer (a Unix datagram needs len <= sk_sndbuf - 32).
constexpr size_t kBufferSlack = 4096;

bool MakeAddress(const std::string& path, sockaddr_un* addr) {
  memset(addr, 0, sizeof *addr);
  addr->sun_family = AF_UNIX;
  if (path.empty() || path.size() >= sizeof addr->sun_path) return false;
  memcpy(addr->sun_path, path.data(), path.size());
  return true;
}

UniqueFd NewSocket() {
  return UniqueFd(socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
}

// Waits for `events` on fd until the deadline: 0, 121, or an error.
uint32_t PollFor(int fd, short events, const Deadline& deadline) {
  while (true) {
    pollfd p{fd, events, 0};
    int r = poll(&p, 1, deadline.PollTimeoutMs());
    if (r > 0) return kWinSuccess;  // ready, or an error/hang-up the next call reports
    if (r == 0) return kWinSemTimeout;
    if (errno != EINTR) return WinErrorFromErrno(errno);
  }
}

bool ReadPeerCred(int fd, PeerCred* out) {
  ucred cred{};
  socklen_t len = sizeof cred;
  if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0) return false;
  out->pid = cred.pid;
  out->uid = cred.uid;
  out->gid = cred.gid;
  return true;
}

bool PeerInGroup(int fd, const PeerCred& peer, gid_t group) {
  if (peer.gid == group) return true;
  std::vector<gid_t> groups(64);
  socklen_t len = static_cast<socklen_t>(groups.size() * sizeof(gid_t));
  if (getsockopt(fd, SOL_SOCKET, SO_PEERGROUPS, groups.data(), &len) != 0) {
    if (errno != ERANGE) return false;
    groups.resize(len / sizeof(gid_t) + 1);
    len = static_cast<socklen_t>(groups.size() * sizeof(gid_t));
    if (getsockopt(fd, SOL_SOCKET, SO_PEERGROUPS, groups.data(), &len) != 0) return false;
  }
  groups.resize(len / sizeof(gid_t));
  return std::find(groups.begin(), groups.end(), group) != groups.end();
}

// The credential rule of the header comment.
bool PeerAllowed(int fd, const PeerCred& peer) {
  if (peer.uid == 0 || peer.uid == geteuid()) return true;
  struct stat st;
  if (stat(PipeDir().c_str(), &st) != 0) return false;
  return PeerInGroup(fd, peer, st.st_gid);
}

// Creates the pipe directory with mode 0770 (umask aside) when missing.
bool EnsurePipeDir() {
  std::string dir = PipeDir();
  struct stat st;
  if (stat(dir.c_str(), &st) == 0) return S_ISDIR(st.st_mode);
  if (!MakeDirs(dir, 0770)) return false;
  chmod(dir.c_str(), 0770);
  return true;
}

// True when /proc/net/unix shows a socket bound to `path`. Unknown (the
// file cannot be read) counts as false; the caller then probes.
bool ProcShowsSocketAt(const std::string& path, bool* known) {
  std::ifstream in("/proc/net/unix");
  *known = static_cast<bool>(in);
  if (!in) return false;
  std::string line;
  std::getline(in, line);  // column titles
  while (std::getline(in, line)) {
    // "Num RefCount Protocol Flags Type St Inode Path": the path is what
    // follows the seventh field and one space.
    size_t pos = 0;
    for (int field = 0; field < 7 && pos != std::string::npos; ++field) {
      pos = line.find_first_not_of(' ', pos);
      if (pos == std::string::npos) break;
      pos = line.find(' ', pos);
    }
    if (pos == std::string::npos) continue;
    if (line.compare(pos + 1, std::string::npos, path) == 0) return true;
  }
  return false;
}

// Whether a server still answers at the socket file `path`. Only called
// when /proc/net/unix shows no socket bound there (a server in another
// network namespace, or /proc missing): ECONNREFUSED means the file is left
// over from a server that is gone.
bool ProbeAnswers(const std::string& path) {
  sockaddr_un addr;
  if (!MakeAddress(path, &addr)) return true;
  UniqueFd fd = NewSocket();
  if (!fd.valid()) return true;
  while (true) {
    if (connect(fd.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) return true;
    if (errno == EINTR) continue;
    return errno != ECONNREFUSED && errno != ENOENT;
  }
}

}  // namespace

std::string PipeDir() { return RootedPath("/run/zel/pipe"); }

uint32_t SeqPacketConn::Connect(std::string_view pipeName, SeqPacketConn* out) {
  out->Close();
  sockaddr_un addr;
  if (!MakeAddress(PipePath(pipeName), &addr)) return kWinFilenameTooLong;
  UniqueFd fd = NewSocket();
  if (!fd.valid()) return WinErrorFromErrno(errno);
  while (connect(fd.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    if (errno != EINTR) return WinErrorFromErrno(errno);
  }
  PeerCred peer;
  if (!ReadPeerCred(fd.get(), &peer)) return WinErrorFromErrno(errno);
  if (!PeerAllowed(fd.get(), peer)) return kWinAccessDenied;
  *out = SeqPacketConn(std::move(fd), peer);
  return kWinSuccess;
}

uint32_t SeqPacketConn::Send(const void* data, size_t len, const Deadline& deadline) {
  if (!fd_.valid()) return kWinInvalidHandle;
  bool raised = false;
  while (true) {
    ssize_t n = send(fd_.get(), data, len, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n >= 0) return static_cast<size_t>(n) == len ? kWinSuccess : kWinGenFailure;
    int err = errno;
    if (err == ECONNRESET) err = EPIPE;  // the reader is gone, with or without unread data
    switch (err) {
      case EINTR:
        continue;
      case EAGAIN: {
        uint32_t r = PollFor(fd_.get(), POLLOUT, deadline);
        if (r != kWinSuccess) return r;
        continue;
      }
      case EMSGSIZE:
        if (raised) return kWinNoSystemResources;
        ReserveBuffers(len);
        raised = true;
        continue;
      case ENOBUFS:
      case ENOMEM: {
        // The kernel is short of memory: try again a little later, as the
        // Windows client repeats a write that failed with 1450, but never
        // past the deadline.
        if (deadline.expired()) return kWinNoSystemResources;
        int wait = deadline.never() ? 10 : std::min(10, deadline.PollTimeoutMs());
        std::this_thread::sleep_for(std::chrono::milliseconds(wait));
        continue;
      }
      default:
        return WinErrorFromErrno(err);
    }
  }
}

uint32_t SeqPacketConn::WaitReadable(const Deadline& deadline) {
  if (!fd_.valid()) return kWinInvalidHandle;
  return PollFor(fd_.get(), POLLIN, deadline);
}

uint32_t SeqPacketConn::NextMessageSize(size_t* size) {
  if (!fd_.valid()) return kWinInvalidHandle;
  while (true) {
    ssize_t n = recv(fd_.get(), nullptr, 0, MSG_PEEK | MSG_TRUNC | MSG_DONTWAIT);
    if (n >= 0) {
      *size = static_cast<size_t>(n);
      return kWinSuccess;
    }
    if (errno == EINTR) continue;
    return errno == EAGAIN ? kWinSemTimeout : WinErrorFromErrno(errno);
  }
}

uint32_t SeqPacketConn::Receive(void* buf, size_t cap, size_t* got) {
  if (!fd_.valid()) return kWinInvalidHandle;
  while (true) {
    // MSG_TRUNC makes recv return the message's real length.
    ssize_t n = recv(fd_.get(), buf, cap, MSG_TRUNC | MSG_DONTWAIT);
    if (n >= 0) {
      size_t real = static_cast<size_t>(n);
      *got = std::min(real, cap);
      return real > cap ? kWinMoreData : kWinSuccess;
    }
    if (errno == EINTR) continue;
    return errno == EAGAIN ? kWinSemTimeout : WinErrorFromErrno(errno);
  }
}

uint32_t SeqPacketConn::ReceiveMessage(const Deadline& deadline, size_t maxSize,
                                       std::string* out) {
  out->clear();
  while (true) {
    uint32_t r = WaitReadable(deadline);
    if (r != kWinSuccess) return r;
    size_t size = 0;
    r = NextMessageSize(&size);
    if (r == kWinSemTimeout) continue;  // woken without a message after all
    if (r != kWinSuccess) return r;
    if (size > maxSize) {
      char dropped;
      size_t got;
      Receive(&dropped, 1, &got);
      return kWinInvalidData;
    }
    out->resize(size);
    size_t got = 0;
    r = Receive(out->data(), out->size(), &got);
    out->resize(got);
    return r;
  }
}

void SeqPacketConn::ReserveBuffers(size_t bytes) {
  if (!fd_.valid()) return;
  // The kernel doubles the value it is given; half the need is enough.
  size_t want = bytes + kBufferSlack;
  for (int opt : {SO_SNDBUF, SO_RCVBUF}) {
    int cur = 0;
    socklen_t len = sizeof cur;
    if (getsockopt(fd_.get(), SOL_SOCKET, opt, &cur, &len) == 0 &&
        static_cast<size_t>(cur) >= want)
      continue;
    int val = want > INT_MAX / 2 ? INT_MAX / 2 : static_cast<int>(want);
    int force = opt == SO_SNDBUF ? SO_SNDBUFFORCE : SO_RCVBUFFORCE;
    // The FORCE variants pass the system limit when we may (root); the
    // plain ones are capped by net.core.[wr]mem_max.
    if (setsockopt(fd_.get(), SOL_SOCKET, force, &val, sizeof val) != 0)
      setsockopt(fd_.get(), SOL_SOCKET, opt, &val, sizeof val);
  }
}

uint32_t SeqPacketListener::Listen(std::string_view pipeName, int backlog) {
  Close();
  std::string path = PipePath(pipeName);
  sockaddr_un addr;
  if (!MakeAddress(path, &addr)) return kWinFilenameTooLong;
  if (!EnsurePipeDir()) return WinErrorFromErrno(errno);
  UniqueFd fd = NewSocket();
  if (!fd.valid()) return WinErrorFromErrno(errno);
  path_ = path;
  uint32_t r = kWinSuccess;
  if (bind(fd.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    r = errno == EADDRINUSE ? BindStaleOrBusy(fd.get(), backlog) : WinErrorFromErrno(errno);
  } else if (listen(fd.get(), backlog) != 0) {
    r = WinErrorFromErrno(errno);
    unlink(path.c_str());
  }
  if (r != kWinSuccess) {
    path_.clear();
    return r;
  }
  chmod(path.c_str(), 0660);
  struct stat st;
  if (stat(path.c_str(), &st) == 0) {
    dev_ = st.st_dev;
    ino_ = st.st_ino;
  }
  fd_ = std::move(fd);
  return kWinSuccess;
}

// The name is taken. Under a lock on the pipe directory (so that two
// servers never both decide to replace the same stale file), tell a live
// socket from one left by a server that is gone, and replace only the
// latter. Binds and listens on success.
uint32_t SeqPacketListener::BindStaleOrBusy(int fd, int backlog) {
  UniqueFd dir(open(PipeDir().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!dir.valid()) return WinErrorFromErrno(errno);
  while (flock(dir.get(), LOCK_EX) != 0) {
    if (errno != EINTR) return WinErrorFromErrno(errno);
  }
  sockaddr_un addr;
  MakeAddress(path_, &addr);
  auto bindAndListen = [&]() -> int {
    if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) return errno;
    if (listen(fd, backlog) != 0) {
      int err = errno;
      unlink(path_.c_str());
      return err;
    }
    return 0;
  };
  int err = bindAndListen();  // the holder may have left meanwhile
  if (err == 0) return kWinSuccess;
  if (err != EADDRINUSE) return WinErrorFromErrno(err);
  struct stat st;
  if (lstat(path_.c_str(), &st) == 0 && !S_ISSOCK(st.st_mode)) return kWinAccessDenied;
  bool known = false;
  if (ProcShowsSocketAt(path_, &known) || ProbeAnswers(path_)) return kWinPipeBusy;
  if (unlink(path_.c_str()) != 0 && errno != ENOENT) return WinErrorFromErrno(errno);
  err = bindAndListen();
  return err == 0 ? kWinSuccess : WinErrorFromErrno(err);
}

uint32_t SeqPacketListener::Accept(const Deadline& deadline, SeqPacketConn* out,
                                   PeerCred* refused) {
  out->Close();
  if (!fd_.valid()) return kWinInvalidHandle;
  while (true) {
    uint32_t r = PollFor(fd_.get(), POLLIN, deadline);
    if (r != kWinSuccess) return r;
    UniqueFd conn(accept4(fd_.get(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK));
    if (!conn.valid()) {
      if (errno == EINTR || errno == EAGAIN || errno == ECONNABORTED) continue;
      return WinErrorFromErrno(errno);
    }
    PeerCred peer;
    if (!ReadPeerCred(conn.get(), &peer)) return WinErrorFromErrno(errno);
    if (!PeerAllowed(conn.get(), peer)) {
      if (refused != nullptr) *refused = peer;
      return kWinAccessDenied;
    }
    *out = SeqPacketConn(std::move(conn), peer);
    return kWinSuccess;
  }
}

void SeqPacketListener::Close() {
  if (fd_.valid() && !path_.empty()) {
    struct stat st;
    if (lstat(path_.c_str(), &st) == 0 && st.st_dev == dev_ && st.st_ino == ino_)
      unlink(path_.c_str());
  }
  fd_.reset();
  path_.clear();
  dev_ = 0;
  ino_ = 0;
}

}  // namespace zel::platform
