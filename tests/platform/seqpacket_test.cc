/*
 * Tests the SOCK_SEQPACKET pipe layer against raw sockets. It covers errno-to-Windows-code
 * mapping, how a listener claims its name in the machine root's pipe directory, connect errors,
 * message boundaries and size limits, send deadlines, and the peer credential check on both ends.
 * The SeqPacket fixture gives each test a fresh TestRoot. Its Connect() builds a client and server
 * pair through one listener, so a test can exchange messages at once. BindRaw and
 * HasPendingConnection work beside the listener: they make stale, busy and bound-only names and
 * check that probing a name never connects to it.
 */
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "platform/root.h"
#include "platform/seqpacket.h"
#include "platform/win_error.h"
#include "support/seqpacket_peer.h"
#include "support/test_root.h"

namespace zel::platform {
namespace {

TEST(WinErrorFromErrno, MapsThePipeCases) {
  struct Case {
    int err;
    uint32_t win;
  } cases[] = {
      {0, 0},           {ENOENT, 2},      {ECONNREFUSED, 2}, {EACCES, 5},   {EPERM, 5},
      {EAGAIN, 231},    {EADDRINUSE, 231}, {EPIPE, 232},     {ECONNRESET, 109},
      {ENOBUFS, 1450},  {EMSGSIZE, 1450}, {ETIMEDOUT, 121},  {ENAMETOOLONG, 206},
      {EMFILE, 4},      {ENOMEM, 8},      {EINVAL, 87},      {EXDEV, 31},
  };
  // Streaming strerror into the failure message shows which errno case failed; 0 maps to 0, so
  // success passes through unchanged.
  for (const Case& c : cases) EXPECT_EQ(WinErrorFromErrno(c.err), c.win) << strerror(c.err);
}

// A socket bound at `path` (and listening when asked), for stale and busy
// names made behind the listener's back.
UniqueFd BindRaw(const std::string& path, bool listening) {
  // addr is zero-filled, so the copied path ends at the zero bytes that follow it, as long as it
  // is shorter than sun_path.
  UniqueFd fd(socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0));
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  memcpy(addr.sun_path, path.data(), path.size());
  // EXPECT rather than ASSERT, because gtest's ASSERT cannot be used in a function that returns a
  // value; on failure the unbound fd is still returned.
  EXPECT_EQ(bind(fd.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0) << strerror(errno);
  if (listening) {
    EXPECT_EQ(listen(fd.get(), 4), 0);
  }
  return fd;
}

// A zero timeout makes poll check without waiting, so this is true only when a connection is
// already queued on the listening socket.
bool HasPendingConnection(int listenFd) {
  pollfd p{listenFd, POLLIN, 0};
  return poll(&p, 1, 0) == 1;
}

class SeqPacket : public ::testing::Test {
 protected:
  // A connected pair through a listener named "T".
  void Connect() {
    // The name must exist before Connect, and the connection waits in the backlog of 4 until
    // Accept, so one thread can do all three in this order.
    ASSERT_EQ(listener_.Listen("T", 4), 0u);
    ASSERT_EQ(SeqPacketConn::Connect("T", &client_), 0u);
    ASSERT_EQ(listener_.Accept(Deadline::AfterSeconds(5), &server_), 0u);
  }
  // Declared first, so it is destroyed last: the listener and both connections close before the
  // root directory goes away.
  zel::test::TestRoot root_;
  SeqPacketListener listener_;
  SeqPacketConn client_, server_;
};

TEST_F(SeqPacket, ListenMakesPrivateDirectoryAndSocketAndRemovesItOnClose) {
  ASSERT_EQ(listener_.Listen("DbServerNamePipe", 4), 0u);
  struct stat st;
  ASSERT_EQ(stat(PipeDir().c_str(), &st), 0);
  // The 07777 mask also demands no setuid, setgid or sticky bit on the directory; the socket is
  // compared on its permission bits only.
  EXPECT_EQ(st.st_mode & 07777, 0770u);
  ASSERT_EQ(lstat(PipePath("DbServerNamePipe").c_str(), &st), 0);
  EXPECT_TRUE(S_ISSOCK(st.st_mode));
  EXPECT_EQ(st.st_mode & 0777, 0660u);
  listener_.Close();
  // After Close the lstat fails, so the socket file was unlinked.
  EXPECT_NE(lstat(PipePath("DbServerNamePipe").c_str(), &st), 0);
}

TEST_F(SeqPacket, StaleSocketIsReplacedLiveOneIsBusyAndUndisturbed) {
  ASSERT_EQ(listener_.Listen("Other", 4), 0u);  // makes the directory
  listener_.Close();
  { UniqueFd gone = BindRaw(PipePath("Stale"), true); }  // file left behind
  // The raw socket closed at the end of the block above, leaving a socket file with no listener,
  // so connecting is refused and reads as file-not-found.
  EXPECT_EQ(SeqPacketConn::Connect("Stale", &client_), kWinFileNotFound);
  // A stale socket file does not block the name: Listen replaces it and connections succeed.
  ASSERT_EQ(listener_.Listen("Stale", 4), 0u);
  EXPECT_EQ(SeqPacketConn::Connect("Stale", &client_), 0u);

  UniqueFd live = BindRaw(PipePath("Live"), true);
  SeqPacketListener second;
  // A name held by a listening socket is busy, and the probe must neither queue a connection on it
  // nor remove its file.
  EXPECT_EQ(second.Listen("Live", 4), kWinPipeBusy);
  EXPECT_FALSE(HasPendingConnection(live.get())) << "the busy check must not connect";
  struct stat st;
  EXPECT_EQ(lstat(PipePath("Live").c_str(), &st), 0) << "a live socket stays";

  // A socket that is bound but not yet listening also counts as busy.
  UniqueFd boundOnly = BindRaw(PipePath("Bound"), false);  // between bind and listen
  EXPECT_EQ(second.Listen("Bound", 4), kWinPipeBusy);

  // Creates an empty regular file at the pipe path; close must return 0 on the fd that open gave.
  ASSERT_EQ(close(open(PipePath("Plain").c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0600)), 0);
  // A non-socket file at the name gives access denied instead of being replaced.
  EXPECT_EQ(second.Listen("Plain", 4), kWinAccessDenied);
  EXPECT_EQ(lstat(PipePath("Plain").c_str(), &st), 0) << "not a socket: left alone";
}

TEST_F(SeqPacket, ConnectErrors) {
  EXPECT_EQ(SeqPacketConn::Connect("Missing", &client_), kWinFileNotFound);
  EXPECT_FALSE(client_.valid());
  // 200 characters plus the pipe directory cannot fit in sun_path, so both ends refuse with
  // filename-too-long before touching the file system.
  EXPECT_EQ(SeqPacketConn::Connect(std::string(200, 'x'), &client_), kWinFilenameTooLong);
  EXPECT_EQ(listener_.Listen(std::string(200, 'x'), 4), kWinFilenameTooLong);
}

TEST_F(SeqPacket, MessagesKeepTheirBoundariesWhateverTheirSize) {
  Connect();
  // 600000 bytes is far above a default socket buffer, so this one message can only go through if
  // Send enlarges the buffer.
  std::string big(600000, '\0');
  for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 7);
  Deadline d = Deadline::AfterSeconds(10);
  ASSERT_EQ(client_.Send("abc", 3, d), 0u);
  ASSERT_EQ(client_.Send("", 0, d), 0u);
  ASSERT_EQ(client_.Send(big.data(), big.size(), d), 0u) << "the send buffer is raised for it";
  ASSERT_EQ(client_.Send("tail", 4, d), 0u);

