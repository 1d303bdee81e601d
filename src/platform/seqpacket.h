// Named pipes on Linux: SOCK_SEQPACKET Unix sockets at PipePath(NAME) in the
// pipe directory $ZEL_ROOT/run/zel/pipe (created mode 0770; socket files
// 0660). One Send is one message; a message is received whole or not at
// all, and a buffer smaller than the message loses its rest, so readers ask
// NextMessageSize first. A zero-length message and the end of the stream
// both read as size 0.
//
// Peers are checked on both ends with SO_PEERCRED: a peer passes when it
// runs as this process's effective user, as root, or with the pipe
// directory's group (primary or supplementary). This takes the place of the
// open-to-everyone security descriptors of the Windows pipes.
//
// Results are 0 or a Windows error number (win_error.h). Every descriptor
// is O_CLOEXEC and non-blocking; waits are poll() calls bounded by a
// Deadline and retried on EINTR; sends never raise SIGPIPE. An object is
// used by one thread at a time; distinct objects may be used concurrently.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/deadline.h"
#include "platform/unique_fd.h"

namespace zel::platform {

// The directory that holds every pipe: $ZEL_ROOT/run/zel/pipe.
std::string PipeDir();

struct PeerCred {
  int32_t pid = 0;
  uint32_t uid = 0;
  uint32_t gid = 0;
};

// One connected socket (either end).
class SeqPacketConn {
 public:
  SeqPacketConn() = default;
  SeqPacketConn(UniqueFd fd, PeerCred peer) : fd_(std::move(fd)), peer_(peer) {}

  // Connects to the pipe NAME. 0, or 2 (no such pipe, or nobody listens
  // behind the file), 5 (permission, or the server fails the credential
  // check), 231 (the server's backlog is full), 206 (path too long). On
  // failure *out is left closed.
  static uint32_t Connect(std::string_view pipeName, SeqPacketConn* out);

  bool valid() const { return fd_.valid(); }
  int fd() const { return fd_.get(); }
  const PeerCred& peer() const { return peer_; }
  void Close() { fd_.reset(); }

  // Sends `len` bytes as one message. Waits while the peer's queue is full
  // and retries while the kernel lacks buffers (ENOBUFS, ENOMEM), both only
  // until `deadline`; a message larger than the send buffer raises the
  // buffer once. 0, or 121 (the deadline passed), 232 (the peer closed),
  // 1450 (no buffer for it), or another error.
  uint32_t Send(const void* data, size_t len, const Deadline& deadline);

  // Waits until a message or the end of the stream can be read: 0, or 121.
  uint32_t WaitReadable(const Deadline& deadline);
  // The size of the next message without taking it; does not wait. 0 and
  // *size, or 121 when nothing is there yet, or another error.
  uint32_t NextMessageSize(size_t* size);
  // Takes the next message into `buf` (`cap` bytes); does not wait. 0 and
  // *got. A message longer than `cap` gives 234; its rest is lost.
  uint32_t Receive(void* buf, size_t cap, size_t* got);
  // Waits for the next message and takes it whole into *out. A message
  // longer than `maxSize` is dropped and gives 13. The end of the stream
  // and an empty message both give 0 with *out empty.
  uint32_t ReceiveMessage(const Deadline& deadline, size_t maxSize, std::string* out);

  // Raises the socket's send and receive buffers so that a message of
  // `bytes` fits at once (never lowers them). Best effort.
  void ReserveBuffers(size_t bytes);

 private:
  UniqueFd fd_;
  PeerCred peer_;
};

// A listening socket: the server end of a pipe name.
class SeqPacketListener {
 public:
  SeqPacketListener() = default;
  ~SeqPacketListener() { Close(); }
  SeqPacketListener(const SeqPacketListener&) = delete;
  SeqPacketListener& operator=(const SeqPacketListener&) = delete;

  // Creates the pipe directory when missing and listens at PipePath(NAME).
  // A socket file left by a server that is gone is replaced; a name that a
  // live socket holds gives 231 and that socket is not disturbed (no probe
  // connection reaches a server that /proc/net/unix shows). Other results:
  // 0, 5 (permission, or something that is not a socket holds the name),
  // 206 (path too long), or another error.
  uint32_t Listen(std::string_view pipeName, int backlog);

  bool listening() const { return fd_.valid(); }
  int fd() const { return fd_.get(); }
  const std::string& path() const { return path_; }

  // Waits until `deadline` for a client and takes it. 0 and *out; 121;
  // 5 when the client fails the credential check: it is closed at once and
  // its credentials are stored in *refused (when given); other errors.
  uint32_t Accept(const Deadline& deadline, SeqPacketConn* out, PeerCred* refused = nullptr);

  // Stops listening and removes the socket file when it is still the one
  // this object created.
  void Close();

 private:
  uint32_t BindStaleOrBusy(int fd, int backlog);
  UniqueFd fd_;
  std::string path_;
  dev_t dev_ = 0;
  ino_t ino_ = 0;
};

}  // namespace zel::platform
