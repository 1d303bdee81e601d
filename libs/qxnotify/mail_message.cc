#include "mail_message.h"

#include <stdio.h>
#include <sys/random.h>

#include <cctype>

#include "mime_codec.h"
#include "text.h"

namespace qx {

std::string NormaliseLineEnds(std::string_view text) {
  std::string out;
  out.reserve(text.size() + text.size() / 32 + 2);
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '\r') {
      out += "\r\n";
      if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
    } else if (c == '\n') {
      out += "\r\n";
    } else {
      out += c;
    }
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

namespace {

bool IsUtf8Name(std::string_view charset) {
  std::string lower;
  for (char c : charset) lower += char(std::tolower(static_cast<unsigned char>(c)));
  return lower == "utf-8" || lower == "utf8";
}

bool IsSevenBitClean(std::string_view crlfText) {
  size_t lineLen = 0;
  for (size_t i = 0; i < crlfText.size(); ++i) {
    unsigned char c = crlfText[i];
    if (c >= 0x80 || c == 0) return false;
    if (c == '\r' && i + 1 < crlfText.size() && crlfText[i + 1] == '\n') {
      lineLen = 0;
      ++i;
      continue;
    }
    if (++lineLen > 998) return false;
  }
  return true;
}

}  // namespace

std::string TransferEncodingFor(std::string_view charset, std::string_view crlfBody) {
  if (IsUtf8Name(charset)) return "quoted-printable";
  return IsSevenBitClean(crlfBody) ? "7bit" : "quoted-printable";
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

std::string BuildMessage(const MailContent& mail) {
  std::string to;
  for (const Mailbox& m : mail.to) {
    if (!to.empty()) to += ", ";
    to += FormatMailbox(m);
  }
  std::string subject = mail.subject;
  // An unencoded 8-bit subject would break the 7-bit header rule; UTF-8
  // text can be encoded without guessing. Anything else goes as given.
  if (!IsAscii(subject) && IsValidUtf8(subject)) subject = EncodedWordsUtf8(subject);

  std::string body = NormaliseLineEnds(mail.body);
  if (!mail.extra.empty()) {
    if (!body.empty() && body.compare(body.size() - 2, 2, "\r\n") != 0) body += "\r\n";
    body += NormaliseLineEnds(mail.extra);
  }
  if (body.size() < 2 || body.compare(body.size() - 2, 2, "\r\n") != 0) body += "\r\n";
  std::string encoding = TransferEncodingFor(mail.charset, body);
  if (encoding == "quoted-printable") body = QuotedPrintableEncode(body);

  std::string out;
  out.reserve(body.size() + 1024);
  out += HeaderLine("Date", FormatMailDate(mail.date));
  out += HeaderLine("Message-ID", mail.messageId);
  out += HeaderLine("From", FormatMailbox(mail.from));
  out += HeaderLine("To", to);
  out += HeaderLine("Subject", subject);
  out += "MIME-Version: 1.0\r\n";
  out += "Content-Type: text/plain; charset=" + mail.charset + "\r\n";
  out += "Content-Transfer-Encoding: " + encoding + "\r\n";
  out += "\r\n";
  out += body;
  return out;
}

}  // namespace qx
