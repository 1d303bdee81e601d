/*
 * Expands a C&C alert template in two passes. RewriteEscapes first turns backslash escapes into
 * line breaks or spaces inside the caller's buffer. The template is then scanned for percent
 * directives and copied into the output through Output, which stops at the first piece that does
 * not fit.
 */
#include "ccca/ccca_expand.h"

#include <cstdio>
#include <cstring>

#include "platform/codepage.h"

namespace {

bool MultiLine(CCCAExpandKind kind) {
  return kind == CCCAExpandKind::kMailBody || kind == CCCAExpandKind::kEventLog;
}

// The escape pass, in place; the text never grows.
void RewriteEscapes(char* text, CCCAExpandKind kind) {
  size_t read = 0, write = 0;
  while (text[read] != '\0') {
    char c = text[read];
    char next = text[read + 1];
    // next may be the terminating NUL, which is readable because c was not; a trailing lone
    // backslash then falls through to the plain copy.
    if (c == '\\' && (next == 'n' || next == 'N')) {
      // At most two bytes are written for the two bytes read, so write never overtakes read in the
      // in-place rewrite.
      if (MultiLine(kind)) {
        text[write++] = '\r';
        text[write++] = '\n';
      } else {
        text[write++] = ' ';
      }
      read += 2;
    } else if (c == '\\' && next == '\\') {
      text[write++] = '\\';
      read += 2;
    } else {
      text[write++] = c;
      ++read;
    }
  }
  text[write] = '\0';
}

// Appends to out while room is left; false once something did not fit.
class Output {
 public:
  Output(char* out, size_t size) : out_(out), size_(size) {}
  bool Append(const char* s, size_t n) {
    if (full_) return false;
    // One byte is held back for the NUL that Terminate writes. For example, with size 8 and 5
    // bytes used, room is 2.
    size_t room = size_ - 1 - used_;
    if (n > room) {
      // The cut avoids splitting a multi-byte character, and full_ then refuses every later
      // append.
      n = zel::platform::CutAtCharBoundary(s, n, room);
      full_ = true;
    }
    memcpy(out_ + used_, s, n);
    used_ += n;
    return !full_;
  }
  void Terminate() { out_[used_] = '\0'; }

 private:
  char* out_;
  size_t size_;
  size_t used_ = 0;
  bool full_ = false;
};

}  // namespace

char* ExpandCCCAMessage(char* messageTemplate, char* out, size_t outSize, int32_t count,
                        uint32_t period, CCCAExpandKind kind) {
  if (out == nullptr || outSize == 0) return out;
  out[0] = '\0';
  if (messageTemplate == nullptr || *messageTemplate == '\0') return out;

  char countText[16], hoursText[16];
  snprintf(countText, sizeof countText, "%d", count);
  // Whole hours, rounded down: a period of 5400 seconds shows as 1.
  snprintf(hoursText, sizeof hoursText, "%u", period / 3600);

  RewriteEscapes(messageTemplate, kind);

  Output o(out, outSize);
  const char* p = messageTemplate;
  while (*p != '\0') {
    const char* pct = strchr(p, '%');
    if (pct == nullptr) {
      o.Append(p, strlen(p));
      break;
    }
    if (!o.Append(p, static_cast<size_t>(pct - p))) break;
    char next = pct[1];
    if (next == '%') {
      o.Append("%", 1);
      p = pct + 2;
    } else if (next == 'c' || next == 'C') {
      o.Append(countText, strlen(countText));
      p = pct + 2;
    } else if (next == 't' || next == 'T') {
      o.Append(hoursText, strlen(hoursText));
      p = pct + 2;
    } else if (next == '\0') {
      p = pct + 1;
    } else {
      o.Append("%", 1);
      p = pct + 1;
    }
  }
  o.Terminate();
  return out;
}
