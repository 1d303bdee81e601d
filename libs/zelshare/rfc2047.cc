// zel_Rfc2047SubjectConvert: a mail subject as RFC 2047 encoded-words.
#include <openssl/evp.h>

#include <string>
#include <string_view>
#include <vector>

#include "zelshare/mail_charset.h"
#include "zelshare/zelshare.h"

namespace zel::zelshare {
namespace {

constexpr size_t kMaxWordLength = 75;  // RFC 2047, section 2
constexpr std::string_view kFold = "\r\n ";

bool IsAscii(std::string_view text) {
  for (char c : text)
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  return true;
}

std::string Base64(const std::string& bytes) {
  std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
  int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                          reinterpret_cast<const unsigned char*>(bytes.data()),
                          static_cast<int>(bytes.size()));
  out.resize(static_cast<size_t>(n));
  return out;
}

// Packs the characters into as few encoded-words as fit 75 characters
// each, and stops before the first character that would take the whole
// text past `limit` bytes.
std::string EncodeWords(const std::vector<MailChar>& chars, MailCharset charset, size_t limit) {
  const std::string head = std::string("=?") + MailCharsetName(charset) + "?B?";
  const std::string_view tail = "?=";
  auto wordLength = [&](size_t payload) { return head.size() + 4 * ((payload + 2) / 3) + tail.size(); };

  std::string out;
  MailTextWriter word;
  auto closeWord = [&] {
    if (!out.empty()) out += kFold;
    out += head;
    out += Base64(word.Take());
    out += tail;
  };
  for (const MailChar& c : chars) {
    if (!word.empty() && wordLength(word.ClosedLengthWith(c)) > kMaxWordLength) closeWord();
    size_t fold = out.empty() ? 0 : kFold.size();
    if (out.size() + fold + wordLength(word.ClosedLengthWith(c)) > limit) break;
    word.Append(c);
  }
  if (!word.empty()) closeWord();
  return out;
}

void ConvertSubject(char* buffer, size_t capacity) {
  size_t length = TerminateText(buffer, capacity);
  std::string_view subject(buffer, length);
  if (IsAscii(subject)) return;
  MailCharset charset = SystemMailCharset();
  std::vector<MailChar> chars;
  if (!ToMailChars(subject, charset, &chars)) return;
  StoreText(buffer, capacity, EncodeWords(chars, charset, capacity - 1));
}

}  // namespace
}  // namespace zel::zelshare

extern "C" void zel_Rfc2047SubjectConvert(char* buffer, size_t capacity) {
  if (buffer == nullptr || capacity == 0) return;
  try {
    zel::zelshare::ConvertSubject(buffer, capacity);
  } catch (...) {
    // Out of memory: the subject stays as it was.
  }
}
