// The AES step against NIST SP 800-38A (F.2.5 CBC-AES256.Encrypt, F.2.6
// CBC-AES256.Decrypt), and stored values made by the openssl command with
// the machine's key settings, independent of our own writer.
#include <gtest/gtest.h>

#include "common/aes_step.h"
#include "common/secret_encoding.h"
#include "support/secret_fixture.h"

namespace zel {
namespace {

constexpr const char* kNistKey =
    "603DEB1015CA71BE2B73AEF0857D77811F352C073B6108D72D9810A30914DFF4";
constexpr const char* kNistIv = "000102030405060708090A0B0C0D0E0F";
constexpr const char* kNistPlain =
    "6BC1BEE22E409F96E93D7E117393172AAE2D8A571E03AC9C9EB76FAC45AF8E51"
    "30C81C46A35CE411E5FBC1191A0A52EFF69F2445DF4F9B17AD2B417BE66C3710";
constexpr const char* kNistCipher =
    "F58C4C04D6E5F1BA779EABFB5F7BFBD69CFC4E967EDB808D679F777BC6702C7D"
    "39F23369A9D9BACFA530E26304231461B2EB05E2C39BE9FCDA6C19078C6A9D1B";

std::string Bytes(std::string_view hex) { return HexDecodeLenient(hex); }

test::ProgramRun OpensslEnc(std::string_view keyHex, std::string_view ivHex,
                            std::string_view plain, bool base64 = false) {
  std::vector<std::string> argv{"openssl", "enc", "-aes-256-cbc", "-K", std::string(keyHex),
                                "-iv", std::string(ivHex)};
  if (base64) argv.insert(argv.end(), {"-a", "-A"});
  return test::RunProgram(argv, plain);
}

// F.2.6 has no padding: the step runs unpadded, over each whole-block prefix.
TEST(SecretAes, NistCbcAes256Decrypt) {
  std::string cipher = Bytes(kNistCipher), expected = Bytes(kNistPlain);
  for (size_t blocks = 1; blocks <= 4; ++blocks) {
    std::string plain;
    AesResult r = AesStepDecrypt(Bytes(kNistKey), Bytes(kNistIv), cipher.substr(0, 16 * blocks),
                                 &plain, AesPadding::kNone);
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(HexEncodeUpper(plain), HexEncodeUpper(expected.substr(0, 16 * blocks)));
  }
}

// F.2.5's plain text encrypted by the openssl command, which pads: its
// first four blocks are F.2.5's cipher text, and the padded step recovers
// exactly the plain text.
TEST(SecretAes, NistCbcAes256EncryptThroughOpensslWithPadding) {
  test::ProgramRun run = OpensslEnc(kNistKey, kNistIv, Bytes(kNistPlain));
  ASSERT_EQ(run.exitCode, 0) << run.err;
  ASSERT_EQ(run.out.size(), 80u);
  EXPECT_EQ(HexEncodeUpper(run.out.substr(0, 64)), kNistCipher);
  std::string plain;
  ASSERT_TRUE(AesStepDecrypt(Bytes(kNistKey), Bytes(kNistIv), run.out, &plain).ok());
  EXPECT_EQ(HexEncodeUpper(plain), kNistPlain);
}

TEST(SecretAes, FailuresNameTheirStage) {
  std::string key = Bytes(kNistKey), iv = Bytes(kNistIv), cipher = Bytes(kNistCipher);
  struct Case {
    const char* what;
    std::string key, iv, cipher;
    AesStage stage;
  } cases[] = {
      {"short key", key.substr(0, 31), iv, cipher, AesStage::kImportKey},
      {"short iv", key, iv.substr(0, 15), cipher, AesStage::kSetKeyParam},
      {"empty cipher text", key, iv, "", AesStage::kDecrypt},
      {"truncated block", key, iv, cipher.substr(0, 31), AesStage::kDecrypt},
      // F.2.6's last plain-text byte is 0x10 but the block is no padding.
      {"bad padding", key, iv, cipher, AesStage::kDecrypt},
  };
  for (const Case& c : cases) {
    std::string plain = "left over";
    AesResult r = AesStepDecrypt(c.key, c.iv, c.cipher, &plain);
    EXPECT_EQ(r.stage, c.stage) << c.what;
    EXPECT_NE(r.error, 0) << c.what;
    EXPECT_TRUE(plain.empty()) << c.what;
  }
}

class SecretOpenssl : public test::SecretTest {};

// Each stored form built by hand from the openssl command's output.
TEST_F(SecretOpenssl, StoredValuesMadeByTheOpensslCommandDecrypt) {
  const std::string password = "P@ss word! \xC3\xA9";  // '!' and UTF-8 inside

  test::ProgramRun hex = OpensslEnc(test::kTestCryptexKeyHex, test::kTestCryptexIvHex,
                                    "abc" + password);
  ASSERT_EQ(hex.exitCode, 0) << hex.err;
  EXPECT_EQ(test::Decrypt("!CRYPTEX!" + HexEncodeUpper(hex.out)), std::make_pair(1, password));
  // Lower-case hexadecimal reads the same.
  std::string lower = HexEncodeUpper(hex.out);
  for (char& c : lower) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
  EXPECT_EQ(test::Decrypt("!CRYPTEX!" + lower), std::make_pair(1, password));

  test::ProgramRun b64 = OpensslEnc(test::kTestCryptexKeyHex, test::kTestCryptexIvHex,
                                    "xyz" + password, true);
  ASSERT_EQ(b64.exitCode, 0) << b64.err;
  EXPECT_EQ(test::Decrypt("!CRYPTEX3!" + b64.out), std::make_pair(1, password));

  // CRYPTCSTEX: the key is the first 32 characters of the upper-case SHA-1
  // of the install time, here taken from the openssl command too.
  test::ProgramRun sha = test::RunProgram({"openssl", "dgst", "-sha1", "-r"},
                                          test::kTestInstallDateTime);
  ASSERT_EQ(sha.exitCode, 0) << sha.err;
  std::string keyText = sha.out.substr(0, 40);
  for (char& c : keyText) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
  test::ProgramRun cst = OpensslEnc(HexEncodeUpper(keyText.substr(0, 32)),
                                    test::kTestCryptcstexIvHex, "123" + password, true);
  ASSERT_EQ(cst.exitCode, 0) << cst.err;
  EXPECT_EQ(test::Decrypt("!CRYPTCSTEX!" + cst.out), std::make_pair(1, password));

  // CRYPTNG: per-server key characters 1-32 and 33-48; the count is the
  // padding length.
  StorePerServerKeys(test::kTestPerServerKey, test::kTestPerServerKeyS);
  std::string_view k = test::kTestPerServerKey;
  test::ProgramRun ng =
      OpensslEnc(HexEncodeUpper(k.substr(0, 32)), HexEncodeUpper(k.substr(32, 16)), password);
  ASSERT_EQ(ng.exitCode, 0) << ng.err;
  char count[3];
  snprintf(count, sizeof count, "%02zu", 16 - password.size() % 16);
  EXPECT_EQ(test::Decrypt("!CRYPTNG!" + HexEncodeUpper(ng.out) + count), std::make_pair(1, password));
}

}  // namespace
}  // namespace zel
