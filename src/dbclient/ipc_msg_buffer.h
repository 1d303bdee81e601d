// CIPCMsgBuffer: a CAccBuffer read item by item. An item is a 4-byte
// little-endian length L and L bytes. Reads never look past the used bytes:
// an item that runs past them traces the size error and throws
// CIPCMsgBufferException code 0; a buffer without data throws code 1.
//
// When the data continues in an input file (a stream read from a file in
// part, SetInputFile), a read that needs more than is left moves the unread
// bytes to the front, fills the block from the file and goes on.
//
// One thread at a time. Pointers returned by ReadItem stay valid until the
// next read, append or reset.
#pragma once

#include <cstdint>

#include "dbclient/acc_buffer.h"
#include "platform/unique_fd.h"

class CIPCMsgBuffer : public CAccBuffer {
 public:
  using CAccBuffer::CAccBuffer;

  // A number item (L must be 4).
  uint32_t ReadNumber();
  // The next item: its bytes (inside the buffer) and *length; the cursor
  // moves past it.
  const uint8_t* ReadItem(uint32_t* length);
  // The next item's length; the cursor stays.
  uint32_t PeekItemLength();

  uint32_t GetCurPos() const { return m_dwCurPos; }
  uint32_t GetLastItemPos() const { return m_dwLastItemPos; }

 protected:
  // Makes `need` bytes available after the cursor or throws.
  void Require(uint64_t need);
  void SetInputFile(zel::platform::UniqueFd fd) { m_fileIn = std::move(fd); }
  // Cursor to 0 and no input file.
  void ResetReading();

  uint32_t m_dwCurPos = 0;
  uint32_t m_dwLastItemPos = 0;

 private:
  bool Refill(uint64_t need);
  zel::platform::UniqueFd m_fileIn;
};
