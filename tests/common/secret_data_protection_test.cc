// Machine data protection: the documented blob layout, and the blobs that
// must not open (another machine, other entropy, damaged, unknown version),
// and the machine key file's checks.
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <sys/stat.h>

#include <memory>

#include "platform/data_protection.h"
#include "support/secret_fixture.h"

namespace zel::platform {
namespace {

// A blob assembled by hand from the layout the header documents.
std::string HandMadeBlob(const std::string& key, std::string_view nonce, std::string_view aad,
                         std::string_view plain) {
  // The deleter frees the context on every return path.
  std::unique_ptr<EVP_CIPHER_CTX, void (*)(EVP_CIPHER_CTX*)> ctx(EVP_CIPHER_CTX_new(),
                                                                 EVP_CIPHER_CTX_free);
  auto u = [](std::string_view s) { return reinterpret_cast<const unsigned char*>(s.data()); };
  // GCM writes exactly as many bytes as it reads; the 16 spare bytes are trimmed once the real
  // output length is known.
  std::string cipher(plain.size() + 16, '\0');
  unsigned char tag[16];
  int n = 0, tail = 0;
  // The key must be the 32 bytes AES-256 expects, and "twelve bytes" is the 12-byte nonce GCM uses
  // by default.
  EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, u(key), u(nonce));
  // A null output pointer feeds the entropy as additional authenticated data, so it is checked
  // when the blob is opened but is not stored in it.
  if (!aad.empty()) EVP_EncryptUpdate(ctx.get(), nullptr, &n, u(aad), static_cast<int>(aad.size()));
  EVP_EncryptUpdate(ctx.get(), reinterpret_cast<unsigned char*>(cipher.data()), &n, u(plain),
                    static_cast<int>(plain.size()));
  EVP_EncryptFinal_ex(ctx.get(), reinterpret_cast<unsigned char*>(cipher.data()) + n, &tail);
  EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, 16, tag);
  cipher.resize(static_cast<size_t>(n + tail));
  // The layout is one version byte, the nonce, the cipher text and the 16-byte tag. For ten bytes
  // of plain text that is 1 + 12 + 10 + 16 = 39, which the test requires to equal kDpOverhead plus
  // 10.
  return std::string(1, '\x01') + std::string(nonce) + cipher +
         std::string(reinterpret_cast<char*>(tag), 16);
}

class SecretDataProtection : public ::testing::Test {
 protected:
  // Each test starts with the standard test machine key written into its private root.
  void SetUp() override { test::WriteRootFile(root_, "/etc/zel/machine.key", test::TestMachineKey()); }

  // Seals through the production writer. The EXPECTs record a failure but still return whatever
  // blob was produced, so the caller's own checks also fail.
  std::string Seal(std::string_view plain, std::string_view entropy) {
    MachineKey key;
    EXPECT_EQ(LoadMachineKey(&key), DpStatus::kOk);
    std::string blob;
    EXPECT_TRUE(zelctl::SealProtectedBlob(plain, entropy, key, &blob));
    return blob;
  }

  test::TestRoot root_;
};

TEST_F(SecretDataProtection, OpensTheDocumentedLayout) {
  std::string blob = HandMadeBlob(test::TestMachineKey(), "twelve bytes", "entropy", "plain text");
  ASSERT_EQ(blob.size(), kDpOverhead + 10);
  std::string plain;
  EXPECT_EQ(UnprotectData(blob, "entropy", &plain), DpStatus::kOk);
  EXPECT_EQ(plain, "plain text");
  // The writer's blobs have the same shape.
  EXPECT_EQ(Seal("plain text", "entropy").size(), kDpOverhead + 10);
  // Empty plain text and empty entropy must round-trip too.
  EXPECT_EQ(UnprotectData(Seal("", ""), "", &plain), DpStatus::kOk);
  EXPECT_EQ(plain, "");
}