  std::string m;
  ASSERT_EQ(server_.ReceiveMessage(d, 1 << 20, &m), 0u);
  EXPECT_EQ(m, "abc");
  ASSERT_EQ(server_.ReceiveMessage(d, 1 << 20, &m), 0u);
  EXPECT_EQ(m, "") << "an empty message reads as size 0";
  size_t size = 0;
  // NextMessageSize only peeks: the next ReceiveMessage with a limit of 1000 still meets the
  // 600000-byte message, refuses it with invalid data and drops it, so "tail" comes next.
  ASSERT_EQ(server_.NextMessageSize(&size), 0u);
  EXPECT_EQ(size, big.size());
  ASSERT_EQ(server_.ReceiveMessage(d, 1000, &m), kWinInvalidData) << "over the limit: dropped";
  ASSERT_EQ(server_.ReceiveMessage(d, 1 << 20, &m), 0u);
  EXPECT_EQ(m, "tail");

  ASSERT_EQ(client_.Send(big.data(), big.size(), d), 0u);
  std::string small(10, '\0');
  size_t got = 0;
  ASSERT_EQ(server_.WaitReadable(d), 0u);
  // A 10-byte buffer takes the first 10 bytes of the 600000-byte message and reports more-data.
  EXPECT_EQ(server_.Receive(small.data(), small.size(), &got), kWinMoreData);
  EXPECT_EQ(got, 10u);

