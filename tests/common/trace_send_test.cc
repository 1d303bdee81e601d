// The trace end to end inside the process: the level map filter, the
// "LOG_WRITE" text, the 4095-character cut, the notices of a missing or
// stalled log service and the guard against a trace looping into itself.
// An in-process listener on "Log_ServerNamePipe" stands in for the log
// service (tests/integration/logsvc runs the real one).
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <ctime>
#include <future>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/debug_notice.h"
#include "common/log_write.h"
#include "common/trace.h"
#include "common/trace_state.h"
#include "dbclient/cmd_protocol.h"
#include "dbclient/service_side.h"
#include "platform/level_map.h"
#include "platform/process.h"
#include "platform/root.h"
#include "platform/seqpacket.h"
#include "support/test_root.h"

namespace zel::trace {
namespace {

using zel::platform::Deadline;
using zel::platform::SeqPacketConn;
using zel::platform::SeqPacketListener;

struct Notice {
  unsigned level;
  std::string text;
};

std::mutex g_noticesMu;
std::vector<Notice> g_notices;

void RecordNotice(unsigned level, const char* text) {
  std::lock_guard<std::mutex> lock(g_noticesMu);
  g_notices.push_back({level, text});
}

std::vector<Notice> Notices() {
  std::lock_guard<std::mutex> lock(g_noticesMu);
  return g_notices;
}

// One received LOG_WRITE message, split into its fields (the text is the
// rest after the seventh TAB).
struct Message {
  std::vector<std::u16string> fields;
  std::u16string text;
};

class TraceSend : public ::testing::Test {
 protected:
  void SetUp() override {
    zel::platform::ResetLevelMapForTesting();
    ResetLogServerNoticeForTesting();
    {
      std::lock_guard<std::mutex> lock(g_noticesMu);
      g_notices.clear();
    }
    previousSink_ = SetDebugNoticeSink(RecordNotice);
    TraceInit("zeldebug.ini", "qxdbg20.dll", "ZelNotify", true);
  }
  void TearDown() override {
    SetDebugNoticeSink(previousSink_);
    zel::platform::ResetLevelMapForTesting();
  }

  void Listen(int backlog = 64) { ASSERT_EQ(listener_.Listen(kLogServerPipeName, backlog), 0u); }

  // The next message a trace sent, or nothing when no client is queued.
  std::optional<Message> Next() {
    SeqPacketConn conn;
    if (listener_.Accept(Deadline::AfterMs(0), &conn) != 0) return std::nullopt;
    std::u16string text;
    EXPECT_EQ(zel::dbclient::ReadTextMessage(conn, Deadline::AfterMs(5000), &text), 0u);
    Message m;
    size_t at = 0;
    for (int i = 0; i < 7; ++i) {
      size_t tab = text.find(u'\t', at);
      if (tab == std::u16string::npos) break;
      m.fields.push_back(text.substr(at, tab - at));
      at = tab + 1;
    }
    m.text = text.substr(at);
    return m;
  }

  static std::u16string U16(const std::string& ascii) { return {ascii.begin(), ascii.end()}; }
  static std::string Exe() {
    std::string path = zel::platform::ExecutablePath();
    return path.substr(path.rfind('/') + 1);
  }

