/*
 * Reads length-prefixed items from the accumulated buffer. ReadItem and ReadNumber go through
 * PeekItemLength and Require, and Require falls back on Refill when the needed bytes still lie in
 * the input file. Refill moves the unread bytes to the front of a block, grows the block when an
 * item is larger than it, and reads from the file until the block is full or the file ends.
 */
#include "dbclient/ipc_msg_buffer.h"

#include <errno.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

#include "common/trace.h"
#include "dbclient/exceptions.h"
#include "dbclient/wire.h"

uint32_t CIPCMsgBuffer::ReadNumber() {
  uint32_t length = 0;
  const uint8_t* p = ReadItem(&length);
  // A number item must be exactly four bytes. Any other length throws even when the bytes are
  // present, and by then the cursor has already moved past the item.
  if (length != 4) {
    throw CIPCMsgBufferException(CIPCMsgBufferException::kOutOfRange, __FILE__, __LINE__);
  }
  return zel::dbclient::GetU32Le(p);
}

const uint8_t* CIPCMsgBuffer::ReadItem(uint32_t* length) {
  uint32_t len = PeekItemLength();
  // Require may call Refill, which moves unread bytes to offset 0, so the pointer is computed from
  // m_pData and m_dwCurPos only after it returns.
  Require(4 + static_cast<uint64_t>(len));  // may move the item to the front
  const uint8_t* p = m_pData + m_dwCurPos + 4;
  m_dwLastItemPos = m_dwCurPos;
  m_dwCurPos += 4 + len;
  *length = len;
  return p;
}

uint32_t CIPCMsgBuffer::PeekItemLength() {
  Require(4);
  return zel::dbclient::GetU32Le(m_pData + m_dwCurPos);
}

void CIPCMsgBuffer::Require(uint64_t need) {
  if (m_pData == nullptr && !m_fileIn.valid())
    throw CIPCMsgBufferException(CIPCMsgBufferException::kInvalidBuffer, __FILE__, __LINE__);
  // 64-bit sums: a length near 4 GiB must not wrap past the check.
  if (m_pData != nullptr && m_dwCurPos + need <= m_dwBytesUsed) return;
  if (Refill(need) && m_dwCurPos + need <= m_dwBytesUsed) return;
  ZEL_TRACE(2,
            "%s - CIPCMsgBuffer::operator >>() ==> size error  (m_dwCurPos[%d]+iTotalBytes[%d]) > "
            "m_dwBytesUsed[%d]",
            "CIPCMsgBuffer::operator >>", static_cast<int>(m_dwCurPos), static_cast<int>(need),
            static_cast<int>(m_dwBytesUsed));
  throw CIPCMsgBufferException(CIPCMsgBufferException::kOutOfRange, __FILE__, __LINE__);
}

bool CIPCMsgBuffer::Refill(uint64_t need) {
  // A need above UINT32_MAX cannot fit any block. The IsOwner check keeps Refill from writing into
  // data this buffer does not own.
  if (!m_fileIn.valid() || !IsOwner() || need > UINT32_MAX) return false;
  uint32_t unread = m_dwBytesUsed - std::min(m_dwCurPos, m_dwBytesUsed);
  // Example: with 64 KiB allocated and an item needing 100 KiB, the new block is 100 KiB. A
  // smaller need reuses the current block.
  uint32_t blockSize = std::max<uint32_t>(m_dwAllocated, static_cast<uint32_t>(need));
  uint8_t* block = m_pData;
  std::unique_ptr<uint8_t[]> grown;
  if (blockSize > m_dwAllocated || block == nullptr) {
    grown.reset(new (std::nothrow) uint8_t[blockSize]());
    if (!grown) return false;
    block = grown.get();
  }
  // memmove, because in a reused block the source and destination overlap.
  if (unread > 0) memmove(block, m_pData + m_dwCurPos, unread);
  size_t filled = unread;
  bool atEnd = false;
  while (filled < blockSize) {
    ssize_t n = read(m_fileIn.get(), block + filled, blockSize - filled);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      atEnd = true;  // end of the file, or a read error: nothing more comes
      break;
    }
    filled += static_cast<size_t>(n);
  }
  if (grown) {
    m_owned = std::move(grown);
    m_pData = m_owned.get();
    m_dwAllocated = blockSize;
  }
  m_dwBytesUsed = static_cast<uint32_t>(filled);
  m_dwCurPos = 0;
  m_dwLastItemPos = 0;
  // Once the file is exhausted it is closed, so the next Require that runs short throws instead of
  // reading again.
  if (atEnd) m_fileIn.reset();
  return true;
}

void CIPCMsgBuffer::ResetReading() {
  m_dwCurPos = 0;
  m_dwLastItemPos = 0;
  m_fileIn.reset();
}
