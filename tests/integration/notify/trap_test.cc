// NodifyBySNMP and the shared trap sequence against snmptrapd on 127.0.0.1
// and ::1: the message leaves as UTF-8, over IPv4 when the host has an
// IPv4 address and over IPv6 otherwise.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "notify/snmp_send.h"
#include "notify/transport.h"
#include "platform/codepage.h"
#include "support/peers.h"
#include "support/test_root.h"
#include "zelnotify.h"

namespace {

using zel::test::CapturedTrap;
using zel::test::ScopedEnv;
using zel::test::TrapReceiver;

constexpr const char* kTrapOid = "1.3.6.1.6.3.1.1.4.1.0";
constexpr const char* kMessageOid = "1.3.6.1.4.1.32473.1.1.1.0";

class NodifyBySnmpTest : public ::testing::Test {
 protected:
  NodifyBySnmpTest() {
    root_.WriteFile("/etc/zel/transport.conf",
                    "snmp_port = " + std::to_string(receiver_.port()) + "\n");
  }
  int32_t Send(const char* host, int32_t code, const char* tmpl, int32_t kind,
               const int32_t* numbers, const NotifyStringArgs* texts) {
    host_.assign(host, host + std::strlen(host) + 1);
    tmpl_.assign(tmpl, tmpl + std::strlen(tmpl) + 1);
    return NodifyBySNMP(host_.data(), code, "public", tmpl_.data(), kind, numbers, texts, 0);
  }
  // Trap text by trap OID, once `count` traps arrived.
  std::map<std::string, std::string> TextsByOid(size_t count) {
    EXPECT_TRUE(receiver_.WaitForTraps(count));
    std::map<std::string, std::string> byOid;
    for (const CapturedTrap& t : receiver_.Traps()) byOid[t.Value(kTrapOid)] = t.OctetString(kMessageOid);
    EXPECT_EQ(byOid.size(), count);
    return byOid;
  }

  zel::test::TestRoot root_;
  TrapReceiver receiver_{root_.path() + "/trapd"};
  std::vector<char> host_, tmpl_;
};

std::string TrapOid(int code) { return "OID: .1.3.6.1.4.1.32473.1.0." + std::to_string(code); }

// Under a CP1252 locale the byte E9 (e acute) arrives as C3 A9, over IPv4
// for an IPv4 address or name and over IPv6 for ::1.
TEST_F(NodifyBySnmpTest, AnsiTextArrivesAsUtf8OverBothFamilies) {
  ScopedEnv lcAll("LC_ALL", nullptr), lcCtype("LC_CTYPE", nullptr), lang("LANG", "en_US.CP1252");
  ASSERT_EQ(zel::platform::AnsiCodePage(), 1252u);
  const int32_t numbers[] = {12, 3, 0, 0};
  const NotifyStringArgs texts = {"caf\xE9", nullptr, nullptr, nullptr};
  ASSERT_EQ(Send("127.0.0.1", 26, "Outbreak caf\xE9: %vc on %vs", 3, numbers, nullptr), QX_OK);
  ASSERT_EQ(Send("::1", 27, "Outbreak on %cv\\nend", 2, nullptr, &texts), QX_OK);
  ASSERT_EQ(Send("localhost", 28, "plain %cv", 2, nullptr, nullptr), QX_OK);
  auto byOid = TextsByOid(3);
  EXPECT_EQ(byOid[TrapOid(26)], "Outbreak caf\xC3\xA9: 12 on 3");
  EXPECT_EQ(byOid[TrapOid(27)], "Outbreak on caf\xC3\xA9\r\nend");
  EXPECT_EQ(byOid[TrapOid(28)], "plain %cv");
}

// The shared sequence as the alerts use it: the host decides the family.
TEST_F(NodifyBySnmpTest, SendTrapMessagePicksTheFamilyByHost) {
  ScopedEnv lcAll("LC_ALL", "C.UTF-8");
  EXPECT_EQ(SendTrapMessage("127.0.0.1", 26, "public", "v4 \xC3\xA9"), QX_OK);
  EXPECT_EQ(SendTrapMessage("::1", 29, "public", nullptr), QX_OK);
  auto byOid = TextsByOid(2);
  EXPECT_EQ(byOid[TrapOid(26)], "v4 \xC3\xA9");
  EXPECT_EQ(byOid[TrapOid(29)], "");
  // Without an IPv4 address the trap goes to SendSNMPTrapV6, which finds
  // no IPv6 address either; an empty or null host reaches the transport.
  EXPECT_EQ(SendTrapMessage("no-such-host.invalid", 26, "public", "x"), QX_ERR_HOST_NOT_FOUND);
  EXPECT_EQ(SendTrapMessage("", 26, "public", "x"), QX_ERR_BAD_ARGUMENT);
  EXPECT_EQ(SendTrapMessage(nullptr, 26, "public", "x"), QX_ERR_BAD_ARGUMENT);
}

TEST_F(NodifyBySnmpTest, EmptyAndLongMessages) {
  ScopedEnv lcAll("LC_ALL", "C.UTF-8");
  const int32_t numbers[] = {1, 2, 3, 4};
  ASSERT_EQ(Send("127.0.0.1", 30, "%vc", 1, numbers, nullptr), QX_OK);  // kind 1: empty
  std::string big(100000, 'a');
  const NotifyStringArgs texts = {big.c_str(), nullptr, nullptr, nullptr};
  ASSERT_EQ(Send("127.0.0.1", 31, "%cv", 2, nullptr, &texts), QX_OK);
  auto byOid = TextsByOid(2);
  EXPECT_EQ(byOid[TrapOid(30)], "");
  // The transport keeps what fits one datagram.
  EXPECT_EQ(byOid[TrapOid(31)], std::string(QX_MAX_TRAP_TEXT, 'a'));
  std::vector<char> host = {'1', '2', '7', '.', '0', '.', '0', '.', '1', '\0'};
  EXPECT_EQ(NodifyBySNMP(host.data(), 32, "public", nullptr, 2, nullptr, nullptr, 0), QX_OK);
  EXPECT_EQ(TextsByOid(3)[TrapOid(32)], "");
}

}  // namespace
