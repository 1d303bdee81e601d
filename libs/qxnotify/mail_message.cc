#include "mail_message.h"

#include <stdio.h>
#include <sys/random.h>

#include <cctype>
#include <cstdint>
#include <cstring>

#include "mime_codec.h"
#include "text.h"

namespace qx {

namespace {

// Splits a text at its line ends (CRLF, bare CR, bare LF): each call gives
// the next line without its end, and whether an end followed it. A text
// that ends with a line end has no empty line after that end.
class LineSplitter {
 public:
  explicit LineSplitter(std::string_view text) : rest_(text) {}
  bool Next(std::string_view* line, bool* ended) {
    if (rest_.empty()) return false;
    const char* p = rest_.data();
    const size_t n = rest_.size();
    // The first line end is the first LF or an earlier CR: two memchr
    // calls rather than a loop over every byte.
    const void* lf = memchr(p, '\n', n);
    const size_t limit = lf != nullptr ? static_cast<size_t>(static_cast<const char*>(lf) - p) : n;
    const void* cr = memchr(p, '\r', limit);
    size_t i = cr != nullptr ? static_cast<size_t>(static_cast<const char*>(cr) - p) : limit;
    *line = rest_.substr(0, i);
    *ended = i < n;
    if (i < n) i += p[i] == '\r' && i + 1 < n && p[i + 1] == '\n' ? 2 : 1;
    rest_.remove_prefix(i);
    return true;
  }

