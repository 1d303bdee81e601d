// The escape step of message templates: "\n" (either case) becomes a line
// break, "\\" becomes one backslash, any other backslash stays. The line
// break is CR LF, or one space for channels that carry a single line.
//
// The template is read one character of the ANSI code page at a time, so
// the second byte of a double-byte character (0x5C in many CP932 kanji) is
// never taken for a backslash. The escaped text is never longer than the
// template. Nothing here keeps state between calls or throws.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace zel::notify {

enum class LineBreak { kCrLf, kSpace };

// Reads a template's characters as the escape step renders them, without
// changing the template. A null template reads as empty. The template must
// stay unchanged while the reader is in use.
class EscapedReader {
 public:
  EscapedReader(const char* tmpl, LineBreak lineBreak);

  // The next character (one to four bytes; the CR and LF of a line break
  // come one at a time). Returns false at the end of the template.
  bool Next(std::string_view* ch);

 private:
  const char* pos_;
  LineBreak lineBreak_;
  uint32_t codePage_;
  bool pendingLineFeed_ = false;
};

// Runs the escape step over `tmpl` in place (null: nothing).
void EscapeTemplate(char* tmpl, LineBreak lineBreak);

}  // namespace zel::notify
