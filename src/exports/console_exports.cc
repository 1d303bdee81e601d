// The console library's stream operations that this library exports on its
// behalf (the console's interface defines them inline): the two assignments
// and the manipulator operator of OutputStreamConverter, endl and flush.
#include "consoleshare/output_stream_converter.h"
#include "zelnotify.h"

OutputStreamConverter& OutputStreamConverter::operator=(const OutputStreamConverter& other) {
  targetCodePage_ = other.targetCodePage_;
  sourceCodePage_ = other.sourceCodePage_;
  out_ = other.out_;
  return *this;
}

// Moving leaves the source as it was: the members are plain values.
OutputStreamConverter& OutputStreamConverter::operator=(OutputStreamConverter&& other) {
  return *this = static_cast<const OutputStreamConverter&>(other);
}

OutputStreamConverter& OutputStreamConverter::operator<<(Manipulator manip) {
  if (manip != nullptr) manip(*this);
  return *this;
}

ZEL_EXPORT OutputStreamConverter& endl(OutputStreamConverter& converter) {
  return (converter << "\n").flush();
}

ZEL_EXPORT OutputStreamConverter& flush(OutputStreamConverter& converter) {
  return converter.flush();
}
