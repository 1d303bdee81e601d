/*
 * Decrypts AES-256-CBC with OpenSSL's EVP interface and reports failures as a stage plus a
 * Windows-style error code. A 32-byte key and a 16-byte IV are required, and padding is either
 * PKCS#5 or none. The output never holds partial or stale plaintext on failure.
 */
#include "common/aes_step.h"

#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/evp.h>

#include <climits>
#include <memory>

namespace zel {
namespace {

// Windows error codes for the stages, as CryptoAPI reports them.
constexpr int kErrorNotEnoughMemory = 8;
constexpr int kNteBadKey = static_cast<int>(0x80090003u);
constexpr int kNteBadData = static_cast<int>(0x80090005u);
constexpr int kErrorInvalidParameter = 87;

struct CtxFree {
  void operator()(EVP_CIPHER_CTX* c) const { EVP_CIPHER_CTX_free(c); }
};

// Wipes any partly decrypted bytes before clearing, so a failure leaves *plain empty and
// unreadable in memory.
AesResult Fail(AesStage stage, int error, std::string* plain) {
  if (!plain->empty()) OPENSSL_cleanse(plain->data(), plain->size());
  plain->clear();
  ERR_clear_error();  // leave no stale entries in this thread's OpenSSL queue
  return AesResult{stage, error};
}

}  // namespace

AesResult AesStepDecrypt(std::string_view key, std::string_view iv, std::string_view cipher,
                         std::string* plain, AesPadding padding) {
  plain->clear();
  std::unique_ptr<EVP_CIPHER_CTX, CtxFree> ctx(EVP_CIPHER_CTX_new());
  if (!ctx) return Fail(AesStage::kProvider, kErrorNotEnoughMemory, plain);
  if (key.size() != 32 || EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_cbc(), nullptr,
                                             reinterpret_cast<const unsigned char*>(key.data()),
                                             nullptr) != 1)
    return Fail(AesStage::kImportKey, kNteBadKey, plain);
  if (iv.size() != 16 ||
      EVP_DecryptInit_ex(ctx.get(), nullptr, nullptr, nullptr,
                         reinterpret_cast<const unsigned char*>(iv.data())) != 1 ||
      EVP_CIPHER_CTX_set_padding(ctx.get(), padding == AesPadding::kPkcs5 ? 1 : 0) != 1)
    return Fail(AesStage::kSetKeyParam, kErrorInvalidParameter, plain);
  // The length is later cast to int, so sizes near INT_MAX are refused before the buffer grows.
  if (cipher.size() > INT_MAX - 32) return Fail(AesStage::kDecrypt, kNteBadData, plain);

  // One spare block is allowed for what Update and Final may write. For a 32-byte padded cipher
  // the buffer is 48 bytes: Update gives 16, and Final gives 16 minus the padding.
  plain->resize(cipher.size() + 16);
  auto* out = reinterpret_cast<unsigned char*>(plain->data());
  int n = 0, tail = 0;
  if (EVP_DecryptUpdate(ctx.get(), out, &n, reinterpret_cast<const unsigned char*>(cipher.data()),
                        static_cast<int>(cipher.size())) != 1 ||
      EVP_DecryptFinal_ex(ctx.get(), out + n, &tail) != 1)
    return Fail(AesStage::kDecrypt, kNteBadData, plain);
  size_t length = static_cast<size_t>(n) + static_cast<size_t>(tail);
  // The spare bytes beyond the plaintext are wiped before the shrink, so no leftover data stays in
  // the string's storage.
  OPENSSL_cleanse(plain->data() + length, plain->size() - length);
  plain->resize(length);
  return AesResult{};
}

}  // namespace zel
