/*
 * Formats one line, prefixed "qxnotify: ", in a 1024-byte buffer and writes it to stderr only when
 * diagnostics are on.
 */
#include "diag.h"

#include <stdarg.h>
#include <stdio.h>
#include <unistd.h>

#include "settings.h"

namespace qx {

void Diag(const Settings& settings, const char* format, ...) {
  if (!settings.diagnostics) return;
  char line[1024];
  int head = snprintf(line, sizeof line, "qxnotify: ");
  va_list ap;
  va_start(ap, format);
  int body = vsnprintf(line + head, sizeof line - head - 1, format, ap);
  va_end(ap);
  size_t len = head + (body < 0 ? 0 : body);
  // vsnprintf returns the uncut length, so len is clamped to 1022, which keeps room for the LF.
  if (len > sizeof line - 2) len = sizeof line - 2;
  line[len++] = '\n';
  // One write, so lines of concurrent callers do not interleave.
  ssize_t ignored = write(STDERR_FILENO, line, len);
  (void)ignored;
}

}  // namespace qx
