#include "consoleshare/output_stream_converter.h"

#include <ostream>
#include <string>
#include <string_view>

#include "platform/codepage.h"

namespace {

uint32_t Resolve(uint32_t codePage) {
  return codePage == zel::platform::kCodePageAnsi ? zel::platform::AnsiCodePage() : codePage;
}

// Marks the stream failed without letting its exceptions() mask throw.
void SetState(std::ostream& out, std::ios_base::iostate state) {
  try {
    out.setstate(state);
  } catch (...) {
  }
}

}  // namespace

OutputStreamConverter& OutputStreamConverter::operator<<(const char* text) {
  namespace platform = zel::platform;
  if (text == nullptr) return *this;
  try {
    std::string_view in(text);
    uint32_t from = Resolve(sourceCodePage_);
    uint32_t to = Resolve(targetCodePage_);
    if (from == to) {
      out_->write(in.data(), static_cast<std::streamsize>(in.size()));
      return *this;
    }
    std::u16string wide;
    std::string converted;
    if (platform::ToWide(from, in, &wide) != platform::kConvOk ||
        platform::FromWide(to, wide, &converted) != platform::kConvOk) {
      SetState(*out_, std::ios_base::failbit);
      return *this;
    }
    out_->write(converted.data(), static_cast<std::streamsize>(converted.size()));
  } catch (...) {
    // A stream that throws has already recorded the failure in its state;
    // anything else (no memory) is recorded here.
    SetState(*out_, std::ios_base::badbit);
  }
  return *this;
}

OutputStreamConverter& OutputStreamConverter::flush() {
  try {
    out_->flush();
  } catch (...) {
    SetState(*out_, std::ios_base::badbit);
  }
  return *this;
}