  zel::test::TestRoot root_;
  SeqPacketListener listener_;
  DebugNoticeSink previousSink_ = nullptr;
};

TEST_F(TraceSend, MessageCarriesEveryField) {
  Listen();
  int64_t before = time(nullptr);
  EXPECT_EQ(TraceA(69, "src/outbreak/do_process.cc", 120, "%s - count %d", "zelNO_doProcess", 7), 1);
  std::optional<Message> m = Next();
  ASSERT_TRUE(m.has_value());
  ASSERT_EQ(m->fields.size(), 7u);
  EXPECT_EQ(m->fields[0], u"LOG_WRITE");
  int64_t sent = std::stoll(std::string(m->fields[1].begin(), m->fields[1].end()));
  EXPECT_GE(sent, static_cast<int32_t>(before));
  EXPECT_EQ(m->fields[2], U16(std::to_string(getpid())));
  EXPECT_EQ(m->fields[3], U16(std::to_string(zel::platform::ThreadId())));
  EXPECT_EQ(m->fields[4], u"69");
  EXPECT_EQ(m->fields[5], u"src/outbreak/do_process.cc");
  EXPECT_EQ(m->fields[6], u"120");
  EXPECT_EQ(m->text, U16("[ZelNotify][" + Exe() + "]zelNO_doProcess - count 7"));

  // The position-less form: an empty source file and line 1.
  EXPECT_EQ(TraceANoPos(5, "no position"), 1);
  m = Next();
  ASSERT_TRUE(m.has_value());
  EXPECT_EQ(m->fields[5], u"");
  EXPECT_EQ(m->fields[6], u"1");
}

TEST_F(TraceSend, NumbersAreWrittenAsTheirFieldsAreDefined) {
  Listen();
  // Time: the low 32 bits as a signed number; pid and tid unsigned; level
  // and line signed. A TAB in the text stays in the last field.
  EXPECT_TRUE(SendLogWriteW(int64_t{0x180000000}, 4294967295u, 2147483648u, -1, u"f.cc", -5,
                            u"a\tb\u00E9"));
  std::optional<Message> m = Next();
  ASSERT_TRUE(m.has_value());
  ASSERT_EQ(m->fields.size(), 7u);
  EXPECT_EQ(m->fields[1], u"-2147483648");
  EXPECT_EQ(m->fields[2], u"4294967295");
  EXPECT_EQ(m->fields[3], u"2147483648");
  EXPECT_EQ(m->fields[4], u"-1");
  EXPECT_EQ(m->fields[6], u"-5");
  EXPECT_EQ(m->text, u"a\tb\u00E9");

  // The narrow form widens from the ANSI code page (UTF-8 here).
  EXPECT_TRUE(SendLogWrite(1, 2, 3, 'D', "f\xC3\xA9.cc", 4, "\xE6\x97\xA5"));
  m = Next();
  ASSERT_TRUE(m.has_value());
  EXPECT_EQ(m->fields[5], u"f\u00E9.cc");
  EXPECT_EQ(m->text, u"\u65E5");
}

TEST_F(TraceSend, LevelMapFilters) {
  Listen();
  struct Case {
    bool mapExists;
    uint32_t map;
    std::vector<unsigned> pass, drop;
  } cases[] = {
      {true, 65540, {0, 1, 2, 3, 4, 'E', 'F', 'N', 256}, {5, 8, 'D', 'I', 'W'}},
      {true, 0, {0, 5, 8, 'D', 'I', 'W', 'N', 200, 256}, {}},
      {false, 0, {0, 5, 8, 'D', 'I', 'W', 'N', 256}, {}},
      {true, 0x1FFFF, {'N', 256}, {0, 'F', 'E', 'D'}},  // rank -1: only N
  };
  for (const Case& c : cases) {
    unlink(zel::platform::LevelMapPath().c_str());
    if (c.mapExists) {
      ASSERT_EQ(zel::platform::WriteLevelMap(c.map), 0);
    }
    zel::platform::ResetLevelMapForTesting();
    for (unsigned level : c.pass) {
      EXPECT_EQ(TraceA(level, "f.cc", 1, "level %u", level), 1) << c.map << " " << level;
      std::optional<Message> m = Next();
      ASSERT_TRUE(m.has_value()) << "map " << c.map << " level " << level;
      EXPECT_EQ(m->fields[4], U16(std::to_string(level)));
      EXPECT_EQ(TraceW(level, u"f.cc", 1, u"wide %u", level), 1);
      EXPECT_TRUE(Next().has_value()) << "map " << c.map << " wide level " << level;
    }
    for (unsigned level : c.drop) {
      EXPECT_EQ(TraceA(level, "f.cc", 1, "level %u", level), 0);
      EXPECT_EQ(TraceW(level, u"f.cc", 1, u"wide %u", level), 0);
      EXPECT_FALSE(Next().has_value()) << "map " << c.map << " level " << level;
    }
  }
}

TEST_F(TraceSend, LongMessagesAreCutTo4095Characters) {
  Listen();
  std::u16string prefix = U16("[ZelNotify][" + Exe() + "]");
  size_t room = 4095 - prefix.size();

  // Narrow, UTF-8: a two-byte character straddling the limit is left out
  // whole.
  std::string narrow(room - 1, 'a');
  narrow += "\xC3\xA9\xC3\xA9";
  EXPECT_EQ(TraceA(5, "f.cc", 1, "%s", narrow.c_str()), 1);
  std::optional<Message> m = Next();
  ASSERT_TRUE(m.has_value());
  EXPECT_EQ(m->text, prefix + std::u16string(room - 1, u'a'));

  std::string exact(room, 'b');
  EXPECT_EQ(TraceA(5, "f.cc", 1, "%sTAIL", exact.c_str()), 1);
  m = Next();
  ASSERT_TRUE(m.has_value());
  EXPECT_EQ(m->text.size(), 4095u);
  EXPECT_EQ(m->text, prefix + std::u16string(room, u'b'));

  // Wide: a surrogate pair straddling the limit is left out whole, from an
  // argument or from the format itself.
  std::u16string wide(room - 1, u'c');
  EXPECT_EQ(TraceW(5, u"f.cc", 1, u"%s\U0001F600", wide.c_str()), 1);
  m = Next();
  ASSERT_TRUE(m.has_value());
  EXPECT_EQ(m->text, prefix + wide);
  EXPECT_EQ(TraceW(5, u"f.cc", 1, u"%s%s", wide.c_str(), u"\U0001F600"), 1);
  m = Next();
  ASSERT_TRUE(m.has_value());
  EXPECT_EQ(m->text, prefix + wide);
}

TEST_F(TraceSend, WithoutLogServiceEveryTraceIsDroppedAfterOneNotice) {
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(TraceA(5, "f.cc", 1, "lost %d", i), 0);
    EXPECT_EQ(TraceW(5, u"f.cc", 1, u"lost %d", i), 0);
  }
  std::vector<Notice> notices = Notices();
  ASSERT_EQ(notices.size(), 1u);
  EXPECT_EQ(notices[0].level, 5u);
  EXPECT_EQ(notices[0].text, "Need to Start LogServer for turn on debug log.");

