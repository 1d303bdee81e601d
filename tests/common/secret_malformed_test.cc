// Malformed stored secrets: each gives the defined result or, where none is
// defined, stays as it was; none crashes or reads past its buffer (the
// sanitizers watch the latter).
#include <gtest/gtest.h>
#include <unistd.h>

#include "common/secret_key_table.h"
#include "common/stored_secret.h"
#include "support/secret_fixture.h"

namespace zel {
namespace {

using zelctl::Scheme;

// One expectation: the stored text given to the decrypt call, the return value expected from it,
// and the text expected in the buffer afterwards.
struct Case {
  std::string what;
  std::string stored;
  int result;
  std::string left;  // the text afterwards
};

// Uses EXPECT rather than ASSERT, so every case runs even after a failure, and each failure is
// labelled with its case's what.
void Check(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    EXPECT_EQ(test::Decrypt(c.stored), std::make_pair(c.result, c.left)) << c.what;
  }
}

// Result 1 with the text untouched; stored is copied rather than moved because it fills two
// fields.
Case Unchanged(std::string what, std::string stored) {
  return Case{std::move(what), stored, 1, stored};
}

// Result -1 with the buffer emptied, the outcome for unprefixed input that does not decrypt.
Case Emptied(std::string what, std::string stored) {
  return Case{std::move(what), std::move(stored), -1, ""};
}

class SecretMalformed : public test::SecretTest {
 protected:
  void SetUp() override {
    test::SecretTest::SetUp();
    // Every test in this fixture starts with both per-server keys stored;
    // PerServerKeysMissingOrShort later replaces or removes them.
    StorePerServerKeys(test::kTestPerServerKey, test::kTestPerServerKeyS);
  }
};

// Text without a scheme prefix is taken for a protected blob, so every malformed case here is
// emptied with -1.
TEST_F(SecretMalformed, UnprefixedTexts) {
  std::string blob = test::Seal(Scheme::kProtect, "pw");
  std::string altered = blob;
  // Swaps digit 40 between '0' and '1' (any other character becomes '0'), so the text stays
  // hexadecimal and only its content is wrong.
  altered[40] = altered[40] == '0' ? '1' : '0';
  Check({
      Emptied("empty", ""),
      Emptied("odd length", "ABC"),
      Emptied("not hexadecimal", "ZZZZZZZZ"),
      Emptied("too short for a blob", "01"),
      Emptied("a plain password", "password"),
      Emptied("prefix in lower case", "!crypt!abc"),
      Emptied("one digit altered", altered),
      Emptied("last byte cut", blob.substr(0, blob.size() - 2)),
  });
  // The prefix test ignores case, yet decryption handles the lower-case form as unprefixed and
  // empties it, as the case above shows.
  EXPECT_TRUE(IsStoredSecretEncrypted("!crypt!abc"));
}

TEST_F(SecretMalformed, CryptExTexts) {
  std::string hex = test::Seal(Scheme::kCryptEx, "pw");
  std::string b64 = test::Seal(Scheme::kCryptEx3, "pw");
  // The test key and IV are NIST's: F.2.6's cipher text decrypts to a last
  // block that is no padding.
  std::string nist =
      "!CRYPTEX!F58C4C04D6E5F1BA779EABFB5F7BFBD69CFC4E967EDB808D679F777BC6702C7D"
      "39F23369A9D9BACFA530E26304231461B2EB05E2C39BE9FCDA6C19078C6A9D1B";
  // A plain text shorter than the 3 dropped bytes ("ab" with its padding).
  test::ProgramRun shortPlain = test::RunProgram(
      {"openssl", "enc", "-aes-256-cbc", "-K", std::string(test::kTestCryptexKeyHex), "-iv",
       std::string(test::kTestCryptexIvHex), "-a", "-A"},
      "ab");
  // Stops the test if openssl fails, since its output is the payload of a later case.
  ASSERT_EQ(shortPlain.exitCode, 0);
  // Every CRYPTEX, CRYPTEX3 and CRYPTCSTEX failure leaves the text as it was, with result 1.
  Check({
      Unchanged("empty hex payload", "!CRYPTEX!"),
      Unchanged("empty Base64 payload", "!CRYPTEX3!"),
      Unchanged("non-hex digits", "!CRYPTEX!GGGG"),
      Unchanged("odd digit count, one short block", "!CRYPTEX!ABC"),
      Unchanged("hex block cut short", hex.substr(0, hex.size() - 2)),
      Unchanged("bad padding", nist),
      Unchanged("plain text shorter than its salt", "!CRYPTEX3!" + shortPlain.out),
      Unchanged("Base64 of three characters", "!CRYPTEX3!abc"),
      Unchanged("Base64 without padding", b64.substr(0, b64.size() - 2)),
      Unchanged("Base64 with '=' inside", "!CRYPTEX3!ab=c"),
      Unchanged("Base64 with three '='", "!CRYPTEX3!a==="),
      Unchanged("Base64 outside the alphabet", "!CRYPTEX3!@@@@"),
      Unchanged("Base64 with a line break", "!CRYPTEX3!QUJD\nQUJD"),
      Unchanged("Base64 of a block cut short", "!CRYPTEX3!AAAAAAAAAAAAAAAAAAAA"),
      Unchanged("CRYPTCSTEX empty", "!CRYPTCSTEX!"),
      Unchanged("CRYPTCSTEX not Base64", "!CRYPTCSTEX!***"),
  });
}

TEST_F(SecretMalformed, CryptCstExWithoutInstallTimeKey) {
  std::string stored = test::Seal(Scheme::kCryptCstEx, "pw");
  // The key table is unloaded after sealing, so decryption runs without the install-time key.
  SecretKeyTable::Unload();
  Check({Unchanged("no install-time key", stored)});
}

TEST_F(SecretMalformed, PerServerKeyTexts) {
  std::string ng = test::Seal(Scheme::kCryptNg, "abcde");  // 5 bytes: count 11
  // For "abcde" the two-digit count is 11, the 16-byte block less the 5 text bytes.
  ASSERT_EQ(ng.substr(ng.size() - 2), "11");
  // Drops the 9-character "!CRYPTNG!" prefix and the 2-digit count, leaving only the hexadecimal
  // cipher text.
  std::string hex = ng.substr(9, ng.size() - 11);
  std::string ngs = test::Seal(Scheme::kCryptNgs, "pw");
  // With count 13, 16 − 13 = 3 characters remain ("abc"); with count 16, none remain.
  Check({
      Unchanged("no count", "!CRYPTNG!"),
      Unchanged("one count digit only", "!CRYPTNG!5"),
      Unchanged("count not decimal", "!CRYPTNG!" + hex + "1x"),
      Unchanged("count not decimal first", "!CRYPTNG!" + hex + "x1"),
      Unchanged("count zero: beyond the decrypted length", "!CRYPTNG!" + hex + "00"),
      Unchanged("count beyond the block", "!CRYPTNG!" + hex + "99"),
      // Defined results: a count larger than the padding shortens the text.
      {"count above the padding", "!CRYPTNG!" + hex + "13", 1, "abc"},
      {"count 16 on a short text", "!CRYPTNG!" + hex + "16", 1, ""},
      // After a failed AES step the hexadecimal stays, without prefix and count.
      {"cipher text cut short", "!CRYPTNG!" + hex.substr(2) + "11", 1, hex.substr(2)},
      {"no cipher text", "!CRYPTNG!05", 1, ""},
      {"NGS with the NG key's text", "!CRYPTNGS!" + hex + "11", 1, hex},
      {"NGS", ngs, 1, "pw"},
  });
}

TEST_F(SecretMalformed, PerServerKeysMissingOrShort) {
  std::string ng = test::Seal(Scheme::kCryptNg, "pw");
  std::string ngs = test::Seal(Scheme::kCryptNgs, "pw");

  // Only the NG key is cut to 47 characters; the NGS key stays valid, so the two schemes fail or
  // succeed independently.
  StorePerServerKeys("only-forty-seven-characters-long-key-text-12345",
                     test::kTestPerServerKeyS);
  Check({Unchanged("per-server key of 47 characters", ng), {"the other key", ngs, 1, "pw"}});

  // A fresh in-memory registry holds neither skos nor skos_s.
  registry_ = platform::NewMemRegistry();
  platform::SetRegistryForTesting(registry_.get());
  Check({Unchanged("no skos", ng), Unchanged("no skos_s", ngs)});

  // A value that is not a blob of this machine.
  ASSERT_EQ(platform::RegSetValueA("SOFTWARE\\Quillon\\Corvane\\service\\Information\\data",
                                   "skos", platform::kRegSz, "0011223344", 11),
            platform::RegStatus::kOk);
  // The 11 bytes are the ten digits plus their terminator.
  Check({Unchanged("skos not a blob", ng)});
}

TEST_F(SecretMalformed, LegacyTokens) {
  std::string stored = test::Seal(Scheme::kCrypt, "abcdefgh");  // 11 bytes with the salt
  // Drops the 7-character "!CRYPT!" prefix, leaving one token.
  std::string token = stored.substr(7);
  ASSERT_EQ(token.substr(0, 3), "20B");
  // A token is 3 header characters, 32 payload characters and an 8-character checksum; the cases
  // below alter the count digit and the two hexadecimal length digits in the header.
  ASSERT_EQ(token.size(), 3u + 32 + 8);
  std::string badSum = token;
  // Swaps the last checksum character between 'A' and 'B'.
  badSum.back() = badSum.back() == 'A' ? 'B' : 'A';
  std::string lowerSum = token;
  // A lower-case checksum is expected to count as a mismatch.
  for (size_t i = token.size() - 8; i < token.size(); ++i)
    lowerSum[i] = static_cast<char>(tolower(static_cast<unsigned char>(lowerSum[i])));
  std::string cut = token.substr(0, token.size() - 1);

  // A payload of 40959 'A' characters is cut to one 511-character token, and 511 − 3 header
  // characters leaves 508; 40960 bytes is over the limit, so the text stays.
  Check({
      {"empty tokens are skipped", "!CRYPT!!!" + token + "!!", 1, "abcdefgh"},
      {"characters after the checksum", "!CRYPT!" + token + std::string(600, 'F'), 1,
       "abcdefgh"},
      // A checksum that does not match gives the token's own first L characters.
      {"checksum mismatch", "!CRYPT!" + badSum, 1, token.substr(3, 8)},
      {"checksum in lower case", "!CRYPT!" + lowerSum, 1, token.substr(3, 8)},
      // An invalid token is its own output.
      {"token cut short", "!CRYPT!" + cut, 1, cut.substr(3)},
      {"count not a digit", "!CRYPT!x" + token.substr(1), 1, token.substr(3)},
      {"length not hexadecimal", "!CRYPT!2G" + token.substr(2), 1, token.substr(3)},
      {"count does not fit the length", "!CRYPT!3" + token.substr(1), 1, token.substr(3)},
      {"length 65", "!CRYPT!841" + token.substr(3), 1, token.substr(3)},
      {"empty payload", "!CRYPT!", 1, ""},
      {"a token is cut to 511 characters", "!CRYPT!" + std::string(40959, 'A'), 1,
       std::string(508, 'A')},
      Unchanged("payload of 40960 bytes", "!CRYPT!" + std::string(40960, 'A')),
  });
}

// The schemes that need the key settings file fail as they do on bad input
// when the file is missing or malformed.
TEST_F(SecretMalformed, KeySettingsMissingOrMalformed) {
  std::string crypt = test::Seal(Scheme::kCrypt, "pw");
  std::string cryptex = test::Seal(Scheme::kCryptEx3, "pw");
  std::string cstex = test::Seal(Scheme::kCryptCstEx, "pw");
  std::string blob = test::Seal(Scheme::kProtect, "pw");
  std::string ng = test::Seal(Scheme::kCryptNg, "pw");
  // Three rounds: the file is missing, its cryptex_key is too short, or the file cannot be parsed.
  for (const char* content : {static_cast<const char*>(nullptr), "cryptex_key = 00\n",
                              "garbage\n"}) {
    std::string keys = root_.Path("/etc/zel/keys.conf");
    // The unlink must succeed, which holds only because each round restores the file at its end.
    ASSERT_EQ(unlink(keys.c_str()), 0);
    if (content != nullptr) test::WriteRootFile(root_, "/etc/zel/keys.conf", content);
    std::string what = content == nullptr ? "missing" : content;
    Check({
        Unchanged("crypt, key settings " + what, crypt),
        Unchanged("cryptex3, key settings " + what, cryptex),
        Unchanged("cryptcstex, key settings " + what, cstex),
        Emptied("protected, key settings " + what, blob),
        {"cryptng needs no key settings", ng, 1, "pw"},
    });
    // Restores valid key settings so the next round's unlink finds a file.
    test::WriteRootFile(root_, "/etc/zel/keys.conf", test::TestKeySettingsText());
  }
}

// The prefix must start the text, is matched without regard to case, and must be a known scheme
// name enclosed in '!'; null counts as not encrypted.
TEST(SecretPrefix, IsStoredSecretEncrypted) {
  struct {
    const char* text;
    bool encrypted;
  } cases[] = {
      {nullptr, false},        {"", false},           {"!CRYPT!", true},
      {"!crypt!x", true},      {"!CrYpTeX!", true},   {"!cryptex3!", true},
      {"!CRYPTCSTEX!", true},  {"!cryptng!", true},   {"!CRYPTNGS!00", true},
      {"!CRYPT", false},       {"CRYPT!", false},     {" !CRYPT!", false},
      {"0123ABCD", false},     {"!CRYPTX!", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(IsStoredSecretEncrypted(c.text), c.encrypted) << (c.text ? c.text : "(null)");
  // A null buffer gives -1.
  EXPECT_EQ(DecryptStoredSecret(nullptr), -1);
}

}  // namespace
}  // namespace zel
