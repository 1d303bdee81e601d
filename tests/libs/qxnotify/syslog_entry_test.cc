// The RFC 5424 form of event-log entries.
#include "syslog_entry.h"

#include <gtest/gtest.h>

#include "notify/transport.h"
#include "support/transport_check.h"

namespace qx {
namespace {

TEST(SyslogEntry, SeverityOfEventTypes) {
  struct Case {
    int32_t type;
    int severity;
  } cases[] = {{QX_EVENT_ERROR, 3},         {QX_EVENT_WARNING, 4},
               {QX_EVENT_INFORMATION, 6},   {QX_EVENT_AUDIT_SUCCESS, 5},
               {QX_EVENT_AUDIT_FAILURE, 4}, {0, 6},
               {3, 6},                      {-1, 6}};
  // Unknown types, including 0, 3 and -1, get severity 6.
  for (const Case& c : cases) EXPECT_EQ(SeverityOf(c.type), c.severity) << c.type;
}

TEST(SyslogEntry, AppNameIsPrintableAsciiUpTo48) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"Quillon Halvard Server", "Quillon_Halvard_Server"},
      {"", "-"},
      {"tab\there", "tab_here"},
      {"caf\xC3\xA9 \xE6\x97\xA5", "caf___"},
      {std::string(60, 'a'), std::string(48, 'a')},
      {"=\"]\\", "=\"]\\"},
  };
  // Each character that is not printable ASCII, blank included, becomes one "_", so é and 日 each
  // give one. An empty name becomes "-", and longer names stop at 48.
  for (const Case& c : cases) EXPECT_EQ(AppNameOf(c.in), c.out) << c.in;
}

TEST(SyslogEntry, SdValuesAreEscaped) {
  EXPECT_EQ(EscapeSdValue("plain"), "plain");
  // Quote, backslash and "]" each get a backslash before them.
  EXPECT_EQ(EscapeSdValue("a\"b\\c]d"), "a\\\"b\\\\c\\]d");
}

TEST(SyslogEntry, WholeEntry) {
  EventEntry e;
  e.source = "My \"Src\"]";
  e.type = QX_EVENT_WARNING;
  e.category = 5;
  e.id = int32_t(0xC00502BC);
  e.message = "line 1\r\nline 2 \xC3\xA9";
  struct timespec when = {1739440800, 123456789};
  std::string text = FormatSyslogEntry(e, when, "host name", 4242);
  // 28 is facility 3 times 8 plus the warning severity 4.
  const std::string head = "<28>1 ";
  ASSERT_EQ(text.substr(0, head.size()), head);
  std::string stamp = text.substr(head.size(), 32);
  // The stamp keeps six fraction digits of the 123456789 nanoseconds, then the local offset.
  EXPECT_TRUE(zel::test::MatchesShape(stamp, "####-##-##T##:##:##.123456?##:##")) << stamp;
  EXPECT_TRUE(stamp[26] == '+' || stamp[26] == '-');
  // The blank in the host name and the blank in the source both become "_", and 4242 fills the
  // PROCID field. The id 0xC00502BC, read unsigned as 3221553852, appears as MSGID and as the id
  // parameter. The message follows a UTF-8 BOM unchanged.
  EXPECT_EQ(text.substr(head.size() + 32),
            " host_name My_\"Src\"] 4242 3221553852 "
            "[zelEvent@32473 source=\"My \\\"Src\\\"\\]\" type=\"2\" category=\"5\" "
            "id=\"3221553852\"] \xEF\xBB\xBF"
            "line 1\r\nline 2 \xC3\xA9");
}

}  // namespace
}  // namespace qx
