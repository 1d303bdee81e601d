// Mail charsets for ZelShare: the text of a notification as characters of
// UTF-8 or ISO-2022-JP, and a writer that lays them out as bytes. Nothing
// here keeps state between calls; functions may throw std::bad_alloc, which
// the C entry points catch.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace zel::zelshare {

enum class MailCharset { kUtf8, kIso2022Jp };

// ISO-2022-JP on a Japanese system (language id 1041), UTF-8 elsewhere.
MailCharset SystemMailCharset();

// The charset's name in a MIME header: "UTF-8" or "ISO-2022-JP".
const char* MailCharsetName(MailCharset charset);

// One character of the mail text in its charset: a UTF-8 sequence, an
// ASCII byte, or a JIS X 0208 pair (wide) of ISO-2022-JP.
struct MailChar {
  char bytes[4];
  uint8_t size;
  bool wide;
};

// `ansi` (ANSI code page) as characters of `charset`, one per character of
// the text. Bytes that are no character of the code page become U+FFFD in
// UTF-8 and '?' in ISO-2022-JP. False when the code page is unknown.
bool ToMailChars(std::string_view ansi, MailCharset charset, std::vector<MailChar>* out);

// Lays out mail characters as bytes. ISO-2022-JP pairs are put between
// ESC $ B and ESC ( B, so a text taken from the writer is always back in
// ASCII; UTF-8 characters are written as they are.
class MailTextWriter {
 public:
  bool empty() const { return text_.empty(); }
  // Length of the taken text if `next` were appended now.
  size_t ClosedLengthWith(const MailChar& next) const;
  void Append(const MailChar& c);
  // The text so far, ended in ASCII; the writer starts again empty.
  std::string Take();

 private:
  std::string text_;
  bool wide_ = false;
};

// Makes sure `buffer` (capacity > 0) holds a terminated text and returns
// its length: a text without a NUL inside the capacity is cut at a
// character boundary of the ANSI code page.
size_t TerminateText(char* buffer, size_t capacity);

// Copies `text` (at most capacity - 1 bytes) into the buffer and ends it.
void StoreText(char* buffer, size_t capacity, std::string_view text);

}  // namespace zel::zelshare
