// The texts of one notification mail in the forms the transport wants:
// an RFC 2047 subject, a sender address or quoted display name, and the
// body with its charset ("iso-2022-jp" on a Japanese system, else
// "utf-8"). Thread-safe; never throws.
#pragma once

#include <cstddef>
#include <memory>
#include <string>

#include "common/text_conversion.h"

namespace zel {

inline constexpr size_t kMailSubjectBufferSize = 1028;

// The subject (null: empty) cut to 1027 bytes at a character boundary of
// the ANSI code page, then turned into RFC 2047 encoded-words.
std::string PrepareMailSubject(const char* subject);

// The sender unchanged when it holds an '@', else wrapped in double
// quotation marks as a display name.
std::string PrepareMailSender(const char* sender);

struct MailBody {
  // The body in the ANSI code page, or in ISO-2022-JP on a Japanese
  // system: what the secure client gets. Points into the caller's text
  // (which outlives the send) or into `jis`.
  const char* narrow = "";
  // The ISO-2022-JP form made on a Japanese system.
  std::unique_ptr<char[]> jis;
  // The UTF-8 copy, made only when the UTF-8 form differs from the
  // caller's text; null on a Japanese system and when the caller's text
  // is its own UTF-8 form (ASCII, or valid UTF-8 under a UTF-8 code page).
  MallocPtr<char> utf8;
  const char* charset = "utf-8";
  // What SendEMailEx gets: the UTF-8 copy, or else `narrow` (the
  // ISO-2022-JP text, or the caller's text when it is already UTF-8).
  const char* ForTransport() const { return utf8 ? utf8.get() : narrow; }
};

// Prepares the body (null: empty) of n bytes: on a Japanese system its
// ISO-2022-JP form in a buffer of 4n + 1 bytes (the conversion grows the
// text in place); elsewhere the caller's text itself as the narrow body,
// without a copy, and as its UTF-8 form the bytes that the conversion
// through UTF-16 gives (a byte that is no character of the code page
// becomes U+FFFD; a text the code page cannot convert becomes empty).
// That conversion and its copy are skipped when they would give the
// caller's text back unchanged: ForTransport then returns the caller's
// text.
// False when a buffer cannot be had; *out is then incomplete and must not
// be sent.
bool PrepareMailBody(const char* body, MailBody* out);

}  // namespace zel