 private:
  std::string_view rest_;
};

// Calls f(line) for every line of a mail body: the lines of `body`, then
// those of `extra`, each to be ended by CRLF; one empty line when both
// are empty. The body's last line is ended before the extra text even
// when the body has no final line end.
template <typename F>
void ForEachBodyLine(std::string_view body, std::string_view extra, F f) {
  bool any = false;
  for (std::string_view text : {body, extra}) {
    LineSplitter lines(text);
    std::string_view line;
    bool ended;
    while (lines.Next(&line, &ended)) {
      f(line);
      any = true;
    }
  }
  if (!any) f(std::string_view());
}

// True when no byte of the eight is NUL or 0x80 or above. (w - ones) & ~w
// sets the high bit of some byte exactly when a byte is NUL, provided no
// byte has its high bit set already, which the same test catches.
bool IsSevenBitWord(uint64_t w) {
  constexpr uint64_t kOnes = 0x0101010101010101u;
  constexpr uint64_t kHighBits = 0x8080808080808080u;
  return ((w | ((w - kOnes) & ~w)) & kHighBits) == 0;
}

bool IsSevenBitLine(std::string_view line) {
  if (line.size() > 998) return false;
  size_t i = 0;
  for (; i + 8 <= line.size(); i += 8) {
    uint64_t w;
    memcpy(&w, line.data() + i, 8);
    if (!IsSevenBitWord(w)) return false;
  }
  for (; i < line.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(line[i]);
    if (c == 0 || c >= 0x80) return false;
  }
  return true;
}

bool IsSevenBitBody(std::string_view body, std::string_view extra) {
  bool clean = true;
  ForEachBodyLine(body, extra, [&clean](std::string_view line) {
    if (clean) clean = IsSevenBitLine(line);
  });
  return clean;
}

// True when every line end of `text` is CRLF: no bare CR, no bare LF.
bool HasOnlyCrLfLineEnds(std::string_view text) {
  if (text.empty()) return true;
  const char* begin = text.data();
  const char* end = begin + text.size();
  for (const char* p = begin;
       (p = static_cast<const char*>(memchr(p, '\n', static_cast<size_t>(end - p)))) != nullptr;
       ++p) {
    if (p == begin || p[-1] != '\r') return false;
  }
  for (const char* p = begin;
       (p = static_cast<const char*>(memchr(p, '\r', static_cast<size_t>(end - p)))) != nullptr;
       ++p) {
    if (p + 1 == end || p[1] != '\n') return false;
  }
  return true;
}

constexpr char kSevenBit[] = "7bit";
constexpr char kQuotedPrintable[] = "quoted-printable";

}  // namespace

std::string NormaliseLineEnds(std::string_view text) {
  std::string out;
  out.reserve(text.size() + text.size() / 32 + 2);
  LineSplitter lines(text);
  std::string_view line;
  bool ended;
  while (lines.Next(&line, &ended)) {
    out += line;
    if (ended) out += "\r\n";
  }
  return out;
}

bool IsCharsetToken(std::string_view charset) {
  if (charset.empty() || charset.size() > 40) return false;
  for (unsigned char c : charset)
    if (!std::isalnum(c) && c != '-' && c != '_' && c != '.' && c != ':' && c != '+')
      return false;
  return true;
}

const char* TransferEncodingFor(std::string_view body) {
  return IsSevenBitBody(body, {}) ? kSevenBit : kQuotedPrintable;
}

std::string FormatMailDate(time_t t) {
  static const char* const kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  struct tm tm;
  localtime_r(&t, &tm);
  long off = tm.tm_gmtoff / 60;
  char sign = off < 0 ? '-' : '+';
  if (off < 0) off = -off;
  char buf[64];
  snprintf(buf, sizeof buf, "%s, %d %s %04d %02d:%02d:%02d %c%02ld%02ld", kDays[tm.tm_wday],
           tm.tm_mday, kMonths[tm.tm_mon], tm.tm_year + 1900, tm.tm_hour, tm.tm_min,
           tm.tm_sec, sign, off / 60, off % 60);
  return buf;
}

std::string NewMessageId(std::string_view domain) {
  unsigned char random[12] = {};
  size_t got = 0;
  while (got < sizeof random) {
    ssize_t n = getrandom(random + got, sizeof random - got, 0);
    if (n <= 0) break;  // EINTR included: fall back to what we have plus the clock
    got += size_t(n);
  }
  struct timespec ts;
  clock_gettime(CLOCK_REALTIME, &ts);
  std::string id = "<";
  char hex[3];
  for (unsigned char b : random) {
    snprintf(hex, sizeof hex, "%02x", b);
    id += hex;
  }
  id += '.' + std::to_string(ts.tv_sec) + '.' + std::to_string(ts.tv_nsec) + '@';
  id += domain.empty() ? std::string_view("localhost") : domain;
  id += '>';
  return id;
}

std::string HeaderLine(std::string_view name, std::string_view value) {
  constexpr size_t kFoldAt = 78;
  std::string out(name);
  out += ": ";
  size_t col = out.size();
  // Split the value at blanks; a fold goes before a blank.
  size_t pos = 0;
  while (pos < value.size()) {
    size_t next = value.find(' ', pos + 1);
    std::string_view piece = value.substr(pos, next == std::string_view::npos ? next : next - pos);
    if (col + piece.size() > kFoldAt && pos > 0 && col > 1) {
      out += "\r\n";
      col = 0;
    }
    out += piece;
    col += piece.size();
    pos += piece.size();
  }
  out += "\r\n";
  return out;
}

MessagePieces BuildMessagePieces(const MailContent& mail) {
  std::string to;
  for (const Mailbox& m : mail.to) {
    if (!to.empty()) to += ", ";
    to += FormatMailbox(m);
  }
  std::string subject = mail.subject;
  // An unencoded 8-bit subject would break the 7-bit header rule; UTF-8
  // text can be encoded without guessing. Anything else goes as given.
  if (!IsAscii(subject) && IsValidUtf8(subject)) subject = EncodedWordsUtf8(subject);

  const bool sevenBit = IsSevenBitBody(mail.body, mail.extra);
  MessagePieces out;
  std::string& head = out.head;
  head += HeaderLine("Date", FormatMailDate(mail.date));
  head += HeaderLine("Message-ID", mail.messageId);
  head += HeaderLine("From", FormatMailbox(mail.from));
  head += HeaderLine("To", to);
  head += HeaderLine("Subject", subject);
  head += "MIME-Version: 1.0\r\n";
  head += "Content-Type: text/plain; charset=" + mail.charset + "\r\n";
  head += "Content-Transfer-Encoding: ";
  head += sevenBit ? kSevenBit : kQuotedPrintable;
  head += "\r\n\r\n";

  // The texts still to be written line by line: the body and the extra
  // text, or the extra text alone after a body that goes as it stands (its
  // lines, each with CRLF, are its own bytes: no copy of a long body).
  std::string& tail = out.tail;
  std::string_view first = mail.body, second = mail.extra;
  if (sevenBit && !mail.body.empty() && HasOnlyCrLfLineEnds(mail.body)) {
    out.body = mail.body;
    if (!mail.body.ends_with("\r\n")) tail += "\r\n";
    first = mail.extra;
    second = {};
  }
  // Two empty texts are one empty line, but not after a body.
  if (out.body.empty() || !first.empty()) {
    size_t size = 0;
    ForEachBodyLine(first, second, [&](std::string_view line) {
      size += (sevenBit ? line.size() : QuotedPrintableLineSize(line)) + 2;
    });
    tail.reserve(tail.size() + size);
    ForEachBodyLine(first, second, [&](std::string_view line) {
      if (sevenBit) tail += line;
      else AppendQuotedPrintableLine(line, &tail);
      tail += "\r\n";
    });
  }
  return out;
}

std::string BuildMessage(const MailContent& mail) {
  MessagePieces pieces = BuildMessagePieces(mail);
  std::string out = std::move(pieces.head);
  out.reserve(out.size() + pieces.body.size() + pieces.tail.size());
  out += pieces.body;
  out += pieces.tail;
  return out;
}

}  // namespace qx
