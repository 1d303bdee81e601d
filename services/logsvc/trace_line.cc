/*
 * Builds the text line the log service writes for one LogRecord. The 32-bit message time is
 * widened against the service clock, the level gets its class letter, and the UTF-16 source file
 * and text are escaped and encoded as UTF-8. The fields are then joined by TABs, and the line ends
 * in LF.
 */
#include "trace_line.h"

#include <cstdio>
#include <ctime>

#include "common/trace_levels.h"

namespace zel::logsvc {
namespace {

// Encodes one code point in 1 to 4 bytes; for example U+00E9 takes the two-byte branch and gives
// 0xC3 0xA9. AppendEscapedUtf8 never passes a surrogate here, since it joins or replaces them
// first.
void AppendUtf8(char32_t c, std::string* out) {
  if (c < 0x80) {
    out->push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out->push_back(static_cast<char>(0xC0 | (c >> 6)));
    out->push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out->push_back(static_cast<char>(0xE0 | (c >> 12)));
    out->push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out->push_back(static_cast<char>(0xF0 | (c >> 18)));
    out->push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

// When gmtime_r cannot convert the time, or the text does not fit in buf, the raw epoch is written
// as "@" followed by the number instead.
void AppendTimeText(int64_t epoch, std::string* out) {
  time_t t = static_cast<time_t>(epoch);
  struct tm tm;
  char buf[64];
  if (gmtime_r(&t, &tm) == nullptr ||
      strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%SZ", &tm) == 0) {
    snprintf(buf, sizeof buf, "@%lld", static_cast<long long>(epoch));
  }
  out->append(buf);
}

}  // namespace

int64_t FullTime(int32_t low32, int64_t now) {
  constexpr int64_t kWrap = int64_t{1} << 32;
  // Same low 32 bits as `low32`, within half a wrap of `now`.
  int64_t diff = static_cast<int64_t>(static_cast<uint32_t>(low32) - static_cast<uint32_t>(now));
  if (diff >= kWrap / 2) diff -= kWrap;
  return now + diff;
}

char LevelClassLetter(int32_t level) {
  // Negative levels also get '-' here.
  if (level < 0 || level > 255) return '-';
  switch (zel::trace::RankOf(static_cast<unsigned>(level))) {
    case 2: return 'F';
    case 4: return 'E';
    case 5: return 'W';
    case 7: return 'I';
    case -1: return 'N';
    default: return 'D';
  }
}

void AppendEscapedUtf8(std::u16string_view text, std::string* out) {
  for (size_t i = 0; i < text.size(); ++i) {
    char32_t c = text[i];
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
        text[i + 1] <= 0xDFFF) {
      // A high surrogate followed by a low one joins into one code point: 0xD83D, 0xDE00 gives
      // 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
      c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      ++i;
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      c = 0xFFFD;
    }
    switch (c) {
      // Each continue here leaves the switch and goes on with the next code unit, so no further
      // encoding happens for escaped characters.
      case u'\\': out->append("\\\\"); continue;
      case u'\t': out->append("\\t"); continue;
      case u'\n': out->append("\\n"); continue;
      case u'\r': out->append("\\r"); continue;
      default: break;
    }
    if (c < 0x20 || c == 0x7F) {
      char buf[8];
      snprintf(buf, sizeof buf, "\\x%02X", static_cast<unsigned>(c));
      out->append(buf);
      continue;
    }
    AppendUtf8(c, out);
  }
}

std::string FormatTraceLine(const LogRecord& r, int64_t now) {
  std::string line;
  // This is only a size hint. A BMP unit takes at most 3 UTF-8 bytes, but a "\xHH" escape takes 4,
  // and append grows the string past the reservation when needed.
  line.reserve(64 + r.sourceFile.size() + r.text.size() * 3);
  AppendTimeText(FullTime(r.time, now), &line);
  char buf[96];
  snprintf(buf, sizeof buf, "\t%u\t%u\t%c\t%d\t", r.processId, r.threadId,
           LevelClassLetter(r.level), r.level);
  line.append(buf);
  AppendEscapedUtf8(r.sourceFile, &line);
  snprintf(buf, sizeof buf, ":%d\t", r.line);
  line.append(buf);
  AppendEscapedUtf8(r.text, &line);
  line.push_back('\n');
  return line;
}

}  // namespace zel::logsvc
