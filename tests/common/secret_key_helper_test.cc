// KeyHelper's per-server key loading: caching, retry after a failed load,
// and the plain text of a key value.
#include <gtest/gtest.h>

#include "common/key_helper.h"
#include "common/secret_encoding.h"
#include "support/secret_fixture.h"

namespace zel {
namespace {

constexpr const char* kDataKey = "SOFTWARE\\Quillon\\Corvane\\service\\Information\\data";

class SecretKeyHelper : public test::SecretTest {};

TEST_F(SecretKeyHelper, LoadsCachesAndRetries) {
  KeyHelper helper;  // nothing stored yet: both loads fail
  EXPECT_EQ(helper.get_perserverkey(), "");

  StorePerServerKeys(test::kTestPerServerKey, test::kTestPerServerKeyS);
  EXPECT_EQ(helper.get_perserverkey(), test::kTestPerServerKey);  // tried again
  EXPECT_EQ(helper.get_perserverkey_s(), test::kTestPerServerKeyS);

  ASSERT_EQ(registry_->DeleteValue(kDataKey, "skos"), platform::RegStatus::kOk);
  EXPECT_EQ(helper.get_perserverkey(), test::kTestPerServerKey);  // cached
  EXPECT_EQ(KeyHelper().get_perserverkey(), "");                  // a new helper reads again
}

TEST_F(SecretKeyHelper, UnProtectData) {
  platform::MachineKey key;
  ASSERT_EQ(platform::LoadMachineKey(&key), platform::DpStatus::kOk);
  std::string blob;
  ASSERT_TRUE(zelctl::SealProtectedBlob(std::string("front\0back", 10), {}, key, &blob));
  EXPECT_EQ(KeyHelper::UnProtectData(HexEncodeUpper(blob)), "front");  // up to the NUL

  // Blobs with entropy belong to unprefixed secrets, not to key values.
  ASSERT_TRUE(zelctl::SealProtectedBlob("k", "entropy", key, &blob));
  EXPECT_EQ(KeyHelper::UnProtectData(HexEncodeUpper(blob)), "");
  EXPECT_EQ(KeyHelper::UnProtectData(""), "");
  EXPECT_EQ(KeyHelper::UnProtectData("not hex at all"), "");
}

TEST_F(SecretKeyHelper, ValueLongerThanTheReadBufferIsAFailedQuery) {
  std::string tooLong(1100, 'A');
  ASSERT_EQ(platform::RegSetValueA(kDataKey, "skos", platform::kRegSz, tooLong.c_str(),
                                   static_cast<uint32_t>(tooLong.size() + 1)),
            platform::RegStatus::kOk);
  EXPECT_EQ(KeyHelper().get_perserverkey(), "");
}

TEST_F(SecretKeyHelper, SecretDecryptIgnoresOtherPrefixes) {
  StorePerServerKeys(test::kTestPerServerKey, test::kTestPerServerKeyS);
  KeyHelper helper;
  for (std::string value : {"!CRYPTEX!00", "!cryptng!0011", "plain", ""}) {
    std::string before = value;
    EXPECT_EQ(helper.SecretDecrypt(value), 0) << before;
    EXPECT_EQ(value, before);
  }
}

}  // namespace
}  // namespace zel
