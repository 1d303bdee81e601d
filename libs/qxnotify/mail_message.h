// Builds the RFC 5322 text of one mail: headers (Date, Message-ID, From,
// To, Subject, MIME-Version, Content-Type, Content-Transfer-Encoding) and
// the body with CRLF line ends in a transfer encoding fit for it. Pure
// functions, thread-safe; the caller has checked headers for CR and LF.
// The body is written straight into the message, line by line, so a large
// body costs its message and nothing more.
#pragma once

#include <time.h>

#include <string>
#include <string_view>
#include <vector>

#include "mail_address.h"

namespace qx {

struct MailContent {
  Mailbox from;
  std::vector<Mailbox> to;
  std::string subject;    // sent as given (an 8-bit UTF-8 subject is encoded)
  std::string charset;    // a MIME token, e.g. "utf-8"
  // Views of the caller's texts, which must outlive BuildMessage.
  std::string_view body;   // in `charset`, any line ends
  std::string_view extra;  // appended on a line of its own when not empty
  std::string messageId;  // "<unique@domain>"
  time_t date = 0;
};

// Bare CR, bare LF and CRLF all become CRLF.
std::string NormaliseLineEnds(std::string_view text);

// True for a MIME charset token (letters, digits, "-_.:+" ; 1..40 chars).
bool IsCharsetToken(std::string_view charset);

// The transfer encoding BuildMessage gives a body with any line ends:
// "7bit" when it is 7-bit clean (no byte of 0x80 or above, no NUL, no
// line longer than 998 bytes), whatever its charset, so that a plain ASCII
// body goes as it is; otherwise "quoted-printable", which carries any
// bytes and keeps the line structure readable.
const char* TransferEncodingFor(std::string_view body);

// "Thu, 13 Feb 2025 10:00:00 +0100": local time, English names.
std::string FormatMailDate(time_t t);

// "<random.time@domain>".
std::string NewMessageId(std::string_view domain);

// "Name: value" folded at blanks so that lines stay within 78 characters
// where the value allows; ends with CRLF.
std::string HeaderLine(std::string_view name, std::string_view value);

// The whole message. The body is `mail.body`, then `mail.extra` on a line
// of its own when not empty, each line ended by CRLF (an empty body is one
// empty line), in the encoding TransferEncodingFor gives.
std::string BuildMessage(const MailContent& mail);

// The same message as the three pieces it is sent in, head + body + tail:
// a 7bit body whose line ends are all CRLF goes as it stands, as `body`, a
// view of mail.body (which must outlive the pieces); otherwise `body` is
// empty and the body's text is in `tail`. The tail holds what follows:
// the body's last line end when it had none, and the extra text.
struct MessagePieces {
  std::string head;
  std::string_view body;
  std::string tail;
};
MessagePieces BuildMessagePieces(const MailContent& mail);

}  // namespace qx
