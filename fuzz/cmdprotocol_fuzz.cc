// CCmdProtocol extraction over arbitrary UTF-16LE bytes and narrow text:
// fields into buffers of input-chosen capacity and numbers, with one or two
// separators, until the end; plus the service's request-id reader.
#include <cstdint>
#include <string>

#include "dbclient/cmd_protocol.h"
#include "dbclient/service_side.h"
#include "dbclient/wire.h"

namespace {

void ExtractAll(CCmdProtocol& cmd, const uint8_t* data, size_t size) {
  char16_t buf[64];
  for (size_t i = 0; !cmd.AtEnd() && i < 100000; ++i) {
    uint8_t pick = size > 0 ? data[i % size] : 0;
    if (pick & 1)
      cmd.ExtractNumber();
    else
      cmd.Extract(buf, pick % (sizeof buf / sizeof buf[0] + 1));
  }
  cmd.Extract(buf, 64);
  cmd.ExtractNumber();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 20)) return 0;
  {
    CCmdProtocol cmd(data, static_cast<int>(size));
    if (size > 0 && (data[0] & 0x80)) cmd.SetSeparator(u"\t\n");
    ExtractAll(cmd, data, size);
  }
  {
    std::string terminated(reinterpret_cast<const char*>(data), size);
    terminated.append(3, '\0');  // at least one NUL character at an even offset
    CCmdProtocol cmd(terminated.data() + (size % 2), -1);
    ExtractAll(cmd, data, size);
  }
  {
    std::string narrow(reinterpret_cast<const char*>(data), size);
    CCmdProtocol cmd(narrow.c_str());
    ExtractAll(cmd, data, size);
  }
  int32_t id = 0;
  zel::dbclient::RequestIdOf(zel::dbclient::FromUtf16LeBytes(data, size), &id);
  return 0;
}
