/*
 * Converts between byte strings and their hexadecimal or Base64 text. The strict decoders check
 * the whole input first, then hand it to the lenient hex decoder or to OpenSSL's EVP_DecodeBlock,
 * so *out is written only on success. The encoder always emits upper-case digits.
 */
#include "common/secret_encoding.h"

#include <openssl/evp.h>

namespace zel {

int HexDigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

namespace {
// EVP_DecodeBlock counts in int; stored secrets are far shorter.
constexpr size_t kMaxBase64 = size_t{1} << 30;

// Any non-digit counts as 0, so "G1" decodes to the single byte 0x01.
int LenientDigit(char c) {
  int v = HexDigitValue(c);
  return v < 0 ? 0 : v;
}

bool IsBase64Char(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
         c == '+' || c == '/';
}
}  // namespace

std::string HexDecodeLenient(std::string_view hex) {
  // Half as many bytes as characters, rounded down: "ABC" yields one byte 0xAB, and 'C' is never
  // read.
  std::string out(hex.size() / 2, '\0');
  for (size_t i = 0; i < out.size(); ++i)
    out[i] = static_cast<char>(LenientDigit(hex[2 * i]) << 4 | LenientDigit(hex[2 * i + 1]));
  return out;
}

bool HexDecodeStrict(std::string_view hex, std::string* out) {
  if (hex.size() % 2 != 0) return false;
  for (char c : hex)
    if (HexDigitValue(c) < 0) return false;
  *out = HexDecodeLenient(hex);
  return true;
}

std::string HexEncodeUpper(std::string_view bytes) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (char c : bytes) {
    auto b = static_cast<unsigned char>(c);
    out.push_back(kDigits[b >> 4]);
    out.push_back(kDigits[b & 0x0F]);
  }
  return out;
}

bool Base64DecodeStrict(std::string_view text, std::string* out) {
  if (text.empty() || text.size() % 4 != 0 || text.size() > kMaxBase64) return false;
  size_t pad = 0;
  // Only the last two characters can be padding; an '=' anywhere else fails IsBase64Char below.
  if (text.back() == '=') pad = text[text.size() - 2] == '=' ? 2 : 1;
  for (size_t i = 0; i < text.size() - pad; ++i)
    if (!IsBase64Char(text[i])) return false;
  // EVP_DecodeBlock decodes whole quanta and counts the padding as zero
  // bytes; the checks above already guarantee it sees clean input.
  std::string decoded(text.size() / 4 * 3, '\0');
  // Each quantum of four characters gives three bytes, padding included, so "QQ==" returns 3 and
  // the resize below leaves 1 byte.
  int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(decoded.data()),
                          reinterpret_cast<const unsigned char*>(text.data()),
                          static_cast<int>(text.size()));
  if (n < 0 || static_cast<size_t>(n) != decoded.size()) return false;
  decoded.resize(decoded.size() - pad);
  *out = std::move(decoded);
  return true;
}

}  // namespace zel
