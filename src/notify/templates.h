// Message template expansions: the text of a notification from a template
// with percent tokens and its arguments (four numbers, four texts, none,
// or the two counts of an outbreak alert).
//
// Every expansion first runs the escape step on the template in place
// (template_escape.h; the template never grows), then copies it into the
// message, replacing its tokens. Expand a template buffer once: a second
// expansion would see the already escaped text.
//
// Buffer size: the message goes into a caller's buffer of `capacity` bytes,
// NUL included, and never past it. A message that does not fit is cut at a
// character boundary of the ANSI code page and always terminated; capacity
// 0 or a null buffer writes nothing. Callers that must not lose text size
// the buffer first: ExpandedLength gives the exact length (without the NUL)
// that the expansion will produce for the template as it stands, without
// changing the template, so ExpandedLength + 1 bytes always hold the whole
// message. A null template expands to "".
//
// Thread safety: no shared state; concurrent calls must not share a
// template or message buffer, and template and message must not overlap.
// Nothing throws.
#pragma once

#include <cstddef>
#include <cstdint>

#include "zelnotify.h"  // NotifyStringArgs

namespace zel::notify {

// Channel codes of the outbreak expansion. Mail body and event log keep
// "\n" as a line break; every other code renders it as one space.
enum OutbreakChannel : int32_t {
  kOutbreakMailBody = 1,
  kOutbreakEventLog = 4,
  kOutbreakSnmp = 8,
  kOutbreakMailSubject = 16,
};

// Which expansion, with its argument source. Pointers are borrowed for
// the call and may be null (a token then stays as it is in the template).
struct TemplateExpansion {
  enum class Kind { kPlain, kNumeric, kText, kOutbreak };
  Kind kind = Kind::kPlain;
  const int32_t* numbers = nullptr;          // kNumeric: four numbers
  const NotifyStringArgs* texts = nullptr;   // kText
  int32_t firstCount = 0;                    // kOutbreak
  int32_t secondCount = 0;                   // kOutbreak
  int32_t channel = kOutbreakMailBody;       // kOutbreak
};

TemplateExpansion PlainExpansion();
TemplateExpansion NumericExpansion(const int32_t* numbers);
TemplateExpansion TextExpansion(const NotifyStringArgs* texts);
TemplateExpansion OutbreakExpansion(int32_t firstCount, int32_t secondCount, int32_t channel);

// Exact length of the message `expansion` makes of `tmpl` (bytes, no NUL).
size_t ExpandedLength(const char* tmpl, const TemplateExpansion& expansion);

// Escape step on `tmpl`, then the message into `message`. Returns message.
char* ExpandTemplate(char* tmpl, char* message, size_t capacity,
                     const TemplateExpansion& expansion);

// The four expansions by name; each is ExpandTemplate with its expansion.
// Numeric: %vc %oc %ec, %vs %os, %vd %od, %vi %dc = numbers[0..3].
char* ExpandNumericTemplate(char* tmpl, char* message, size_t capacity, const int32_t* numbers);
// Text: %cv %ct %cp %cu = argv0..argv3. `reserved` is accepted and ignored.
char* ExpandStringTemplate(char* tmpl, char* message, size_t capacity,
                           const NotifyStringArgs* texts, int32_t reserved);
// Plain: the escape step only; percent signs mean nothing.
char* ExpandPlainTemplate(char* tmpl, char* message, size_t capacity);
// Outbreak: %cv = firstCount (detections), %cc = secondCount (computers).
char* ExpandOutbreakTemplate(char* tmpl, char* message, size_t capacity, int32_t firstCount,
                             int32_t secondCount, int32_t channel);

}  // namespace zel::notify