  // Once the client closes, end of stream reads as an empty message, the same as the zero-length
  // send earlier.
  client_.Close();
  ASSERT_EQ(server_.ReceiveMessage(d, 1 << 20, &m), 0u);
  EXPECT_EQ(m, "") << "the end of the stream";
}

TEST_F(SeqPacket, SendToAPeerThatDoesNotReadStopsAtTheDeadline) {
  Connect();
  std::string chunk(65536, 'q');
  uint32_t r = 0;
  // The server never reads, so at most 1000 sends of 64 KiB fill the buffers; the loop stops at
  // the first non-zero result, which must be the timeout after 200 ms.
  for (int i = 0; i < 1000 && r == 0; ++i)
    r = client_.Send(chunk.data(), chunk.size(), Deadline::AfterMs(200));
  EXPECT_EQ(r, kWinSemTimeout);
  // With the peer closed, a send reports kWinNoData instead of raising SIGPIPE or waiting out the
  // deadline.
  server_.Close();
  EXPECT_EQ(client_.Send("x", 1, Deadline::AfterMs(200)), kWinNoData);
}

TEST_F(SeqPacket, PeersWithOtherCredentialsAreRefusedOnBothEnds) {
  ASSERT_EQ(listener_.Listen("Guarded", 4), 0u);
  std::string path = PipePath("Guarded");

  // As the directory is made (0770, root's group), nobody cannot even reach
  // the socket.
  pid_t child = zel::test::ForkAsNobody([&] {
    UniqueFd fd(socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0));
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    memcpy(addr.sun_path, path.data(), path.size());
    return connect(fd.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 ? 0 : errno;
  });
  // The child's lambda result is its exit status; connect fails with EACCES because nobody cannot
  // pass the 0770 directory.
  EXPECT_EQ(zel::test::WaitForChild(child), EACCES);

  // With the path open to everyone, the credential check refuses it.
  zel::test::OpenPipePathToEveryone(root_.path(), path);
  // This time connect succeeds and the child even sends, so only the listener's credential check
  // stands between nobody and the server.
  child = zel::test::ForkAsNobody([&] {
    UniqueFd fd(socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0));
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    memcpy(addr.sun_path, path.data(), path.size());
    if (connect(fd.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) return 1;
    send(fd.get(), "evil", 4, MSG_NOSIGNAL);
    return 0;
  });
  ASSERT_EQ(zel::test::WaitForChild(child), 0) << "the child reached the socket";
  PeerCred refused;
  // Accept refuses the peer, leaves server_ invalid and fills `refused` with the child's uid and
  // pid.
  EXPECT_EQ(listener_.Accept(Deadline::AfterSeconds(5), &server_, &refused), kWinAccessDenied);
  EXPECT_FALSE(server_.valid());
  EXPECT_EQ(refused.uid, zel::test::kNobody);
  EXPECT_EQ(refused.pid, child);

  // A server run by nobody is refused by our client.
  int ready[2], done[2];
  // The child writes to `ready` once it listens and then blocks reading `done`, so its listening
  // socket is alive while the parent connects.
  ASSERT_EQ(pipe(ready), 0);
  ASSERT_EQ(pipe(done), 0);
  std::string foreign = PipePath("Foreign");
  child = zel::test::ForkAsNobody([&] {
    UniqueFd fd(socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0));
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    memcpy(addr.sun_path, foreign.data(), foreign.size());
    if (bind(fd.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) return 1;
    if (listen(fd.get(), 4) != 0) return 2;
    char c = 1;
    if (write(ready[1], &c, 1) != 1) return 3;
    return read(done[0], &c, 1) == 1 ? 0 : 4;
  });
  char c = 0;
  ASSERT_EQ(read(ready[0], &c, 1), 1);
  EXPECT_EQ(SeqPacketConn::Connect("Foreign", &client_), kWinAccessDenied);
  EXPECT_FALSE(client_.valid());
  ASSERT_EQ(write(done[1], &c, 1), 1);
  EXPECT_EQ(zel::test::WaitForChild(child), 0);
  // Closes both ends of both pipes; the child has already exited.
  for (int fd : {ready[0], ready[1], done[0], done[1]}) close(fd);
}

}  // namespace
}  // namespace zel::platform
