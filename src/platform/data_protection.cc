/*
 * Opens machine-protected blobs. The 32-byte machine key is read from its file, then the blob is
 * split into nonce, ciphertext and tag. These are checked and decrypted with AES-256-GCM, with the
 * entropy as associated data. The key is wiped by MachineKey's destructor, and any partly
 * decrypted text is wiped on failure.
 */
#include "platform/data_protection.h"

#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/evp.h>

#include <algorithm>
#include <climits>
#include <memory>

#include "platform/root.h"

namespace zel::platform {
namespace {

// These are the Windows numbers DpWindowsError reports; the cast keeps the 0x8009000B bit pattern
// as a negative int.
constexpr int kErrorFileNotFound = 2;
constexpr int kErrorInvalidData = 13;
constexpr int kNteBadKeyState = static_cast<int>(0x8009000Bu);

struct CtxFree {
  void operator()(EVP_CIPHER_CTX* c) const { EVP_CIPHER_CTX_free(c); }
};

// Wipes any plain text already decrypted before emptying it, and clears OpenSSL's error queue so
// no stale error outlives the call.
DpStatus Fail(DpStatus status, std::string* plain) {
  if (!plain->empty()) OPENSSL_cleanse(plain->data(), plain->size());
  plain->clear();
  ERR_clear_error();
  return status;
}

const unsigned char* Bytes(std::string_view s) {
  return reinterpret_cast<const unsigned char*>(s.data());
}

}  // namespace

std::string MachineKeyPath() { return RootedPath("/etc/zel/machine.key"); }

int DpWindowsError(DpStatus status) {
  switch (status) {
    case DpStatus::kOk: return 0;
    case DpStatus::kNoMachineKey: return kErrorFileNotFound;
    case DpStatus::kBadMachineKey: return kNteBadKeyState;
    case DpStatus::kBadBlob:
    case DpStatus::kOpenFailed: return kErrorInvalidData;
  }
  return kErrorInvalidData;
}

MachineKey::~MachineKey() { OPENSSL_cleanse(bytes, sizeof bytes); }

DpStatus LoadMachineKey(MachineKey* key, PrivateFileInfo* info) {
  std::string content;
  // Read a little more than the key so that a longer file shows up as bad.
  PrivateFileStatus st = ReadPrivateFile(MachineKeyPath(), kDpKeySize + 1, &content, info);
  if (st == PrivateFileStatus::kTooLarge) return DpStatus::kBadMachineKey;
  if (st != PrivateFileStatus::kOk) return DpStatus::kNoMachineKey;
  DpStatus result = DpStatus::kBadMachineKey;
  // A file shorter than the key also counts as a bad key, not a missing one.
  if (content.size() == kDpKeySize) {
    std::copy(content.begin(), content.end(), key->bytes);
    result = DpStatus::kOk;
  }
  // The read buffer is wiped whether or not the key was taken from it.
  OPENSSL_cleanse(content.data(), content.size());
  return result;
}

DpStatus UnprotectData(std::string_view blob, std::string_view entropy, std::string* plain,
                       PrivateFileInfo* keyInfo) {
  plain->clear();
  // The INT_MAX limits keep the sizes passed to OpenSSL as int in range.
  if (blob.size() < kDpOverhead || static_cast<uint8_t>(blob[0]) != kDpBlobVersion ||
      blob.size() > INT_MAX || entropy.size() > INT_MAX)
    return DpStatus::kBadBlob;
  MachineKey key;
  DpStatus st = LoadMachineKey(&key, keyInfo);
  if (st != DpStatus::kOk) return st;

  // For a 40-byte blob, the nonce is bytes 1..12, the ciphertext is the 11 bytes 13..23 and the
  // tag is bytes 24..39.
  std::string_view nonce = blob.substr(1, kDpNonceSize);
  std::string_view cipher = blob.substr(1 + kDpNonceSize, blob.size() - kDpOverhead);
  std::string_view tag = blob.substr(blob.size() - kDpTagSize);

  std::unique_ptr<EVP_CIPHER_CTX, CtxFree> ctx(EVP_CIPHER_CTX_new());
  int n = 0;
  // The entropy goes in as associated data, with no output buffer, and must come before any
  // ciphertext.
  if (!ctx || EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1 ||
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, kDpNonceSize, nullptr) != 1 ||
      EVP_DecryptInit_ex(ctx.get(), nullptr, nullptr, key.bytes, Bytes(nonce)) != 1 ||
      (!entropy.empty() && EVP_DecryptUpdate(ctx.get(), nullptr, &n, Bytes(entropy),
                                             static_cast<int>(entropy.size())) != 1))
    return Fail(DpStatus::kOpenFailed, plain);

  // The 16 spare bytes give Final room; GCM yields only as many bytes as it is given.
  plain->resize(cipher.size() + 16);
  auto* out = reinterpret_cast<unsigned char*>(plain->data());
  int tail = 0;
  n = 0;
  // The tag must be set before Final, which fails when the key, the entropy or the data differ.
  if ((!cipher.empty() && EVP_DecryptUpdate(ctx.get(), out, &n, Bytes(cipher),
                                            static_cast<int>(cipher.size())) != 1) ||
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, kDpTagSize,
                          const_cast<char*>(tag.data())) != 1 ||
      EVP_DecryptFinal_ex(ctx.get(), out + n, &tail) != 1)
    return Fail(DpStatus::kOpenFailed, plain);
  // This trims the buffer to the bytes actually produced.
  plain->resize(static_cast<size_t>(n) + static_cast<size_t>(tail));
  return DpStatus::kOk;
}

}  // namespace zel::platform
