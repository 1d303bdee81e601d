// zel-logsvc as the library meets it: real traces into a real service
// started by the test in its own machine root, and the service's handling
// of what else may arrive on its pipe (malformed messages, many clients at
// once), its rotation, its settings and its stop.
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "common/log_write.h"
#include "common/trace.h"
#include "dbclient/wire.h"
#include "platform/deadline.h"
#include "platform/level_map.h"
#include "platform/process.h"
#include "platform/seqpacket.h"
#include "support/logsvc_launcher.h"
#include "support/test_root.h"

namespace zel::test {
namespace {

using zel::platform::Deadline;
using zel::platform::SeqPacketConn;

// Sends raw bytes as one message, as a client of the pipe would.
void SendRaw(const std::string& bytes) {
  // Any failed assertion here returns from SendRaw only, so the caller's loop goes on; the
  // connection closes when conn leaves scope.
  SeqPacketConn conn;
  ASSERT_EQ(SeqPacketConn::Connect(zel::trace::kLogServerPipeName, &conn), 0u);
  if (!bytes.empty()) {
    ASSERT_EQ(conn.Send(bytes.data(), bytes.size(), Deadline::AfterMs(5000)), 0u);
  }
}

// Every message case below keeps the default withNul, so each message ends with its UTF-16
// terminator unless a case appends bytes after it.
std::string Utf16(std::u16string_view text, bool withNul = true) {
  return zel::dbclient::Utf16LeBytes(text, withNul);
}

// Keeps what follows the last '/'; with no '/' at all, rfind gives npos and npos + 1 wraps to 0,
// so the whole path is kept.
std::string Exe() {
  std::string path = zel::platform::ExecutablePath();
  return path.substr(path.rfind('/') + 1);
}

// Each test gets its own TestRoot. The level map is reset before and after each test, so a map
// written by one test does not change what a later test's traces let through.
class LogService : public ::testing::Test {
 protected:
  void SetUp() override {
    zel::platform::ResetLevelMapForTesting();
    // The "ZelNotify" name here is what every logged text starts with, as "[ZelNotify][<exe>]".
    TraceInit("zeldebug.ini", "qxdbg20.dll", "ZelNotify", true);
  }
  void TearDown() override { zel::platform::ResetLevelMapForTesting(); }

