#include "common/wide_format.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>

#include "platform/codepage.h"

namespace zel::trace {
namespace {

bool IsHighSurrogate(char16_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool IsLowSurrogate(char16_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

class Appender {
 public:
  Appender(std::u16string* out, size_t limit) : out_(out), limit_(limit) {}
  // Also once a text was cut short: what follows it is dropped with it.
  bool full() const { return cut_ || out_->size() >= limit_; }
  void Unit(char16_t c) {
    if (!full()) out_->push_back(c);
  }
  void Text(std::u16string_view s) {
    size_t room = limit_ > out_->size() ? limit_ - out_->size() : 0;
    if (s.size() > room) {
      cut_ = true;
      s = s.substr(0, room);
      // Never leave a high surrogate without its partner.
      if (!s.empty() && IsHighSurrogate(s.back())) s.remove_suffix(1);
    }
    out_->append(s);
  }
  void Ascii(const char* s, size_t n) {
    for (size_t i = 0; i < n && !full(); ++i)
      out_->push_back(static_cast<char16_t>(static_cast<unsigned char>(s[i])));
  }

 private:
  std::u16string* out_;
  size_t limit_;
  bool cut_ = false;
};

size_t Length16(const char16_t* s) {
  size_t n = 0;
  while (s[n] != 0) ++n;
  return n;
}

// Pads `text` to `width` (left-justified when `left`) after cutting it to
// `precision` units (precision < 0: no cut).
void PutText(Appender& a, std::u16string_view text, int width, int precision, bool left) {
  if (precision >= 0 && text.size() > static_cast<size_t>(precision))
    text = text.substr(0, static_cast<size_t>(precision));
  size_t pad = width > 0 && static_cast<size_t>(width) > text.size()
                   ? static_cast<size_t>(width) - text.size()
                   : 0;
  if (!left)
    for (size_t i = 0; i < pad && !a.full(); ++i) a.Unit(u' ');
  a.Text(text);
  if (left)
    for (size_t i = 0; i < pad && !a.full(); ++i) a.Unit(u' ');
}

// The decimal digits at *p as a width or precision, held at INT_MAX when
// they say more; *p moves past them.
int ReadCount(const char16_t** p) {
  int n = 0;
  for (; **p >= u'0' && **p <= u'9'; ++*p) {
    int digit = **p - u'0';
    n = n > (INT_MAX - digit) / 10 ? INT_MAX : n * 10 + digit;
  }
  return n;
}

// A number prints at most this many units; a longer width or precision is
// held here, since glibc sizes its work area from them and what lies past
// the buffer would be dropped anyway.
constexpr int kNumberRoom = 511;

// The printf spec of a number: "%", its flags, the held width and precision
// (negative: none), without length or conversion.
std::string NumberSpec(const std::string& flags, int width, int precision) {
  std::string spec = "%" + flags;
  if (width >= 0) spec += std::to_string(std::min(width, kNumberRoom));
  if (precision >= 0) spec += "." + std::to_string(std::min(precision, kNumberRoom));
  return spec;
}

std::u16string Widen(const char* narrow) {
  std::u16string w;
  zel::platform::ToWide(zel::platform::kCodePageAnsi, narrow, &w);
  return w;
}

}  // namespace

void AppendWideFormatV(std::u16string* out, size_t limit, const char16_t* format, va_list args) {
  Appender a(out, limit);
  if (format == nullptr) return;
  const char16_t* p = format;
  while (*p != 0 && !a.full()) {
    if (*p != u'%') {
      // A surrogate pair of the format goes in whole or not at all.
      size_t units = IsHighSurrogate(p[0]) && IsLowSurrogate(p[1]) ? 2 : 1;
      a.Text(std::u16string_view(p, units));
      p += units;
      continue;
    }
    const char16_t* start = p++;
    if (*p == u'%') {
      a.Unit(u'%');
      ++p;
      continue;
    }
    // Flags, width, precision.
    std::string flags;
    bool left = false;
    while (*p == u'-' || *p == u'+' || *p == u' ' || *p == u'#' || *p == u'0') {
      if (*p == u'-') left = true;
      flags.push_back(static_cast<char>(*p++));
    }
    int width = -1, precision = -1;
    if (*p == u'*') {
      width = va_arg(args, int);
      if (width < 0) {
        left = true;
        flags.push_back('-');
        width = width == INT_MIN ? INT_MAX : -width;
      }
      ++p;
    } else if (*p >= u'0' && *p <= u'9') {
      width = ReadCount(&p);
    }
    if (*p == u'.') {
      ++p;
      precision = 0;
      if (*p == u'*') {
        precision = va_arg(args, int);
        ++p;
      } else {
        precision = ReadCount(&p);
      }
    }
    // Length modifiers.
    std::string length;
    bool narrowText = false, wideText = false;
    while (*p == u'h' || *p == u'l' || *p == u'z' || *p == u'j' || *p == u't' || *p == u'L' ||
           *p == u'w') {
      if (*p == u'h') narrowText = true;
      if (*p == u'l' || *p == u'w') wideText = true;
      if (*p != u'w') length.push_back(static_cast<char>(*p));
      ++p;
    }
    char16_t conv = *p;
    if (conv == 0) {
      a.Text(std::u16string_view(start, static_cast<size_t>(p - start)));
      break;
    }
    ++p;
    switch (conv) {
      case u's':
      case u'S': {
        bool wide = conv == u's' ? !narrowText : wideText;
        if (wide) {
          const char16_t* s = va_arg(args, const char16_t*);
          if (s == nullptr)
            PutText(a, u"(null)", width, precision, left);
          else
            PutText(a, std::u16string_view(s, Length16(s)), width, precision, left);
        } else {
          const char* s = va_arg(args, const char*);
          PutText(a, s == nullptr ? u"(null)" : Widen(s), width, precision, left);
        }
        break;
      }
      case u'c':
      case u'C': {
        int c = va_arg(args, int);
        bool wide = conv == u'c' ? !narrowText : wideText;
        char16_t unit = wide ? static_cast<char16_t>(c)
                             : static_cast<char16_t>(static_cast<unsigned char>(c));
        if (!wide && (unit & 0x80)) {
          char one[2] = {static_cast<char>(c), 0};
          std::u16string w = Widen(one);
          unit = w.empty() ? u'?' : w[0];
        }
        PutText(a, std::u16string_view(&unit, 1), width, -1, left);
        break;
      }
      case u'd': case u'i': case u'u': case u'x': case u'X': case u'o': {
        std::string spec = NumberSpec(flags, width, precision) + length;
        spec.push_back(static_cast<char>(conv));
        char buf[kNumberRoom + 1];
        int n;
        if (length == "ll" || length == "j") {
          n = snprintf(buf, sizeof buf, spec.c_str(), va_arg(args, long long));
        } else if (length == "l" || length == "z" || length == "t") {
          n = snprintf(buf, sizeof buf, spec.c_str(), va_arg(args, long));
        } else {
          n = snprintf(buf, sizeof buf, spec.c_str(), va_arg(args, int));
        }
        if (n > 0) a.Ascii(buf, std::min(static_cast<size_t>(n), sizeof buf - 1));
        break;
      }
      case u'f': case u'F': case u'e': case u'E': case u'g': case u'G': case u'a': case u'A': {
        std::string spec = NumberSpec(flags, width, precision);
        spec += (length == "L") ? "L" : "";
        spec.push_back(static_cast<char>(conv));
        char buf[kNumberRoom + 1];
        int n = length == "L" ? snprintf(buf, sizeof buf, spec.c_str(), va_arg(args, long double))
                              : snprintf(buf, sizeof buf, spec.c_str(), va_arg(args, double));
        if (n > 0) a.Ascii(buf, std::min(static_cast<size_t>(n), sizeof buf - 1));
        break;
      }
      case u'p': {
        char buf[64];
        int n = snprintf(buf, sizeof buf, "%p", va_arg(args, void*));
        if (n > 0) a.Ascii(buf, static_cast<size_t>(n));
        break;
      }
      default:
        // Not a conversion we know: copy it as it stands, consume nothing.
        a.Text(std::u16string_view(start, static_cast<size_t>(p - start)));
        break;
    }
  }
}

}  // namespace zel::trace
