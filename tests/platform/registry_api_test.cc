/*
 * Tests the ANSI calls RegQueryValueA and RegSetValueA against an in-memory store installed as the
 * process registry. The fixture installs the store in SetUp and removes it in TearDown. Each test
 * therefore starts from an empty registry, and no later code reaches the store after mem_ is
 * destroyed.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "platform/registry.h"
#include "support/test_root.h"

namespace zel::platform {
namespace {

constexpr const char* kKey = "SOFTWARE\\Quillon\\Corvane\\service\\Outbreak_Alert";

class RegistryApi : public ::testing::Test {
 protected:
  void SetUp() override { SetRegistryForTesting(mem_.get()); }
  void TearDown() override { SetRegistryForTesting(nullptr); }
  std::unique_ptr<Registry> mem_ = NewMemRegistry();
};

TEST_F(RegistryApi, QueryLeavesBufferAloneWhenAbsentOrTooSmall) {
  char buf[8];
  memset(buf, 'x', sizeof buf);
  uint32_t size = sizeof buf, type = 0;
  // The value does not exist yet, so the query reports kNotFound and all eight 'x' bytes must stay
  // untouched.
  EXPECT_EQ(RegQueryValueA(kKey, "SMTP_Server", &type, buf, &size), RegStatus::kNotFound);
  EXPECT_EQ(std::string(buf, 8), "xxxxxxxx");
  const char server[] = "mail.example.org";
  ASSERT_EQ(RegSetValueA(kKey, "SMTP_Server", kRegSz, server, sizeof server), RegStatus::kOk);
  size = sizeof buf;
  // Value names match without regard to case. The stored value is 17 bytes including its NUL and
  // cannot fit in 8, so the call reports kMoreData, sets size to the 17 bytes needed and writes
  // nothing into buf.
  EXPECT_EQ(RegQueryValueA(kKey, "smtp_server", &type, buf, &size), RegStatus::kMoreData);
  EXPECT_EQ(size, sizeof server);
  EXPECT_EQ(std::string(buf, 8), "xxxxxxxx");
  char big[64];
  size = sizeof big;
  ASSERT_EQ(RegQueryValueA(kKey, "SMTP_SERVER", &type, big, &size), RegStatus::kOk);
  EXPECT_EQ(type, kRegSz);
  EXPECT_EQ(size, sizeof server);
  EXPECT_STREQ(big, server);
}

TEST_F(RegistryApi, NumbersAndMultiStrings) {
  uint32_t d = 0x12345678;
  ASSERT_EQ(RegSetValueA(kKey, "Action_Length", kRegDword, &d, 4), RegStatus::kOk);
  // A DWORD must be exactly 4 bytes, so a 3-byte write is refused and nothing is stored.
  EXPECT_EQ(RegSetValueA(kKey, "Bad", kRegDword, &d, 3), RegStatus::kInvalidParameter);
  uint32_t out = 0, size = 4, type = 0;
  ASSERT_EQ(RegQueryValueA(kKey, "action_length", &type, &out, &size), RegStatus::kOk);
  EXPECT_EQ(out, d);
  EXPECT_EQ(type, kRegDword);
  const char multi[] = "a\0bc\0";  // two items and the final NUL
  ASSERT_EQ(RegSetValueA(kKey, "M", kRegMultiSz, multi, sizeof multi), RegStatus::kOk);
  RegValue v;
  // The ANSI multi-string comes back from the store as two UTF-16 items, with the list terminator
  // dropped.
  ASSERT_EQ(GetRegistry().GetValue(kKey, "m", &v), RegStatus::kOk);
  EXPECT_EQ(v, RegValue::MultiString({u"a", u"bc"}));
}

}  // namespace
}  // namespace zel::platform
