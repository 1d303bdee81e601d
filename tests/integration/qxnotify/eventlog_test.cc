// Event-log entries through libqxnotify.so as RFC 5424 datagrams on a
// socket the test binds at $ZEL_ROOT/dev/log.
#include <gtest/gtest.h>
#include <unistd.h>

#include <thread>

#include "notify/transport.h"
#include "support/peers.h"
#include "support/test_root.h"

namespace {

// The fields of one RFC 5424 message as the library writes it.
struct Entry {
  // The header fields in RFC 5424 order, then the structured data and the message.
  std::string pri, version, timestamp, host, appName, procId, msgId, sd, msg;
};

// Expects "<PRI>VERSION TIMESTAMP HOST APP PROCID MSGID [SD] MSG": PRI lies between '<' and '>',
// and each of the next six fields ends at a space.
Entry Parse(const std::string& d) {
  Entry e;
  size_t pos = d.find('>');
  e.pri = d.substr(1, pos - 1);
  std::string* fields[] = {&e.version, &e.timestamp, &e.host, &e.appName, &e.procId, &e.msgId};
  ++pos;
  for (std::string* f : fields) {
    size_t sp = d.find(' ', pos);
    *f = d.substr(pos, sp - pos);
    pos = sp + 1;
  }
  // Structured data ends at the first ']' not escaped by a backslash.
  size_t end = pos;
  while (end < d.size() && !(d[end] == ']' && d[end - 1] != '\\')) ++end;
  // sd keeps its closing ']'; the message starts two bytes past it, skipping the ']' and the
  // following space.
  e.sd = d.substr(pos, end + 1 - pos);
  e.msg = d.substr(end + 2);
  return e;
}

// The UTF-8 byte order mark that begins each message.
constexpr const char* kBom = "\xEF\xBB\xBF";

class EventLogTest : public ::testing::Test {
 protected:
  // Puts the default source back, since DefaultSource changes it and the setting outlives the
  // test.
  void TearDown() override { InitDefaultEventSource("Quillon Halvard Server", 0); }
  Entry Next() {
    std::string d;
    EXPECT_TRUE(sink_.Receive(&d));
    return Parse(d);
  }
  zel::test::TestRoot root_;
  zel::test::DatagramSink sink_{root_.Path("/dev/log")};
};

TEST_F(EventLogTest, EntryUnderAnOpenSource) {
  uintptr_t h = 0;
  ASSERT_EQ(OpenEventSource(nullptr, "Quillon Halvard Server", &h), QX_OK);
  ASSERT_NE(h, 0u);
  // The id 0x400502BC is 1074070204 in decimal, the form that both MSGID and the id parameter
  // carry.
  ASSERT_EQ(ReportEventLogEx(h, QX_EVENT_WARNING, 5, 0x400502BC,
                             "Virus outbreak\r\nsecond line \"quoted\"", nullptr),
            QX_OK);
  Entry e = Next();
  EXPECT_EQ(e.pri, "28");  // daemon (3) * 8 + warning (4)
  EXPECT_EQ(e.version, "1");
  EXPECT_EQ(e.host.empty(), false);
  // Spaces in the source become underscores in APP-NAME, while the structured data keeps the name
  // as given.
  EXPECT_EQ(e.appName, "Quillon_Halvard_Server");
  EXPECT_EQ(e.procId, std::to_string(getpid()));
  EXPECT_EQ(e.msgId, "1074070204");
  EXPECT_EQ(e.sd,
            "[zelEvent@32473 source=\"Quillon Halvard Server\" type=\"2\" category=\"5\" "
            "id=\"1074070204\"]");
  EXPECT_EQ(e.msg, std::string(kBom) + "Virus outbreak\r\nsecond line \"quoted\"");
  EXPECT_EQ(CloseEventSource(h), QX_OK);
  // A closed handle is refused by both close and report.
  EXPECT_EQ(CloseEventSource(h), QX_ERR_BAD_HANDLE);
  EXPECT_EQ(ReportEventLogEx(h, 2, 5, 1, "after close", nullptr), QX_ERR_BAD_HANDLE);
}

TEST_F(EventLogTest, SeverityPerEventType) {
  uintptr_t h = 0;
  ASSERT_EQ(OpenEventSource("", "src", &h), QX_OK);
  // PRI is daemon (3) times 8 plus the severity: error 27, warning 28, information 30, audit
  // success 29, audit failure 28; type 0 falls back to information.
  struct Case {
    int32_t type;
    const char* pri;
  } cases[] = {{QX_EVENT_ERROR, "27"},        {QX_EVENT_WARNING, "28"},
               {QX_EVENT_INFORMATION, "30"},  {QX_EVENT_AUDIT_SUCCESS, "29"},
               {QX_EVENT_AUDIT_FAILURE, "28"}, {0, "30"}};
  for (const Case& c : cases) {
    ASSERT_EQ(ReportEventLogEx(h, c.type, 0, 1, "x", nullptr), QX_OK);
    EXPECT_EQ(Next().pri, c.pri) << c.type;
  }
  CloseEventSource(h);
}

TEST_F(EventLogTest, DefaultSource) {
  // Before any InitDefaultEventSource the built-in default source is used; this call passes no id,
  // so MSGID is 0.
  ASSERT_EQ(ReportEventMessage(QX_EVENT_INFORMATION, 3, "before init"), QX_OK);
  Entry e = Next();
  EXPECT_EQ(e.appName, "Quillon_Halvard_Server");
  EXPECT_EQ(e.msgId, "0");
  EXPECT_NE(e.sd.find("category=\"3\""), std::string::npos);

  // The quote and ']' stay as they are in APP-NAME, while in the parameter value both are escaped
  // with a backslash, which the parser's escape rule must step over.
  ASSERT_EQ(InitDefaultEventSource("Other \"Src\"]", 0), QX_OK);
  ASSERT_EQ(ReportEventLog(QX_EVENT_ERROR, 1, 77, "through ReportEventLog", nullptr), QX_OK);
  e = Next();
  EXPECT_EQ(e.appName, "Other_\"Src\"]");
  EXPECT_EQ(e.msgId, "77");
  EXPECT_NE(e.sd.find("source=\"Other \\\"Src\\\"\\]\""), std::string::npos) << e.sd;
  EXPECT_EQ(InitDefaultEventSource("", 0), QX_ERR_BAD_ARGUMENT);
  EXPECT_EQ(InitDefaultEventSource(nullptr, 0), QX_ERR_BAD_ARGUMENT);
}

TEST_F(EventLogTest, TextIsConvertedAndCut) {
  uintptr_t h = 0;
  ASSERT_EQ(OpenEventSource(nullptr, "src", &h), QX_OK);
  // Not UTF-8: each bad byte becomes U+FFFD.
  ASSERT_EQ(ReportEventLogEx(h, 4, 0, 1, "bad \xFF byte", nullptr), QX_OK);
  EXPECT_EQ(Next().msg, std::string(kBom) + "bad \xEF\xBF\xBD byte");
  // A null text gives a message of the byte order mark alone.
  ASSERT_EQ(ReportEventLogEx(h, 4, 0, 1, nullptr, nullptr), QX_OK);
  EXPECT_EQ(Next().msg, kBom);
  std::string huge;
  while (huge.size() < 100000) huge += "\xC3\xA9";
  ASSERT_EQ(ReportEventLogEx(h, 4, 0, 1, huge.c_str(), nullptr), QX_OK);
  // substr(3) drops the byte order mark; what is left is cut to QX_MAX_EVENT_TEXT bytes and is a
  // prefix of the input.
  std::string msg = Next().msg.substr(3);
  EXPECT_EQ(msg.size(), size_t(QX_MAX_EVENT_TEXT));
  EXPECT_EQ(msg, huge.substr(0, msg.size()));
  CloseEventSource(h);
}

TEST_F(EventLogTest, BadCalls) {
  // Starts non-zero to show that a failed open clears the handle.
  uintptr_t h = 99;
  EXPECT_EQ(OpenEventSource("remote-server", "src", &h), QX_ERR_UNSUPPORTED);
  EXPECT_EQ(h, 0u);
  EXPECT_EQ(OpenEventSource(nullptr, "", &h), QX_ERR_BAD_ARGUMENT);
  EXPECT_EQ(OpenEventSource(nullptr, nullptr, &h), QX_ERR_BAD_ARGUMENT);
  EXPECT_EQ(OpenEventSource(nullptr, "src", nullptr), QX_ERR_BAD_ARGUMENT);
  EXPECT_EQ(CloseEventSource(0), QX_ERR_BAD_HANDLE);
  EXPECT_EQ(ReportEventLogEx(0, 2, 0, 0, "x", nullptr), QX_ERR_BAD_HANDLE);
  EXPECT_EQ(ReportEventLogEx(uintptr_t(-1), 2, 0, 0, "x", nullptr), QX_ERR_BAD_HANDLE);
}

// No sink is bound under this root: opening a source still succeeds, and only sending reports
// QX_ERR_NO_EVENT_LOG.
TEST(EventLogWithoutSocket, ReportsNoEventLog) {
  zel::test::TestRoot root;
  uintptr_t h = 0;
  ASSERT_EQ(OpenEventSource(nullptr, "src", &h), QX_OK);
  EXPECT_EQ(ReportEventLogEx(h, 2, 0, 0, "x", nullptr), QX_ERR_NO_EVENT_LOG);
  EXPECT_EQ(ReportEventMessage(2, 0, "x"), QX_ERR_NO_EVENT_LOG);
  CloseEventSource(h);
}

TEST_F(EventLogTest, ManyThreadsOpenReportAndClose) {
  // 8 threads each open, report and close 20 times, 160 entries in all.
  constexpr int kThreads = 8, kEach = 20;
  std::vector<std::thread> threads;
  std::atomic<int> failures{0};
  for (int i = 0; i < kThreads; ++i)
    threads.emplace_back([&, i] {
      for (int j = 0; j < kEach; ++j) {
        uintptr_t h = 0;
        std::string name = "src" + std::to_string(i);
        if (OpenEventSource(nullptr, name.c_str(), &h) != QX_OK ||
            ReportEventLogEx(h, 4, 0, j, "x", nullptr) != QX_OK || CloseEventSource(h) != QX_OK)
          ++failures;
      }
    });
  // Drains while the threads run and stops at 160 or when a receive gives up; the threads are
  // joined only afterwards.
  int received = 0;
  std::string d;
  while (received < kThreads * kEach && sink_.Receive(&d)) ++received;
  for (auto& t : threads) t.join();
  EXPECT_EQ(failures, 0);
  EXPECT_EQ(received, kThreads * kEach);
}

}  // namespace