TEST_F(SecretDataProtection, BlobsThatMustNotOpen) {
  std::string blob = Seal("secret", "entropy");
  std::string flipped = blob;
  // Byte 15 lies past the 13-byte header of version and nonce, so it is inside the six cipher-text
  // bytes of "secret".
  flipped[15] ^= 0x01;
  std::string badTag = blob;
  badTag.back() ^= 0x80;
  std::string version2 = blob;
  // An unknown version gives kBadBlob rather than kOpenFailed, so the version is checked before
  // any decryption is tried.
  version2[0] = 2;
  struct {
    const char* what;
    std::string blob, entropy;
    DpStatus status;
  } cases[] = {
      {"other entropy", blob, "entropY", DpStatus::kOpenFailed},
      {"no entropy", blob, "", DpStatus::kOpenFailed},
      {"cipher text altered", flipped, "entropy", DpStatus::kOpenFailed},
      {"tag altered", badTag, "entropy", DpStatus::kOpenFailed},
      {"tag cut", blob.substr(0, blob.size() - 1), "entropy", DpStatus::kOpenFailed},
      {"unknown version", version2, "entropy", DpStatus::kBadBlob},
      {"shorter than the overhead", blob.substr(0, kDpOverhead - 1), "entropy", DpStatus::kBadBlob},
      {"empty", "", "entropy", DpStatus::kBadBlob},
  };
  for (const auto& c : cases) {
    std::string plain = "untouched";
    EXPECT_EQ(UnprotectData(c.blob, c.entropy, &plain), c.status) << c.what;
    // The output is emptied on every failure, even though it started non-empty.
    EXPECT_TRUE(plain.empty()) << c.what;
    // Each failure status must map to a non-zero error code for callers that expect one.
    EXPECT_NE(DpWindowsError(c.status), 0) << c.what;
  }
}

TEST_F(SecretDataProtection, BlobFromAnotherMachineFails) {
  std::string blob = Seal("secret", "entropy");
  // Opening succeeds again once the original key is restored, which shows the key file is read on
  // each call rather than cached.
  test::WriteRootFile(root_, "/etc/zel/machine.key", test::TestMachineKey(1));
  std::string plain;
  EXPECT_EQ(UnprotectData(blob, "entropy", &plain), DpStatus::kOpenFailed);
  EXPECT_TRUE(plain.empty());
  test::WriteRootFile(root_, "/etc/zel/machine.key", test::TestMachineKey());
  EXPECT_EQ(UnprotectData(blob, "entropy", &plain), DpStatus::kOk);
  EXPECT_EQ(plain, "secret");
}

TEST_F(SecretDataProtection, MachineKeyFile) {
  std::string blob = Seal("secret", "");
  std::string plain;
  PrivateFileInfo info;
  EXPECT_EQ(UnprotectData(blob, "", &plain, &info), DpStatus::kOk);
  // A key file written by the test root is private, so no loose access is reported.
  EXPECT_FALSE(info.looseAccess);

  // Readable by others: still used (and traced), reported to the caller.
  ASSERT_EQ(chmod(MachineKeyPath().c_str(), 0644), 0);
  EXPECT_EQ(UnprotectData(blob, "", &plain, &info), DpStatus::kOk);
  EXPECT_TRUE(info.looseAccess);

  struct {
    const char* what;
    std::string content;
    DpStatus status;
  } cases[] = {
      {"31 bytes", test::TestMachineKey().substr(0, 31), DpStatus::kBadMachineKey},
      {"33 bytes", test::TestMachineKey() + "x", DpStatus::kBadMachineKey},
      {"empty", "", DpStatus::kBadMachineKey},
  };
  for (const auto& c : cases) {
    test::WriteRootFile(root_, "/etc/zel/machine.key", c.content);
    EXPECT_EQ(UnprotectData(blob, "", &plain), c.status) << c.what;
  }
  ASSERT_EQ(unlink(MachineKeyPath().c_str()), 0);
  EXPECT_EQ(UnprotectData(blob, "", &plain), DpStatus::kNoMachineKey);
  // A directory at the key path counts the same as no key at all.
  ASSERT_EQ(mkdir(MachineKeyPath().c_str(), 0700), 0);
  EXPECT_EQ(UnprotectData(blob, "", &plain), DpStatus::kNoMachineKey);
  ASSERT_EQ(rmdir(MachineKeyPath().c_str()), 0);
  ASSERT_EQ(mkfifo(MachineKeyPath().c_str(), 0600), 0);  // must not block
  EXPECT_EQ(UnprotectData(blob, "", &plain), DpStatus::kNoMachineKey);
}

}  // namespace
}  // namespace zel::platform
