#include "notify/snmp_send.h"

#include <gtest/gtest.h>

#include <string>

#include "support/test_root.h"

namespace {

// Names under ".invalid" never resolve; "localhost" is 127.0.0.1 in the
// machine's hosts file.
TEST(IsIPv4Host, AddressesAndNames) {
  zel::test::ScopedEnv lcAll("LC_ALL", "C.UTF-8");
  struct Case {
    const char* host;
    bool ipv4;
  } cases[] = {
      {"192.0.2.1", true},
      {"127.0.0.1", true},
      {"localhost", true},
      {"2001:db8::1", false},
      {"::1", false},
      {"no-such-host.invalid", false},
      {"caf\xC3\xA9.invalid", false},
      {"", false},
      {nullptr, false},
  };
  for (const Case& c : cases) {
    const char* shown = c.host != nullptr ? c.host : "(null)";
    EXPECT_EQ(IsIPv4Host(c.host), c.ipv4) << shown;
  }
  EXPECT_TRUE(IsIPv4HostW(u"192.0.2.1"));
  EXPECT_TRUE(IsIPv4HostW(u"localhost"));
  EXPECT_FALSE(IsIPv4HostW(u"2001:db8::1"));
  EXPECT_FALSE(IsIPv4HostW(u"caf\u00E9.invalid"));
  EXPECT_FALSE(IsIPv4HostW(u""));
  EXPECT_FALSE(IsIPv4HostW(nullptr));
}

// A host text in a single-byte code page is widened with that code page
// before the lookup: a long name of 0xE9 bytes stays a name that does not
// resolve, rather than invalid UTF-8.
TEST(IsIPv4Host, HostTextInTheAnsiCodePage) {
  zel::test::ScopedEnv lcAll("LC_ALL", "en_US.CP1252");
  EXPECT_TRUE(IsIPv4Host("192.0.2.1"));
  EXPECT_FALSE(IsIPv4Host("caf\xE9.invalid"));
  EXPECT_FALSE(IsIPv4Host(std::string(300, '\xE9').c_str()));
}

}  // namespace
