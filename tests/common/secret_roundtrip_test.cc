// Round trips: what the tool's writer stores, one pass of
// DecryptStoredSecret turns back into the plain text, for every scheme.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "common/key_settings.h"
#include "common/secret_encoding.h"
#include "common/secret_key_table.h"
#include "common/stored_secret.h"
#include "platform/root.h"
#include "support/secret_fixture.h"

namespace zel {
namespace {

using zelctl::Scheme;

class SecretRoundTrip : public test::SecretTest {
 protected:
  void SetUp() override {
    test::SecretTest::SetUp();
    StorePerServerKeys(test::kTestPerServerKey, test::kTestPerServerKeyS);
  }
};

constexpr Scheme kSchemes[] = {Scheme::kCrypt,    Scheme::kCryptEx, Scheme::kCryptEx3,
                               Scheme::kCryptCstEx, Scheme::kCryptNg, Scheme::kCryptNgs,
                               Scheme::kProtect};

std::string Texts(size_t i) {
  switch (i) {
    case 0: return "";
    case 1: return "p";
    case 2: return "secret!with!bangs";
    case 3: return "caf\xC3\xA9 \xE6\x97\xA5\xE6\x9C\xAC";  // UTF-8
    case 4: return std::string(13, 'x');                   // 16 with the salt
    case 5: return std::string(61, 'y');                   // one full legacy token
    case 6: return std::string(62, 'z');                   // spills into a second token
    case 7: return std::string(1000, 'q');
  }
  return {};
}

TEST_F(SecretRoundTrip, OnePassDecryptsEverySchemeAndLength) {
  for (Scheme scheme : kSchemes) {
    for (size_t i = 0; i < 8; ++i) {
      std::string plain = Texts(i);
      std::string stored = test::Seal(scheme, plain);
      ASSERT_FALSE(stored.empty());
      EXPECT_EQ(IsStoredSecretEncrypted(stored.c_str()), scheme != Scheme::kProtect);
      EXPECT_EQ(test::Decrypt(stored), std::make_pair(1, plain))
          << "scheme " << static_cast<int>(scheme) << " text " << i;
    }
  }
}

TEST_F(SecretRoundTrip, SaltMakesEachStoredFormDifferent) {
  for (Scheme scheme : {Scheme::kCrypt, Scheme::kCryptEx, Scheme::kProtect})
    EXPECT_NE(test::Seal(scheme, "same"), test::Seal(scheme, "same"));
}

// A second pass works on plain text: having no prefix, it is taken for a
// protected value and emptied. Mail code must therefore decrypt once.
TEST_F(SecretRoundTrip, SecondPassEmptiesPlainText) {
  std::string stored = test::Seal(Scheme::kCryptEx, "mailpass");
  std::vector<char> buffer(stored.begin(), stored.end());
  buffer.push_back('\0');
  ASSERT_EQ(DecryptStoredSecret(buffer.data()), 1);
  EXPECT_STREQ(buffer.data(), "mailpass");
  EXPECT_EQ(DecryptStoredSecret(buffer.data()), -1);
  EXPECT_STREQ(buffer.data(), "");
}

// The legacy reader's limit: the writer refuses what the reader could not take.
TEST_F(SecretRoundTrip, CryptWriterRefusesPayloadsAtTheReadersLimit) {
  std::string out, error;
  EXPECT_FALSE(zelctl::WriteStoredSecret(Scheme::kCrypt, std::string(19000, 'a'), &out, &error));
  EXPECT_FALSE(error.empty());
  std::string stored = test::Seal(Scheme::kCrypt, std::string(16000, 'a'));
  EXPECT_LT(stored.size() - 7, 40960u);
  EXPECT_EQ(test::Decrypt(stored).second, std::string(16000, 'a'));
}

// A machine without per-server keys or key settings: the writer says so,
// without echoing any key.
TEST_F(SecretRoundTrip, WriterReportsMissingKeyMaterial) {
  registry_ = platform::NewMemRegistry();
  platform::SetRegistryForTesting(registry_.get());
  ASSERT_EQ(unlink(root_.Path("/etc/zel/keys.conf").c_str()), 0);
  for (Scheme scheme : kSchemes) {
    std::string out, error;
    EXPECT_FALSE(zelctl::WriteStoredSecret(scheme, "pw", &out, &error));
    EXPECT_FALSE(error.empty());
    EXPECT_TRUE(out.empty());
  }
}

// The real tool, run as an administrator would. These schemes need only
// the key files; the registry-bound ones are covered in-process above.
class SecretTool : public ::testing::Test {
 protected:
  test::TestRoot root_;
};

mode_t ModeOf(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

TEST_F(SecretTool, InitCreatesOwnerOnlyFilesAndNeverReplacesThem) {
  test::ProgramRun init = test::RunZelctl({"secret", "init"});
  ASSERT_EQ(init.exitCode, 0) << init.err;
  std::string key = root_.ReadFile("/etc/zel/machine.key");
  std::string conf = root_.ReadFile("/etc/zel/keys.conf");
  EXPECT_EQ(key.size(), 32u);
  EXPECT_EQ(ModeOf(root_.Path("/etc/zel/machine.key")), 0600u);
  EXPECT_EQ(ModeOf(root_.Path("/etc/zel/keys.conf")), 0600u);
  KeySettings settings;
  ASSERT_EQ(ParseKeySettings(conf, &settings, nullptr), KeySettingsStatus::kOk);
  for (const KeyEntryInfo& e : KeyEntries()) EXPECT_TRUE(settings.Has(e.id)) << e.name;
  EXPECT_EQ(settings.Get(KeyId::kLegacyKeyText16), "Harbour5180937QX");
  EXPECT_EQ(settings.Get(KeyId::kLegacyKeyText17), "Amber9048215Stone");

  test::ProgramRun again = test::RunZelctl({"secret", "init"});
  EXPECT_EQ(again.exitCode, 0) << again.err;
  EXPECT_EQ(root_.ReadFile("/etc/zel/machine.key"), key);
  EXPECT_EQ(root_.ReadFile("/etc/zel/keys.conf"), conf);
}

TEST_F(SecretTool, InitTakesGivenValuesAndWarnsAboutLooseFiles) {
  root_.WriteFile("/given.conf", "cryptex_iv = 00112233445566778899AABBCCDDEEFF\n");
  test::ProgramRun init =
      test::RunZelctl({"secret", "init", "--keys-from", root_.Path("/given.conf")});
  ASSERT_EQ(init.exitCode, 0) << init.err;
  KeySettings settings;
  ASSERT_EQ(LoadKeySettings(&settings), KeySettingsStatus::kOk);
  EXPECT_EQ(HexEncodeUpper(settings.Get(KeyId::kCryptexIv)), "00112233445566778899AABBCCDDEEFF");

  ASSERT_EQ(chmod(root_.Path("/etc/zel/keys.conf").c_str(), 0644), 0);
  test::ProgramRun again = test::RunZelctl({"secret", "init"});
  EXPECT_EQ(again.exitCode, 0);
  EXPECT_NE(again.err.find("keys.conf can be reached by other users"), std::string::npos)
      << again.err;

  root_.WriteFile("/bad.conf", "cryptex_iv = 0011\n");
  EXPECT_EQ(test::RunZelctl({"secret", "init", "--keys-from", root_.Path("/bad.conf")}).exitCode,
            1);
}

TEST_F(SecretTool, EncryptOutputDecryptsInOnePass) {
  ASSERT_EQ(test::RunZelctl({"secret", "init"}).exitCode, 0);
  std::unique_ptr<platform::Registry> registry = platform::NewMemRegistry();
  platform::SetRegistryForTesting(registry.get());
  for (const char* scheme : {"crypt", "cryptex", "cryptex3", "protect"}) {
    // One trailing newline (as echo writes it) is not part of the text.
    test::ProgramRun run = test::RunZelctl({"secret", "encrypt", "--scheme", scheme},
                                           "s3cret pass\n");
    ASSERT_EQ(run.exitCode, 0) << scheme << ": " << run.err;
    ASSERT_FALSE(run.out.empty());
    ASSERT_EQ(run.out.back(), '\n');
    EXPECT_EQ(run.out.find("s3cret"), std::string::npos) << scheme;
    EXPECT_EQ(test::Decrypt(run.out.substr(0, run.out.size() - 1)),
              std::make_pair(1, std::string("s3cret pass")))
        << scheme;
  }
  platform::SetRegistryForTesting(nullptr);
}

TEST_F(SecretTool, UsageAndMissingMaterial) {
  struct Case {
    std::vector<std::string> args;
    int exitCode;
  } cases[] = {
      {{"secret"}, 2},
      {{"secret", "frobnicate"}, 2},
      {{"secret", "encrypt"}, 2},
      {{"secret", "encrypt", "--scheme", "rot13"}, 2},
      {{"secret", "init", "--force"}, 2},
      {{"secret", "encrypt", "--scheme", "cryptex"}, 1},  // no key settings yet
      {{"secret", "encrypt", "--scheme", "protect"}, 1},
      {{"secret", "set-perserver-keys"}, 1},  // no machine key yet
  };
  for (const Case& c : cases) {
    test::ProgramRun run = test::RunZelctl(c.args, "pw\n");
    EXPECT_EQ(run.exitCode, c.exitCode) << c.args.back() << ": " << run.err;
    EXPECT_TRUE(run.out.empty()) << c.args.back();
  }
}

// The registry-bound schemes through the real tool: the tool and this test
// meet in the registry file under the machine root. Skipped while the
// registry keeps its values in memory only (no file appears).
TEST_F(SecretTool, PerServerAndInstallTimeSchemesThroughTheFileRegistry) {
  platform::RegSetValueA("SOFTWARE\\Quillon\\Corvane\\DE", "Probe", platform::kRegSz, "x", 2);
  if (access(root_.Path("/var/lib/zel/registry.reg").c_str(), F_OK) != 0)
    GTEST_SKIP() << "the registry is not kept in its file yet";

  ASSERT_EQ(test::RunZelctl({"secret", "init"}).exitCode, 0);
  test::ProgramRun keys = test::RunZelctl({"secret", "set-perserver-keys"});
  ASSERT_EQ(keys.exitCode, 0) << keys.err;
  EXPECT_EQ(test::RunZelctl({"secret", "set-perserver-keys"}).exitCode, 1);  // kept
  SecretKeyTable::Load();
  for (const char* scheme : {"cryptcstex", "cryptng", "cryptngs"}) {
    test::ProgramRun run =
        test::RunZelctl({"secret", "encrypt", "--scheme", scheme}, "s3cret pass\n");
    ASSERT_EQ(run.exitCode, 0) << scheme << ": " << run.err;
    EXPECT_EQ(test::Decrypt(run.out.substr(0, run.out.size() - 1)),
              std::make_pair(1, std::string("s3cret pass")))
        << scheme;
  }
  // Replacing the keys (forced) makes the old values undecryptable.
  test::ProgramRun old = test::RunZelctl({"secret", "encrypt", "--scheme", "cryptng"}, "pw");
  ASSERT_EQ(test::RunZelctl({"secret", "set-perserver-keys", "--force"}).exitCode, 0);
  std::string stored = old.out.substr(0, old.out.size() - 1);
  EXPECT_NE(test::Decrypt(stored).second, "pw");
  SecretKeyTable::Unload();
}

}  // namespace
}  // namespace zel
