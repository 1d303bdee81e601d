// SNMP traps through libqxnotify.so, received by snmptrapd on 127.0.0.1
// and ::1.
#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <thread>

#include "notify/transport.h"
#include "support/peers.h"
#include "support/test_root.h"

namespace {

using zel::test::CapturedTrap;
using zel::test::TrapReceiver;

// Standard SNMPv2 varbind whose value names the trap; its expected value is the enterprise prefix,
// then 0, then the number passed to the send call.
constexpr const char* kTrapOid = "1.3.6.1.6.3.1.1.4.1.0";
// Varbind that carries the message text under the default enterprise prefix; with
// snmp_enterprise_oid set, the text moves to that prefix plus .1.1.0, as the v1 test shows.
constexpr const char* kMessageOid = "1.3.6.1.4.1.32473.1.1.1.0";

class TrapTest : public ::testing::Test {
 protected:
  // Writes transport.conf pointing the library at the receiver's port, with any further settings
  // placed after that line.
  void UsePort(int port, const std::string& more = "") {
    root_.WriteFile("/etc/zel/transport.conf", "snmp_port = " + std::to_string(port) + "\n" + more);
  }
  // On a timeout or a count other than one the test is marked failed, and an empty CapturedTrap is
  // returned rather than indexing an empty list.
  CapturedTrap OnlyTrap(const TrapReceiver& r) {
    EXPECT_TRUE(r.WaitForTraps(1));
    auto traps = r.Traps();
    EXPECT_EQ(traps.size(), 1u);
    return traps.empty() ? CapturedTrap{} : traps[0];
  }
  zel::test::TestRoot root_;
};

TEST_F(TrapTest, V2cTrapOverIpv4) {
  // The receiver is given the community it accepts; the fifth argument of SendSNMPTrap is null
  // here and in every other call in these tests.
  TrapReceiver receiver(root_.path() + "/trapd", {"s3cret-community"});
  UsePort(receiver.port());
  const char* text = "Virus outbreak: 12 detections \xC3\xA9t\xC3\xA9";
  ASSERT_EQ(SendSNMPTrap("127.0.0.1", 26, "s3cret-community", text, nullptr), QX_OK);
  CapturedTrap t = OnlyTrap(receiver);
  EXPECT_NE(t.header.find("TRAP2"), std::string::npos) << t.header;
  EXPECT_NE(t.header.find("v2c"), std::string::npos) << t.header;
  EXPECT_EQ(t.community, "s3cret-community");
  // Trap number 26 is appended after the enterprise's .0 arc: .1.3.6.1.4.1.32473.1, then .0, then
  // .26.
  EXPECT_EQ(t.Value(kTrapOid), "OID: .1.3.6.1.4.1.32473.1.0.26");
  // The message bytes, non-ASCII ones included, must arrive unchanged as an OCTET STRING.
  EXPECT_EQ(t.OctetString(kMessageOid), text);
}

TEST_F(TrapTest, V2cTrapOverIpv6AndByName) {
  TrapReceiver receiver(root_.path() + "/trapd");
  UsePort(receiver.port());
  ASSERT_EQ(SendSNMPTrapV6("::1", 7, "public", "over IPv6"), QX_OK);
  // The IPv6 call accepts the literal with or without brackets, and the IPv4 call below resolves a
  // host name.
  ASSERT_EQ(SendSNMPTrapV6("[::1]", 8, "public", "bracketed"), QX_OK);
  ASSERT_EQ(SendSNMPTrap("localhost", 9, "public", "by name", nullptr), QX_OK);
  ASSERT_TRUE(receiver.WaitForTraps(3));
  auto traps = receiver.Traps();
  ASSERT_EQ(traps.size(), 3u);
  // Traps may arrive in any order, so they are matched by their text rather than by position.
  std::map<std::string, std::string> byText;
  for (const CapturedTrap& t : traps) byText[t.OctetString(kMessageOid)] = t.Value(kTrapOid);
  EXPECT_EQ(byText["over IPv6"], "OID: .1.3.6.1.4.1.32473.1.0.7");
  EXPECT_EQ(byText["bracketed"], "OID: .1.3.6.1.4.1.32473.1.0.8");
  EXPECT_EQ(byText["by name"], "OID: .1.3.6.1.4.1.32473.1.0.9");
}

TEST_F(TrapTest, V1TrapAndOtherEnterpriseBySetting) {
  TrapReceiver receiver(root_.path() + "/trapd");
  // snmp_version = 1 switches to a v1 trap, and the enterprise setting replaces the default
  // prefix, so the text arrives under 1.3.6.1.4.1.32473.9.1.1.0.
  UsePort(receiver.port(), "snmp_version = 1\nsnmp_enterprise_oid = 1.3.6.1.4.1.32473.9\n");
  ASSERT_EQ(SendSNMPTrap("127.0.0.1", 26, "public", "v1 text", nullptr), QX_OK);
  CapturedTrap t = OnlyTrap(receiver);
  EXPECT_NE(t.header.find("SNMP v1"), std::string::npos) << t.header;
  EXPECT_EQ(t.OctetString("1.3.6.1.4.1.32473.9.1.1.0"), "v1 text");
}

TEST_F(TrapTest, LongTextIsCutAtACharacterBoundary) {
  TrapReceiver receiver(root_.path() + "/trapd");
  UsePort(receiver.port());
  std::string text;
  while (text.size() < 70000) text += "\xE6\x97\xA5";  // 3-byte characters
  // More than 70000 bytes exceed QX_MAX_TRAP_TEXT, so the library must shorten the text.
  ASSERT_EQ(SendSNMPTrap("127.0.0.1", 26, "public", text.c_str(), nullptr), QX_OK);
  std::string got = OnlyTrap(receiver).OctetString(kMessageOid);
  // The cut keeps whole 3-byte characters: the length is the limit rounded down to a multiple of
  // 3, so a limit of 10 would keep 9 bytes, three characters.
  EXPECT_EQ(got.size(), QX_MAX_TRAP_TEXT / 3 * 3);
  EXPECT_EQ(got, text.substr(0, got.size()));
}

// Null or empty hosts, path-like names, names with spaces and a 256-byte community are bad
// arguments, while transport prefixes, a port suffix, unresolvable names and an address of the
// wrong family for the call count as hosts not found.
TEST_F(TrapTest, BadInput) {
  TrapReceiver receiver(root_.path() + "/trapd");
  UsePort(receiver.port());
  std::string longCommunity(256, 'c');
  struct Case {
    const char* host;
    const char* community;
    bool v6;
    int32_t status;
  } cases[] = {
      {nullptr, "public", false, QX_ERR_BAD_ARGUMENT},
      {"", "public", true, QX_ERR_BAD_ARGUMENT},
      {"udp:127.0.0.1", "public", false, QX_ERR_HOST_NOT_FOUND},  // not a net-snmp peer spec
      {"127.0.0.1:162", "public", false, QX_ERR_HOST_NOT_FOUND},
      {"tcp:evil", "public", true, QX_ERR_HOST_NOT_FOUND},
      {"/tmp/socket", "public", false, QX_ERR_BAD_ARGUMENT},
      {"host name", "public", false, QX_ERR_BAD_ARGUMENT},
      {"127.0.0.1", longCommunity.c_str(), false, QX_ERR_BAD_ARGUMENT},
      {"no-such-host.invalid", "public", false, QX_ERR_HOST_NOT_FOUND},
      {"no-such-host.invalid", "public", true, QX_ERR_HOST_NOT_FOUND},
      {"::1", "public", false, QX_ERR_HOST_NOT_FOUND},      // no IPv4 address
      {"127.0.0.1", "public", true, QX_ERR_HOST_NOT_FOUND},  // no IPv6 address
  };
  for (const Case& c : cases) {
    int32_t rc = c.v6 ? SendSNMPTrapV6(c.host, 26, c.community, "x")
                      : SendSNMPTrap(c.host, 26, c.community, "x", nullptr);
    EXPECT_EQ(rc, c.status) << (c.host ? c.host : "(null)") << (c.v6 ? " v6" : " v4");
  }
  // Null community and message are empty texts; non-UTF-8 bytes go as they are.
  ASSERT_EQ(SendSNMPTrap("127.0.0.1", 1, nullptr, nullptr, nullptr), QX_OK);
  ASSERT_EQ(SendSNMPTrap("127.0.0.1", 2, "public", "\xFF\xFE", nullptr), QX_OK);
  // The empty community is not accepted by the receiver; the second arrives.
  ASSERT_TRUE(receiver.WaitForTraps(1));
  // back() picks the last trap received, which must hold the two raw bytes unchanged.
  EXPECT_EQ(receiver.Traps().back().OctetString(kMessageOid), "\xFF\xFE");
}

// Eight threads send ten traps each at the same time, odd threads over IPv6 and even ones over
// IPv4.
TEST_F(TrapTest, ManyThreadsAtOnce) {
  TrapReceiver receiver(root_.path() + "/trapd");
  UsePort(receiver.port());
  constexpr int kThreads = 8, kEach = 10;
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i)
    threads.emplace_back([&, i] {
      for (int j = 0; j < kEach; ++j) {
        std::string text = "thread " + std::to_string(i) + " trap " + std::to_string(j);
        int32_t rc = i % 2 ? SendSNMPTrapV6("::1", 26, "public", text.c_str())
                           : SendSNMPTrap("127.0.0.1", 26, "public", text.c_str(), nullptr);
        if (rc != QX_OK) ++failures;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));  // UDP: do not flood
      }
    });
  for (auto& t : threads) t.join();
  // Every send call must report QX_OK even when the receiver misses some datagrams.
  EXPECT_EQ(failures, 0);
  // Loopback UDP may still drop a few under load.
  receiver.WaitForTraps(kThreads * kEach, std::chrono::milliseconds(5000));
  // At least 90 percent must arrive: 8 * 10 * 9 / 10 = 72 of the 80 traps.
  EXPECT_GE(receiver.Traps().size(), size_t(kThreads * kEach * 9 / 10));
}

