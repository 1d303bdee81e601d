// OutputStreamConverter: writes narrow text to a std::ostream after
// converting it from the source code page (0, the ANSI code page, unless
// given) to the target code page (Windows numbers, platform/codepage.h).
//
// The object is exactly three members, in this order: the target code page
// (32-bit), the source code page (32-bit) and the stream (64-bit pointer).
// The stream is not owned: it must outlive every converter that refers to
// it, and copies of a converter write to the same stream.
//
// libzelnotify.so defines and exports the two assignments, operator<< taking
// a manipulator, and the free functions endl and flush (include/zelnotify.h)
// on the console library's behalf; they are not in this library, so code
// linked without libzelnotify.so uses neither.
//
// Errors: text that cannot be converted (a code page iconv does not know)
// sets the stream's failbit; a failed write sets what the stream sets.
// Nothing throws, even when the stream's exceptions() mask asks for it: the
// error stays in the stream's state. Thread safety is the stream's: one
// thread at a time per stream.
#pragma once

#include <cstdint>
#include <iosfwd>

// Default visibility: libzelnotify.so exports some of the members; its
// version script keeps the others inside.
class __attribute__((visibility("default"))) OutputStreamConverter {
 public:
  using Manipulator = OutputStreamConverter& (*)(OutputStreamConverter&);

  OutputStreamConverter(std::ostream& out, uint32_t targetCodePage, uint32_t sourceCodePage = 0)
      : targetCodePage_(targetCodePage), sourceCodePage_(sourceCodePage), out_(&out) {}
  OutputStreamConverter(const OutputStreamConverter&) = default;
  OutputStreamConverter(OutputStreamConverter&&) = default;
  ~OutputStreamConverter() = default;

  // Copy the three members; return *this (exported by libzelnotify.so).
  OutputStreamConverter& operator=(OutputStreamConverter&& other);
  OutputStreamConverter& operator=(const OutputStreamConverter& other);

  // Converts text (null: nothing) and writes it to the stream.
  OutputStreamConverter& operator<<(const char* text);
  // Calls manip on *this, ignores its result, returns *this; a null manip
  // does nothing (exported by libzelnotify.so).
  OutputStreamConverter& operator<<(Manipulator manip);
  // Flushes the stream.
  OutputStreamConverter& flush();

  uint32_t targetCodePage() const { return targetCodePage_; }
  uint32_t sourceCodePage() const { return sourceCodePage_; }
  std::ostream& stream() const { return *out_; }

 private:
  uint32_t targetCodePage_;
  uint32_t sourceCodePage_;
  std::ostream* out_;
};

static_assert(sizeof(OutputStreamConverter) == 16, "three members: 32-bit, 32-bit, 64-bit");
