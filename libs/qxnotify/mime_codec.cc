#include "mime_codec.h"

#include "text.h"

namespace qx {

std::string Base64Encode(std::string_view in) {
  static const char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  out.reserve((in.size() + 2) / 3 * 4);
  size_t i = 0;
  for (; i + 3 <= in.size(); i += 3) {
    uint32_t v = (uint8_t(in[i]) << 16) | (uint8_t(in[i + 1]) << 8) | uint8_t(in[i + 2]);
    out += kAlphabet[v >> 18];
    out += kAlphabet[(v >> 12) & 63];
    out += kAlphabet[(v >> 6) & 63];
    out += kAlphabet[v & 63];
  }
  if (i + 1 == in.size()) {
    uint32_t v = uint8_t(in[i]) << 16;
    out += kAlphabet[v >> 18];
    out += kAlphabet[(v >> 12) & 63];
    out += "==";
  } else if (i + 2 == in.size()) {
    uint32_t v = (uint8_t(in[i]) << 16) | (uint8_t(in[i + 1]) << 8);
    out += kAlphabet[v >> 18];
    out += kAlphabet[(v >> 12) & 63];
    out += kAlphabet[(v >> 6) & 63];
    out += '=';
  }
  return out;
}

namespace {

// The encoder of one line, writing through `put(const char*, size_t)`: the
// same code sizes a line and appends it, so the two cannot disagree.
template <typename Put>
void EncodeQpLine(std::string_view line, Put put) {
  static const char kHex[] = "0123456789ABCDEF";
  constexpr size_t kMaxLine = 76;
  size_t col = 0;
  for (size_t i = 0; i < line.size(); ++i) {
    unsigned char c = line[i];
    bool last = i + 1 == line.size();
    char token[4];
    size_t len;
    if ((c >= 33 && c <= 126 && c != '=') || ((c == ' ' || c == '\t') && !last)) {
      token[0] = char(c);
      len = 1;
    } else {
      token[0] = '=';
      token[1] = kHex[c >> 4];
      token[2] = kHex[c & 15];
      len = 3;
    }
    // Keep room for the soft break '=' unless this token ends the line.
    size_t room = last ? kMaxLine : kMaxLine - 1;
    if (col + len > room) {
      put("=\r\n", 3);
      col = 0;
    }
    put(token, len);
    col += len;
  }
}

}  // namespace

void AppendQuotedPrintableLine(std::string_view line, std::string* out) {
  EncodeQpLine(line, [out](const char* p, size_t n) { out->append(p, n); });
}

size_t QuotedPrintableLineSize(std::string_view line) {
  size_t size = 0;
  EncodeQpLine(line, [&size](const char*, size_t n) { size += n; });
  return size;
}

std::string QuotedPrintableEncode(std::string_view text) {
  std::string out;
  out.reserve(text.size() + text.size() / 8 + 16);
  while (true) {
    size_t end = text.find("\r\n");
    AppendQuotedPrintableLine(text.substr(0, end), &out);
    if (end == std::string_view::npos) break;
    out += "\r\n";
    text.remove_prefix(end + 2);
  }
  return out;
}

std::string EncodedWordsUtf8(std::string_view utf8) {
  // "=?utf-8?B?" + base64 + "?=" within 75 characters leaves 63 base64
  // characters, i.e. 45 bytes of text per word.
  constexpr size_t kBytesPerWord = 45;
  std::string out;
  while (!utf8.empty()) {
    size_t take = Utf8CutLength(utf8, kBytesPerWord);
    if (take == 0) take = 1;  // a lone invalid byte: never stall
    if (!out.empty()) out += ' ';
    out += "=?utf-8?B?" + Base64Encode(utf8.substr(0, take)) + "?=";
    utf8.remove_prefix(take);
  }
  return out;
}

}  // namespace qx