TEST_F(TrapTest, ShippedMibLoadsInSnmptrapd) {
  // The MIB imports the SMIv2 base modules, which Debian does not ship
  // (they are non-free); minimal stand-ins give the receiver the nodes.
  std::string mibs = root_.path() + "/mibs";
  root_.WriteFile("/mibs/SNMPv2-SMI.txt",
                  "SNMPv2-SMI DEFINITIONS ::= BEGIN\n"
                  "org OBJECT IDENTIFIER ::= { iso 3 }\n"
                  "dod OBJECT IDENTIFIER ::= { org 6 }\n"
                  "internet OBJECT IDENTIFIER ::= { dod 1 }\n"
                  "private OBJECT IDENTIFIER ::= { internet 4 }\n"
                  "enterprises OBJECT IDENTIFIER ::= { private 1 }\n"
                  "END\n");
  root_.WriteFile("/mibs/SNMPv2-TC.txt", "SNMPv2-TC DEFINITIONS ::= BEGIN\nEND\n");
  root_.WriteFile("/mibs/SNMPv2-CONF.txt", "SNMPv2-CONF DEFINITIONS ::= BEGIN\nEND\n");
  // The search path lists the base modules written above before the library's MIB directory, and
  // both snmptrapd and snmptranslate use it.
  std::string dirs = mibs + ":" + zel::test::SourceDir() + "/libs/qxnotify/mibs";
  TrapReceiver receiver(root_.path() + "/trapd", {}, {"-m", "ZELNOTIFY-MIB", "-M", dirs});
  UsePort(receiver.port());
  ASSERT_EQ(SendSNMPTrap("127.0.0.1", 26, "public", "with MIB", nullptr), QX_OK);
  ASSERT_TRUE(receiver.WaitForTraps(1));
  // The receiver's output must not report the module as missing, and any mention of the MIB file
  // is taken as a parse problem.
  std::string log = receiver.process().Output();
  EXPECT_EQ(log.find("Cannot find module (ZELNOTIFY-MIB)"), std::string::npos) << log;
  EXPECT_EQ(log.find("ZELNOTIFY-MIB.txt"), std::string::npos) << "parse problems:\n" << log;

  // The names the MIB gives are the OIDs the library sends.
  std::string out = root_.path() + "/translate.log";
  // snmptranslate maps the OID of trap 26 and the message OID to names, which must be the MIB's
  // notification and message object; a nonzero exit fails the test.
  ASSERT_EQ(zel::test::RunProgram({"snmptranslate", "-M", dirs, "-m", "ZELNOTIFY-MIB",
                                   ".1.3.6.1.4.1.32473.1.0.26", std::string(".") + kMessageOid},
                                  out),
            0);
  std::string names = zel::test::ReadWholeFile(out);
  EXPECT_NE(names.find("ZELNOTIFY-MIB::zelNotifyOutbreakAlert\n"), std::string::npos) << names;
  EXPECT_NE(names.find("ZELNOTIFY-MIB::zelNotifyMessage.0\n"), std::string::npos) << names;
}

}  // namespace