  // A socket file with nobody behind it (a log service that is gone)
  // counts as missing too.
  ASSERT_TRUE(zel::platform::MakeDirs(zel::platform::PipeDir(), 0770));
  std::string path = zel::platform::PipePath(kLogServerPipeName);
  zel::platform::UniqueFd stale(socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0));
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  memcpy(addr.sun_path, path.c_str(), path.size() + 1);
  ASSERT_EQ(bind(stale.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  EXPECT_EQ(TraceA(5, "f.cc", 1, "still lost"), 0);
  EXPECT_EQ(Notices().size(), 1u);
}

TEST_F(TraceSend, StalledLogServiceCostsBoundedTime) {
  // A log service that listens but never accepts: its backlog fills, then
  // each connect gives up after the busy wait with "pipe busy".
  Listen(/*backlog=*/1);
  auto traces = std::async(std::launch::async, [] {
    int sent = 0;
    for (int i = 0; i < 6; ++i) sent += TraceA(5, "f.cc", 1, "stalled %d", i);
    return sent;
  });
  // A hang check, not a timing measure (bench/trace_bench.cc measures).
  ASSERT_EQ(traces.wait_for(std::chrono::seconds(60)), std::future_status::ready);
  int sent = traces.get();
  EXPECT_GE(sent, 1);
  EXPECT_LT(sent, 6);
  std::vector<Notice> notices = Notices();
  ASSERT_FALSE(notices.empty());
  EXPECT_EQ(notices.back().text, "Initial pipe client failed! err=231");
}

// A notice sink that traces, as a debug library calling back into the trace
// would: the trace from inside the send is dropped instead of looping.
std::vector<int> g_nestedResults;

void TracingSink(unsigned level, const char* text) {
  RecordNotice(level, text);
  g_nestedResults.push_back(TraceA(5, "sink.cc", 1, "from inside the send: %s", text));
  g_nestedResults.push_back(SendLogWrite(0, 0, 0, 5, "sink.cc", 1, "direct") ? 1 : 0);
}

TEST_F(TraceSend, TraceFromInsideTheSendIsDropped) {
  SetDebugNoticeSink(TracingSink);
  g_nestedResults.clear();
  EXPECT_EQ(TraceA(5, "f.cc", 1, "first"), 0);
  EXPECT_EQ(g_nestedResults, (std::vector<int>{0, 0}));
  EXPECT_EQ(Notices().size(), 1u);

  // The thread is free again afterwards: with a listener the next trace goes.
  Listen();
  EXPECT_EQ(TraceA(5, "f.cc", 1, "second"), 1);
  EXPECT_TRUE(Next().has_value());
  EXPECT_FALSE(Next().has_value());  // nothing from the sink
}

}  // namespace
}  // namespace zel::trace
