// The install-time key table and "InstallDateTime".
#include <gtest/gtest.h>

#include <algorithm>

#include "common/secret_key_table.h"
#include "platform/registry.h"
#include "support/test_root.h"

namespace zel {
namespace {

constexpr const char* kDeKey = "SOFTWARE\\Quillon\\Corvane\\DE";

// The key table is static state; TearDown unloads it and detaches the in-memory registry so no
// test sees another's values.
class SecretKeyTableTest : public ::testing::Test {
 protected:
  void SetUp() override { platform::SetRegistryForTesting(registry_.get()); }
  void TearDown() override {
    SecretKeyTable::Unload();
    platform::SetRegistryForTesting(nullptr);
  }
  std::string InstallDateTime() {
    // One byte is kept back from the read size so the zero-filled buffer always ends in a
    // terminator.
    char buf[64] = {};
    uint32_t size = sizeof buf - 1;
    if (platform::RegQueryValueA(kDeKey, "InstallDateTime", nullptr, buf, &size) !=
        platform::RegStatus::kOk)
      return "(none)";
    return buf;
  }
  void SetInstallDateTime(const std::string& text) {
    // The size includes the terminator.
    ASSERT_EQ(platform::RegSetValueA(kDeKey, "InstallDateTime", platform::kRegSz, text.c_str(),
                                     static_cast<uint32_t>(text.size() + 1)),
              platform::RegStatus::kOk);
  }
  std::unique_ptr<platform::Registry> registry_ = platform::NewMemRegistry();
};

TEST_F(SecretKeyTableTest, EntrySevenIsTheUpperCaseSha1OfTheInstallTime) {
  SetInstallDateTime("abc");  // SHA-1 of "abc" is FIPS 180's first example
  SecretKeyTable::Load();
  EXPECT_EQ(SecretKeyTable::Get(7), "A98DD75BD4EA27CA8DCDFD604F907E06161E6CFE");
  // Only entry 7 is filled from the install time; other indexes read as empty.
  EXPECT_EQ(SecretKeyTable::Get(6), "");
  SecretKeyTable::Unload();
  EXPECT_EQ(SecretKeyTable::Get(7), "");
}

TEST_F(SecretKeyTableTest, RecordsTheInstallTimeOnceWhenMissing) {
  SecretKeyTable::Load();
  std::string recorded = InstallDateTime();
  // Sixteen digits: year 4, month 2, day 2, hour 4, minute 2, second 2.
  EXPECT_EQ(recorded.size(), 16u);
  EXPECT_TRUE(std::all_of(recorded.begin(), recorded.end(), ::isdigit)) << recorded;
  EXPECT_EQ(SecretKeyTable::Get(7).size(), 40u);
  std::string key = SecretKeyTable::Get(7);

  SetInstallDateTime("2020010100010203");
  // Once a value exists, Load reads it instead of recording a new one, and entry 7 changes with
  // it.
  SecretKeyTable::Load();
  EXPECT_EQ(InstallDateTime(), "2020010100010203");
  EXPECT_NE(SecretKeyTable::Get(7), key);
}

TEST_F(SecretKeyTableTest, EmptyInstallTimeGivesAnEmptyEntry) {
  SetInstallDateTime("");
  SecretKeyTable::Load();
  EXPECT_EQ(SecretKeyTable::Get(7), "");
  // An empty value is left as it is rather than replaced with a new time.
  EXPECT_EQ(InstallDateTime(), "");
}

// A value that is there but does not fit the 32-byte read is not replaced:
// the "!CRYPTCSTEX!" secrets of the machine hang on it.
TEST_F(SecretKeyTableTest, NeverOverwritesAnUnreadableValue) {
  // Forty bytes is more than the 32-byte read, so the read fails while the value exists.
  std::string longValue(40, '7');
  SetInstallDateTime(longValue);
  SecretKeyTable::Load();
  EXPECT_EQ(InstallDateTime(), longValue);
  EXPECT_EQ(SecretKeyTable::Get(7), "");
}

TEST(SecretInstallTime, Format) {
  {
    test::ScopedEnv tz("TZ", "UTC");
    // tzset must run after TZ changes, or the formatter keeps using the earlier zone.
    tzset();
    // 2021-03-04 05:06:07 UTC: the hour takes four digits.
    EXPECT_EQ(FormatInstallDateTime(1614834367), "2021030400050607");
  }
  // Calling tzset again after the scope restores TZ puts later tests back on the machine's zone.
  tzset();
}

}  // namespace
}  // namespace zel
