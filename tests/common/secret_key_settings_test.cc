// The key settings file: what parses, what is refused, and loading it.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "common/key_settings.h"
#include "common/secret_encoding.h"
#include "support/secret_fixture.h"

namespace zel {
namespace {

TEST(SecretKeySettings, ParsesTheFileFormat) {
  KeySettings s;
  std::string error;
  ASSERT_EQ(ParseKeySettings(test::TestKeySettingsText(), &s, &error), KeySettingsStatus::kOk)
      << error;
  // Every known entry must be present after parsing the full test text.
  for (const KeyEntryInfo& e : KeyEntries()) EXPECT_TRUE(s.Has(e.id)) << e.name;
  EXPECT_EQ(s.GetU16(KeyId::kLegacyStartValue), 0x1234);
  EXPECT_EQ(s.GetU16(KeyId::kLegacyMixingConstant), 0xABCD);
  EXPECT_EQ(s.Get(KeyId::kLegacyKeyText16), "Harbour5180937QX");
  EXPECT_EQ(HexEncodeUpper(s.Get(KeyId::kCryptexIv)), test::kTestCryptexIvHex);

  // Blank lines, comments ('#' and ';'), CRLF, tabs, lower-case digits; entries may be absent.
  ASSERT_EQ(ParseKeySettings(
                "\r\n# comment\r\n; comment\n\tcryptex_iv\t=  00112233445566778899aabbccddeeff \r\n"
                "legacy_key_text_16 =\n",
                &s, &error),
            KeySettingsStatus::kOk)
      << error;
  EXPECT_EQ(HexEncodeUpper(s.Get(KeyId::kCryptexIv)), "00112233445566778899AABBCCDDEEFF");
  EXPECT_TRUE(s.Has(KeyId::kLegacyKeyText16));
  // An entry written with nothing after '=' is present with an empty value, which is different
  // from being absent.
  EXPECT_EQ(s.Get(KeyId::kLegacyKeyText16), "");
  EXPECT_FALSE(s.Has(KeyId::kCryptexKey));
  // An absent entry reads as nullopt, not as zero.
  EXPECT_EQ(s.GetU16(KeyId::kLegacyStartValue), std::nullopt);
}

TEST(SecretKeySettings, RefusesMalformedFiles) {
  struct {
    const char* text;
    const char* errorHas;
  } cases[] = {
      {"cryptex_iv 00112233445566778899AABBCCDDEEFF\n", "line 1: no '='"},
      {"\ncryptex_ivv = 00\n", "line 2: unknown name"},
      {"CRYPTEX_IV = 00112233445566778899AABBCCDDEEFF\n", "unknown name"},
      {"cryptex_iv = 0011\n", "cryptex_iv must be 16 bytes"},
      {"cryptex_iv = 00112233445566778899AABBCCDDEEFF00\n", "must be 16 bytes"},
      {"cryptex_iv = 00112233445566778899AABBCCDDEEF\n", "not hexadecimal"},
      {"cryptex_iv = 00112233445566778899AABBCCDDEEFG\n", "not hexadecimal"},
      {"cryptex_iv = 0011 2233445566778899AABBCCDDEEFF\n", "not hexadecimal"},
      {"legacy_start_value = 3412\nlegacy_start_value = 3412\n", "given twice"},
      {"legacy_key_text_17 = 410042\n", "holds a NUL"},
  };
  for (const auto& c : cases) {
    KeySettings s;
    // A malformed file leaves no entry, not even one set before the call or one from an earlier
    // valid line.
    s.Set(KeyId::kCryptexKey, "old");
    std::string error;
    EXPECT_EQ(ParseKeySettings(c.text, &s, &error), KeySettingsStatus::kMalformed) << c.text;
    EXPECT_NE(error.find(c.errorHas), std::string::npos) << c.text << " -> " << error;
    EXPECT_FALSE(s.Has(KeyId::kCryptexKey)) << c.text;
    EXPECT_FALSE(s.Has(KeyId::kCryptexIv)) << c.text;
  }
  // The error never repeats a value.
  KeySettings s;
  std::string error;
  // The value has 16 hex digits, the wrong length, and must not appear in the error text.
  ParseKeySettings("cryptex_iv = 0011223344556677\n", &s, &error);
  EXPECT_EQ(error.find("0011"), std::string::npos) << error;
}

TEST(SecretKeySettings, LoadsTheMachinesFile) {
  test::TestRoot root;
  KeySettings s;
  std::string error;
  // With no file the status is kMissing, and the error names the file so the operator knows what
  // to create.
  EXPECT_EQ(LoadKeySettings(&s, &error), KeySettingsStatus::kMissing);
  EXPECT_NE(error.find("keys.conf"), std::string::npos);

  test::WriteRootFile(root, "/etc/zel/keys.conf", test::TestKeySettingsText());
  EXPECT_EQ(LoadKeySettings(&s), KeySettingsStatus::kOk);
  EXPECT_TRUE(s.Has(KeyId::kDpapiEntropy));
  // The entropy entry of the test text decodes to 35 bytes.
  EXPECT_EQ(s.Get(KeyId::kDpapiEntropy).size(), 35u);

  // Readable by others: used all the same (the trace warns).
  ASSERT_EQ(chmod(KeySettingsPath().c_str(), 0644), 0);
  EXPECT_EQ(LoadKeySettings(&s), KeySettingsStatus::kOk);

  test::WriteRootFile(root, "/etc/zel/keys.conf", "cryptex_iv = zz\n");
  // A malformed file also discards settings left by the previous successful load.
  EXPECT_EQ(LoadKeySettings(&s, &error), KeySettingsStatus::kMalformed);
  EXPECT_FALSE(s.Has(KeyId::kCryptexIv));
  EXPECT_NE(error.find("malformed"), std::string::npos);

  // Every byte is '#', which would parse as comments, yet the file is refused as unreadable, so
  // its size is checked before its content.
  test::WriteRootFile(root, "/etc/zel/keys.conf", std::string(70000, '#'));
  EXPECT_EQ(LoadKeySettings(&s), KeySettingsStatus::kUnreadable);
}

}  // namespace
}  // namespace zel
