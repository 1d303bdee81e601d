#include "zelshare/mail_charset.h"

#include <algorithm>
#include <cstring>

#include "platform/codepage.h"

namespace zel::zelshare {
namespace {

constexpr char kToJis[] = "\x1B$B";
constexpr char kToAscii[] = "\x1B(B";
constexpr size_t kEscapeLength = 3;

// JIS X 0208 codes of the half-width katakana 0xA1..0xDF of CP932, as
// ISO-2022-JP has no half-width forms.
constexpr uint16_t kFullWidthKatakana[] = {
    0x2123, 0x2156, 0x2157, 0x2122, 0x2126, 0x2572, 0x2521, 0x2523,  // 。「」、・ヲァィ
    0x2525, 0x2527, 0x2529, 0x2563, 0x2565, 0x2567, 0x2543, 0x213C,  // ゥェォャュョッー
    0x2522, 0x2524, 0x2526, 0x2528, 0x252A, 0x252B, 0x252D, 0x252F,  // アイウエオカキク
    0x2531, 0x2533, 0x2535, 0x2537, 0x2539, 0x253B, 0x253D, 0x253F,  // ケコサシスセソタ
    0x2541, 0x2544, 0x2546, 0x2548, 0x254A, 0x254B, 0x254C, 0x254D,  // チツテトナニヌネ
    0x254E, 0x254F, 0x2552, 0x2555, 0x2558, 0x255B, 0x255E, 0x255F,  // ノハヒフヘホマミ
    0x2560, 0x2561, 0x2562, 0x2564, 0x2566, 0x2568, 0x2569, 0x256A,  // ムメモヤユヨラリ
    0x256B, 0x256C, 0x256D, 0x256F, 0x2573, 0x212B, 0x212C,          // ルレロワン゛゜
};

MailChar Ascii(unsigned char c) {
  // ESC, SO and SI would switch a reader's character set.
  if (c == 0x1B || c == 0x0E || c == 0x0F) c = '?';
  return MailChar{{static_cast<char>(c)}, 1, false};
}

MailChar Jis(unsigned hi, unsigned lo) {
  return MailChar{{static_cast<char>(hi), static_cast<char>(lo)}, 2, true};
}

bool IsLeadByte(unsigned char c) { return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC); }

// The JIS row and cell of a CP932 double-byte character. Rows past 94
// (user-defined and IBM extension areas) have no ISO-2022-JP form: '?'.
MailChar SjisPairToJis(unsigned char lead, unsigned char trail) {
  if (trail < 0x40 || trail == 0x7F || trail > 0xFC) return Ascii('?');
  unsigned hi = (static_cast<unsigned>(lead) - (lead < 0xA0 ? 0x70 : 0xB0)) * 2;
  unsigned lo;
  if (trail < 0x9F) {
    hi -= 1;
    lo = trail - (trail < 0x7F ? 0x1F : 0x20);
  } else {
    lo = trail - 0x7E;
  }
  if (hi < 0x21 || hi > 0x7E || lo < 0x21 || lo > 0x7E) return Ascii('?');
  return Jis(hi, lo);
}

// CP932 bytes as ISO-2022-JP characters.
void SjisToJisChars(std::string_view sjis, std::vector<MailChar>* out) {
  const auto* p = reinterpret_cast<const unsigned char*>(sjis.data());
  size_t n = sjis.size();
  for (size_t i = 0; i < n; ++i) {
    unsigned char c = p[i];
    if (c < 0x80) {
      out->push_back(Ascii(c));
    } else if (c >= 0xA1 && c <= 0xDF) {
      uint16_t code = kFullWidthKatakana[c - 0xA1];
      out->push_back(Jis(code >> 8, code & 0xFF));
    } else if (IsLeadByte(c) && i + 1 < n) {
      out->push_back(SjisPairToJis(c, p[++i]));
    } else {
      out->push_back(Ascii('?'));
    }
  }
}

// Valid UTF-8 as one MailChar per sequence.
void SplitUtf8(std::string_view utf8, std::vector<MailChar>* out) {
  for (size_t i = 0; i < utf8.size();) {
    unsigned char c = static_cast<unsigned char>(utf8[i]);
    size_t width = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
    width = std::min(width, utf8.size() - i);
    MailChar mc{{}, static_cast<uint8_t>(width), false};
    std::memcpy(mc.bytes, utf8.data() + i, width);
    out->push_back(mc);
    i += width;
  }
}

}  // namespace

MailCharset SystemMailCharset() {
  return platform::SystemLanguageId() == platform::kLangJapanese ? MailCharset::kIso2022Jp
                                                                 : MailCharset::kUtf8;
}

const char* MailCharsetName(MailCharset charset) {
  return charset == MailCharset::kIso2022Jp ? "ISO-2022-JP" : "UTF-8";
}

bool ToMailChars(std::string_view ansi, MailCharset charset, std::vector<MailChar>* out) {
  out->clear();
  std::u16string wide;
  if (platform::ToWide(platform::kCodePageAnsi, ansi, &wide) != platform::kConvOk) return false;
  // ISO-2022-JP is built from CP932: the same repertoire as a Windows
  // system's, and a stateless code, so a '?' put in for a character it
  // cannot hold never lands inside a JIS X 0208 run.
  uint32_t via = charset == MailCharset::kIso2022Jp ? 932 : platform::kCodePageUtf8;
  std::string narrow;
  if (platform::FromWide(via, wide, &narrow) != platform::kConvOk) return false;
  out->reserve(wide.size());
  if (charset == MailCharset::kIso2022Jp)
    SjisToJisChars(narrow, out);
  else
    SplitUtf8(narrow, out);
  return true;
}

size_t MailTextWriter::ClosedLengthWith(const MailChar& next) const {
  size_t length = text_.size() + next.size;
  if (next.wide != wide_) length += kEscapeLength;  // switch before it
  if (next.wide) length += kEscapeLength;           // back to ASCII at the end
  return length;
}

void MailTextWriter::Append(const MailChar& c) {
  if (c.wide != wide_) text_.append(c.wide ? kToJis : kToAscii, kEscapeLength);
  wide_ = c.wide;
  text_.append(c.bytes, c.size);
}

std::string MailTextWriter::Take() {
  if (wide_) text_.append(kToAscii, kEscapeLength);
  wide_ = false;
  std::string text;
  text.swap(text_);
  return text;
}

size_t TerminateText(char* buffer, size_t capacity) {
  size_t length = strnlen(buffer, capacity);
  if (length == capacity) {
    length = platform::CutAtCharBoundary(buffer, capacity, capacity - 1);
    buffer[length] = '\0';
  }
  return length;
}

void StoreText(char* buffer, size_t capacity, std::string_view text) {
  size_t n = std::min(text.size(), capacity - 1);
  std::memcpy(buffer, text.data(), n);
  buffer[n] = '\0';
}

}  // namespace zel::zelshare
