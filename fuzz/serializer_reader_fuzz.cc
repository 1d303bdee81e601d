// The stream reader over arbitrary bytes: loading (in a copy and attached),
// the opening items, and item reads chosen by the input, until the data
// runs out. Only CIPCMsgBufferException may come out of a read.
#include <stdlib.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "dbclient/db_api_header.h"
#include "dbclient/exceptions.h"
#include "dbclient/msg_serializer.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // An empty machine root of our own: a stream that names a result file
  // finds no temp folder holding anything to read or delete.
  static char root[] = "/tmp/zelfuzz.XXXXXX";
  if (mkdtemp(root) != nullptr) setenv("ZEL_ROOT", root, 1);
  return 0;
}

namespace {

void ReadAll(CMsgSerializer& s, uint8_t selector) {
  try {
    for (int i = 0; i < 4096; ++i) {
      switch ((selector + i) % 5) {
        case 0:
          s.ReadNumber();
          break;
        case 1:
          s.ReadText();
          break;
        case 2:
          s.ReadRawItem();
          break;
        case 3: {
          char buf[16];
          s.ReadRaw(buf, sizeof buf);
          break;
        }
        default: {
          CDbApiHeaderContent header;
          s.Read(header);
        }
      }
    }
  } catch (const CIPCMsgBufferException&) {
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 24)) return 0;
  uint8_t selector = size > 0 ? data[size - 1] : 0;
  {
    CMsgSerializer s;
    if (s.Load(data, static_cast<uint32_t>(size))) ReadAll(s, selector);
  }
  {
    std::vector<uint8_t> copy(data, data + size);
    CMsgSerializer s;
    if (s.Attach(copy.data(), static_cast<uint32_t>(copy.size()))) ReadAll(s, selector + 1);
    s.Reset();
  }
  return 0;
}