  TestRoot root_;
};

// Checks one wide and one narrow trace from the call through to the parsed log line.
TEST_F(LogService, WritesWhatTheLibraryTraced) {
  LogServiceLauncher service;
  // Level 69 is the code of 'E', which is why levelClass is expected to be 'E' below.
  ASSERT_EQ(TraceW(69, u"src/notify/esmtp_notify.cc", 321, u"%s - %s\t%d", u"NotifyByESMTP",
                   u"\u65E5\u672C\u8A9E \u00E9 \U0001F600\nnext", 42),
            1);
  // The narrow text is already UTF-8 bytes; it must come out unchanged, apart from escaping when
  // written.
  ASSERT_EQ(TraceA('D', "src/a.cc", 7, "narrow \xC3\xA9 back\\slash"), 1);
  ASSERT_TRUE(service.WaitForLines(2));
  std::vector<LoggedTrace> lines = service.Lines();
  ASSERT_EQ(lines.size(), 2u);

  const LoggedTrace& w = lines[0];
  EXPECT_EQ(w.processId, static_cast<uint32_t>(getpid()));
  EXPECT_EQ(w.threadId, zel::platform::ThreadId());
  EXPECT_EQ(w.levelClass, 'E');
  EXPECT_EQ(w.level, 69);
  EXPECT_EQ(w.sourceFile, "src/notify/esmtp_notify.cc");
  EXPECT_EQ(w.line, 321);
  // The %s, %s and %d arguments are formatted into the text and the UTF-16 result is stored as
  // UTF-8. For example, U+00E9 becomes C3 A9, and the surrogate pair for U+1F600 becomes the four
  // bytes F0 9F 98 80.
  EXPECT_EQ(w.text, "[ZelNotify][" + Exe() +
                        "]NotifyByESMTP - \xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E \xC3\xA9 "
                        "\xF0\x9F\x98\x80\nnext\t42");
  EXPECT_EQ(w.time.size(), 20u);  // 2026-12-13T01:34:55Z
  EXPECT_EQ(w.time.back(), 'Z');

  EXPECT_EQ(lines[1].levelClass, 'D');
  EXPECT_EQ(lines[1].text, "[ZelNotify][" + Exe() + "]narrow \xC3\xA9 back\\slash");

  // One trace is one line: the TAB, the LF and the backslash are escaped.
  std::vector<std::string> raw = service.RawLines(service.LogPath());
  // There are two lines even though the first text contains an LF, because the LF is written as an
  // escape.
  ASSERT_EQ(raw.size(), 2u);
  EXPECT_NE(raw[0].find("\\nnext\\t42"), std::string::npos) << raw[0];
  EXPECT_NE(raw[1].find("back\\\\slash"), std::string::npos) << raw[1];
}

TEST_F(LogService, LevelMapDecidesWhatArrives) {
  LogServiceLauncher service;
  // Once the map is written, the reset makes the library pick it up for the traces below. The
  // expected set shows what it allows: 0 to 4, 69 ('E'), 70 ('F'), 78 ('N') and 256, but not 5 to
  // 8, 68 ('D'), 73 ('I') or 87 ('W').
  ASSERT_EQ(zel::platform::WriteLevelMap(65540), 0);
  zel::platform::ResetLevelMapForTesting();
  const unsigned levels[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 'D', 'E', 'F', 'I', 'N', 'W', 256};
  for (unsigned level : levels) TraceA(level, "f.cc", 1, "level %u", level);
  TraceA(256, "f.cc", 1, "end");
  std::set<std::string> expected = {"level 0", "level 1",  "level 2",  "level 3", "level 4",
                                    "level 69", "level 70", "level 78", "level 256", "end"};
  // If a trace arrived that should have been filtered, the set comparison would fail, since it
  // would take the place of an expected line in the count.
  ASSERT_TRUE(service.WaitForLines(expected.size()));
  std::set<std::string> arrived;
  std::string prefix = "[ZelNotify][" + Exe() + "]";
  for (const LoggedTrace& t : service.Lines()) {
    ASSERT_EQ(t.text.compare(0, prefix.size(), prefix), 0) << t.text;
    arrived.insert(t.text.substr(prefix.size()));
  }
  EXPECT_EQ(arrived, expected);
}

TEST_F(LogService, MalformedMessagesAreDroppedAndCounted) {
  LogServiceLauncher service;
  // The tab-separated fields, as the cases below name them, are the command, time, pid, tid,
  // level, source file, line and text.
  const std::string good = Utf16(u"LOG_WRITE\t1\t2\t3\t5\tgood.cc\t9\tgood one");
  struct Case {
    const char* what;
    std::string bytes;
  } cases[] = {
      {"another command", Utf16(u"LOG_READ\t1\t2\t3\t5\tf.cc\t9\ttext")},
      {"too few fields", Utf16(u"LOG_WRITE\t1\t2\t3\t5\tf.cc\t9")},
      {"time not a number", Utf16(u"LOG_WRITE\tnow\t2\t3\t5\tf.cc\t9\ttext")},
      {"negative pid", Utf16(u"LOG_WRITE\t1\t-2\t3\t5\tf.cc\t9\ttext")},
      {"tid past 32 bits", Utf16(u"LOG_WRITE\t1\t2\t4294967296\t5\tf.cc\t9\ttext")},
      {"level with blanks", Utf16(u"LOG_WRITE\t1\t2\t3\t 5\tf.cc\t9\ttext")},
      {"line past 32 bits", Utf16(u"LOG_WRITE\t1\t2\t3\t5\tf.cc\t2147483648\ttext")},
      {"NUL inside", Utf16(std::u16string(u"LOG_WRITE\t1\t2\t3\t5\tf.cc\t9\ta") + u'\0' + u"b")},
      {"odd byte count", Utf16(u"LOG_WRITE\t1\t2\t3\t5\tf.cc\t9\ttext") + "x"},
      {"text too long",
       Utf16(u"LOG_WRITE\t1\t2\t3\t5\tf.cc\t9\t" + std::u16string(16385, u'x'))},
      {"message too big", std::string(300000, 'a')},
  };
  // A good message after each bad one shows the service keeps serving after a drop. It also gives
  // exactly n good lines and n malformed messages.
  for (const Case& c : cases) {
    SendRaw(c.bytes);
    SendRaw(good);
  }
  SendRaw("");  // connects and leaves: not malformed
  // With the 11 cases, both stats counters must read 11.
  size_t n = std::size(cases);
  ASSERT_TRUE(service.WaitForLines(n));
  std::vector<LoggedTrace> lines = service.Lines();
  ASSERT_EQ(lines.size(), n);
  for (const LoggedTrace& t : lines) EXPECT_EQ(t.text, "good one");
  // Stop returns the wait status of the service process, and its stats line is printed only once
  // it has stopped.
  EXPECT_EQ(WEXITSTATUS(service.Stop()), 0);
  EXPECT_NE(service.Output().find("stopped; stats lines=" + std::to_string(n) +
                                  " malformed=" + std::to_string(n)),
            std::string::npos)
      << service.Output();
}

TEST_F(LogService, ManyClientsAtOnceLoseNothing) {
  LogServiceLauncher service;
  // 8 threads × 60 traces gives 480 lines to wait for.
  constexpr int kThreads = 8, kEach = 60;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([t] {
      // Each text "trace t/i" is unique, so 480 distinct texts show that no line was lost or
      // merged.
      for (int i = 0; i < kEach; ++i) TraceA(5, "f.cc", t, "trace %d/%d", t, i);
    });
  for (std::thread& th : threads) th.join();
  ASSERT_TRUE(service.WaitForLines(kThreads * kEach));
  std::set<std::string> texts;
  for (const LoggedTrace& t : service.Lines()) texts.insert(t.text);
  EXPECT_EQ(texts.size(), static_cast<size_t>(kThreads * kEach));
}

TEST_F(LogService, RotatesBySize) {
  // The file mixes a comment line, a CRLF ending and spaces around '=' to show that the parser
  // accepts them all.
  root_.WriteFile("/etc/zel/logsvc.conf", "# small files\nmax_bytes = 4096\r\nkeep = 2\n");
  LogServiceLauncher service;
  constexpr int kTraces = 120;  // about 150 bytes each: 18 KB in all
  std::string pad(80, 'p');
  for (int i = 0; i < kTraces; ++i) ASSERT_EQ(TraceA(5, "f.cc", i, "%03d %s", i, pad.c_str()), 1);
  // The trace with line number kTraces - 1 (119) is the last one sent, so its arrival means all
  // the writing is done.
  ASSERT_TRUE(WaitUntil(
      [&] {
        std::vector<LoggedTrace> lines = service.Lines();
        return !lines.empty() && lines.back().line == kTraces - 1;
      },
      milliseconds(10000)));
  struct stat st;
  // With keep = 2, a third rotated file must not exist.
  EXPECT_NE(stat(service.RotatedPath(3).c_str(), &st), 0) << "only keep=2 old files";
  // The newest lines, in order and without a gap, across .2, .1 and trace.log.
  std::vector<int> order;
  for (const std::string& path :
       {service.RotatedPath(2), service.RotatedPath(1), service.LogPath()}) {
    ASSERT_EQ(stat(path.c_str(), &st), 0) << path;
    // Every file, the current one included, must stay within max_bytes.
    EXPECT_LE(st.st_size, 4096) << path;
    EXPECT_EQ(st.st_mode & 07777, 0640u) << path;
    for (const std::string& raw : service.RawLines(path)) {
      LoggedTrace t;
      ASSERT_TRUE(ParseTraceLine(raw, &t));
      order.push_back(t.line);
    }
  }
  ASSERT_FALSE(order.empty());
  // If 60 lines survive across the three files, first is 120 - 60 = 60, and order must read 60 to
  // 119 with no gap.
  int first = kTraces - static_cast<int>(order.size());
  for (size_t i = 0; i < order.size(); ++i) EXPECT_EQ(order[i], first + static_cast<int>(i));
  // The log directory is created with mode 0750, while the log files above have 0640.
  ASSERT_EQ(stat(root_.Path("/var/log/zel").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0750u);
}

TEST_F(LogService, SigtermWritesWhatArrivedAndRemovesTheSocket) {
  LogServiceLauncher service;
  constexpr int kTraces = 200;
  for (int i = 0; i < kTraces; ++i) ASSERT_EQ(TraceA(5, "f.cc", i, "before stop %d", i), 1);
  // Stop asks the service to end; all 200 traces must be in the log once the process has exited.
  int status = service.Stop();
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(service.Lines().size(), static_cast<size_t>(kTraces));
  struct stat st;
  // The socket file must be gone, which is also what makes the later TraceA return 0.
  EXPECT_NE(stat(service.SocketPath().c_str(), &st), 0);
  EXPECT_NE(service.Output().find("stopped; stats lines=200 malformed=0"), std::string::npos)
      << service.Output();
  // Afterwards the library is back to "no log service".
  EXPECT_EQ(TraceA(5, "f.cc", 1, "after stop"), 0);
}

TEST_F(LogService, CommandLineAndSettingsErrors) {
  std::string bin = BinDir() + "/zel-logsvc";
  std::string out = root_.Path("/run.out");
  // The help text shows the default max_bytes, 10485760, which is 10 × 1024 × 1024.
  EXPECT_EQ(RunProgram({bin, "--help"}, out), 0);
  EXPECT_NE(ReadWholeFile(out).find("max_bytes = 10485760"), std::string::npos);
  // An unknown option exits with 2, the same code as a settings error below.
  EXPECT_EQ(RunProgram({bin, "--bogus"}, out), 2);

  struct Case {
    const char* conf;
    const char* message;
  } cases[] = {
      {"max_bytes = 100\n", "line 1: max_bytes must be 0 or a number from 4096"},
      {"keep = -1\n", "line 1: keep must be a number"},
      {"keep = 5\nkeep = 6\n", "line 2: keep given twice"},
      {"\n# c\nmax_size = 1\n", "line 3: unknown setting \"max_size\""},
      {"keep\n", "line 1: expected \"name = value\""},
      {"max_bytes = 99999999999999999999\n", "max_bytes must be"},
  };
  for (const Case& c : cases) {
    root_.WriteFile("/etc/zel/logsvc.conf", c.conf);
    EXPECT_EQ(RunProgram({bin}, out), 2) << c.conf;
    EXPECT_NE(ReadWholeFile(out).find(c.message), std::string::npos) << ReadWholeFile(out);
  }
}

TEST_F(LogService, SecondServiceRefusesToStart) {
  LogServiceLauncher first;
  std::string out = root_.Path("/second.out");
  // A second instance exits with 1 while the first is listening, and the first must keep serving.
  EXPECT_EQ(RunProgram({BinDir() + "/zel-logsvc"}, out), 1);
  EXPECT_NE(ReadWholeFile(out).find("another log service is listening"), std::string::npos);
  ASSERT_EQ(TraceA(5, "f.cc", 1, "first still serves"), 1);
  EXPECT_TRUE(first.WaitForLines(1));
}

TEST_F(LogService, DaemonDetachesAndStopsOnSigterm) {
  std::string out = root_.Path("/daemon.out");
  // With --daemon the launched process exits 0 after it detaches, and the pid file names the
  // process that keeps running.
  ASSERT_EQ(RunProgram({BinDir() + "/zel-logsvc", "--daemon"}, out), 0) << ReadWholeFile(out);
  std::string pidText = root_.ReadFile("/run/zel/logsvc.pid");
  // std::stol throws if the pid file does not start with a number, which fails the test.
  pid_t pid = static_cast<pid_t>(std::stol(pidText));
  ASSERT_GT(pid, 0);
  ASSERT_EQ(TraceA(5, "f.cc", 1, "to the daemon"), 1);
  EXPECT_TRUE(WaitUntil(
      [&] {
        return root_.ReadFile("/var/log/zel/trace.log").find("to the daemon") != std::string::npos;
      },
      milliseconds(10000)));
  ASSERT_EQ(kill(pid, SIGTERM), 0);
  // Not our child: wait for it to go away through its pid file and socket.
  bool gone = WaitUntil(
      [&] {
        struct stat st;
        return stat(root_.Path("/run/zel/logsvc.pid").c_str(), &st) != 0 &&
               stat(root_.Path("/run/zel/pipe/Log_ServerNamePipe").c_str(), &st) != 0;
      },
      milliseconds(10000));
  // SIGKILL ends a daemon that did not exit in time so it cannot outlive the test, and the test
  // still fails through the expectation below.
  if (!gone) kill(pid, SIGKILL);
  EXPECT_TRUE(gone);
}

}  // namespace
}  // namespace zel::test
