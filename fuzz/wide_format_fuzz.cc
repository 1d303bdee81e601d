// AppendWideFormatV with a fuzzed UTF-16 format. Input: a limit byte, a
// byte choosing the argument values, then the format as UTF-16LE units (up
// to the first zero unit).
//
// A format decides how many arguments are read and of which type, so the
// format is made safe first: it is read the way the formatter reads it,
// '*' widths and precisions become digits, the first conversion that takes
// an argument is kept and every later one loses its '%' (it then prints as
// plain text). The call passes exactly one argument of the type that
// conversion reads. Checked: the output never exceeds the limit, and the
// output under a small limit is the start of the output under a large one.
#include <stdlib.h>

#include <cstdarg>
#include <cstdint>
#include <cstring>
#include <string>

#include "common/wide_format.h"

namespace {

enum class Arg { kNone, kInt, kLong, kLongLong, kDouble, kLongDouble, kWide, kNarrow, kPointer };

void Check(bool ok) {
  if (!ok) abort();
}

bool IsFlag(char16_t c) { return c == u'-' || c == u'+' || c == u' ' || c == u'#' || c == u'0'; }
bool IsDigit(char16_t c) { return c >= u'0' && c <= u'9'; }
bool IsLength(char16_t c) {
  return c == u'h' || c == u'l' || c == u'z' || c == u'j' || c == u't' || c == u'L' || c == u'w';
}

// The argument a conversion reads, from its length modifiers and letter.
Arg ArgOf(const std::u16string& modifiers, char16_t conv) {
  bool narrowText = modifiers.find(u'h') != std::u16string::npos;
  bool wideText = modifiers.find_first_of(u"lw") != std::u16string::npos;
  std::u16string length;
  for (char16_t c : modifiers)
    if (c != u'w') length += c;
  switch (conv) {
    case u's': return narrowText ? Arg::kNarrow : Arg::kWide;
    case u'S': return wideText ? Arg::kWide : Arg::kNarrow;
    case u'c': case u'C': return Arg::kInt;
    case u'd': case u'i': case u'u': case u'x': case u'X': case u'o':
      if (length == u"ll" || length == u"j") return Arg::kLongLong;
      if (length == u"l" || length == u"z" || length == u"t") return Arg::kLong;
      return Arg::kInt;
    case u'f': case u'F': case u'e': case u'E': case u'g': case u'G': case u'a': case u'A':
      return length == u"L" ? Arg::kLongDouble : Arg::kDouble;
    case u'p': return Arg::kPointer;
    default: return Arg::kNone;
  }
}

// The format with at most one conversion that reads an argument; *arg
// receives its type.
std::u16string MakeSafe(const std::u16string& in, Arg* arg) {
  std::u16string out;
  *arg = Arg::kNone;
  size_t i = 0;
  while (i < in.size()) {
    if (in[i] != u'%') {
      out += in[i++];
      continue;
    }
    if (i + 1 < in.size() && in[i + 1] == u'%') {
      out += u"%%";
      i += 2;
      continue;
    }
    size_t percent = out.size();
    out += in[i++];
    while (i < in.size() && IsFlag(in[i])) out += in[i++];
    // '*' takes its number from the arguments; a digit after it would
    // join the one written in its place, so such a spec is made plain text.
    if (i < in.size() && in[i] == u'*') {
      out += u'7';
      if (++i < in.size() && IsDigit(in[i])) {
        out[percent] = u'!';
        continue;
      }
    } else {
      while (i < in.size() && IsDigit(in[i])) out += in[i++];
    }
    if (i < in.size() && in[i] == u'.') {
      out += in[i++];
      if (i < in.size() && in[i] == u'*') {
        out += u'3';
        if (++i < in.size() && IsDigit(in[i])) {
          out[percent] = u'!';
          continue;
        }
      } else {
        while (i < in.size() && IsDigit(in[i])) out += in[i++];
      }
    }
    std::u16string modifiers;
    while (i < in.size() && IsLength(in[i])) {
      modifiers += in[i];
      out += in[i++];
    }
    if (i == in.size()) break;
    Arg a = ArgOf(modifiers, in[i]);
    out += in[i++];
    if (a == Arg::kNone) continue;
    if (*arg == Arg::kNone)
      *arg = a;
    else
      out[percent] = u'!';
  }
  return out;
}

void Format(std::u16string* out, size_t limit, const char16_t* format, ...) {
  va_list args;
  va_start(args, format);
  zel::trace::AppendWideFormatV(out, limit, format, args);
  va_end(args);
}

void FormatWith(std::u16string* out, size_t limit, const std::u16string& format, Arg arg,
                uint8_t pick, int64_t number, double real) {
  const char16_t* wide = (pick & 1) ? nullptr : u"wide \U0001F600 text \u00E9";
  const char* narrow = (pick & 1) ? nullptr : "narrow \xC3\xA9 \xE6\x97\xA5";
  const char16_t* f = format.c_str();
  switch (arg) {
    case Arg::kNone: return Format(out, limit, f);
    case Arg::kInt: return Format(out, limit, f, static_cast<int>(number));
    case Arg::kLong: return Format(out, limit, f, static_cast<long>(number));
    case Arg::kLongLong: return Format(out, limit, f, static_cast<long long>(number));
    case Arg::kDouble: return Format(out, limit, f, real);
    case Arg::kLongDouble: return Format(out, limit, f, static_cast<long double>(real));
    case Arg::kWide: return Format(out, limit, f, wide);
    case Arg::kNarrow: return Format(out, limit, f, narrow);
    case Arg::kPointer: return Format(out, limit, f, static_cast<const void*>(narrow));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 10 || size > 4096) return 0;
  const size_t limit = data[0];
  const uint8_t pick = data[1];
  int64_t number;
  std::memcpy(&number, data + 2, sizeof number);
  double real = static_cast<double>(number) / 7.0;
  std::u16string raw;
  for (size_t i = 10; i + 1 < size; i += 2) {
    char16_t u = static_cast<char16_t>(data[i] | (data[i + 1] << 8));
    if (u == 0) break;
    raw += u;
  }
  Arg arg;
  std::u16string format = MakeSafe(raw, &arg);

  const std::u16string prefix = u"log: ";
  std::u16string whole = prefix;
  FormatWith(&whole, 1u << 20, format, arg, pick, number, real);
  std::u16string cut = prefix;
  FormatWith(&cut, prefix.size() + limit, format, arg, pick, number, real);
  Check(whole.compare(0, prefix.size(), prefix) == 0);
  Check(cut.size() <= prefix.size() + limit);
  Check(whole.compare(0, cut.size(), cut) == 0);
  return 0;
}
