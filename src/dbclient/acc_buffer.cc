/*
 * Keeps a byte block that is either owned through m_owned or borrowed through AttachData; Append
 * grows only owned blocks. Once the allocation reaches the file-mode threshold, Append makes a
 * temporary file, copies the held bytes into it and sends every later append there, leaving the
 * block and its counters as they were. ReleaseFile, run by the destructor and by AdoptFile,
 * deletes a file that is still open or marked for deletion.
 */
#include "dbclient/acc_buffer.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <new>

#include "common/trace.h"
#include "dbclient/serializer_temp.h"
#include "platform/tempfile.h"

// A zero unit becomes 1, since Append divides by it.
CAccBuffer::CAccBuffer(uint32_t growthUnit) : m_dwGrowthUnit(growthUnit == 0 ? 1 : growthUnit) {}

CAccBuffer::~CAccBuffer() { ReleaseFile(); }

CAccBuffer& CAccBuffer::operator=(const CAccBuffer& other) {
  if (this == &other) return *this;
  std::unique_ptr<uint8_t[]> block;
  // Only the used bytes are copied, into a block of the other's full allocated size; an empty
  // other leaves a null block.
  if (other.m_dwAllocated > 0) {
    block.reset(new (std::nothrow) uint8_t[other.m_dwAllocated]);
    if (!block) {
      ZEL_TRACE(69, "%s - Failed to allocate memory!", "CAccBuffer::operator =");
      return *this;
    }
    memcpy(block.get(), other.m_pData, other.m_dwBytesUsed);
  }
  m_owned = std::move(block);
  m_pData = m_owned.get();
  m_dwAllocated = other.m_dwAllocated;
  m_dwBytesUsed = other.m_dwBytesUsed;
  m_dwGrowthUnit = other.m_dwGrowthUnit;
  return *this;
}

bool CAccBuffer::Append(const void* data, uint32_t count) {
  // An empty name means no file was made yet or the last try failed, so a failed switch is retried
  // on later appends; a closed file keeps its name, so no second file is made.
  if (m_dwAllocated >= kFileModeThreshold && !IsFileMode() && m_strFileName.empty())
    CreateFileModeFile();  // on failure the bytes stay in memory
  if (IsFileMode()) return WriteToFile(data, count);
  if (!IsOwner()) return false;
  if (count == 0) return true;
  // 64-bit sums keep a total past 4 GiB from wrapping.
  uint64_t needed = static_cast<uint64_t>(m_dwBytesUsed) + count;
  if (needed <= m_dwAllocated) {
    memcpy(m_pData + m_dwBytesUsed, data, count);
    m_dwBytesUsed += count;
    return true;
  }
  uint64_t sum = static_cast<uint64_t>(m_dwAllocated) + count;
  // E.g. allocated 1024, count 100, unit 1024: sum 1124 gives (1 + 1) * 1024 = 2048; a sum of
  // exactly 2048 gives 3072.
  uint64_t grown = (sum / m_dwGrowthUnit + 1) * m_dwGrowthUnit;
  if (grown > UINT32_MAX) return false;
  std::unique_ptr<uint8_t[]> block(new (std::nothrow) uint8_t[grown]);
  if (!block) return false;
  if (m_dwBytesUsed > 0) memcpy(block.get(), m_pData, m_dwBytesUsed);
  memcpy(block.get() + m_dwBytesUsed, data, count);
  m_owned = std::move(block);
  m_pData = m_owned.get();
  m_dwAllocated = static_cast<uint32_t>(grown);
  m_dwBytesUsed += count;
  return true;
}

bool CAccBuffer::CreateFileModeFile() {
  if (IsFileMode()) return true;
  std::string folder = zel::dbclient::SerializerTempFolder();
  if (folder.empty()) return false;
  std::string name = zel::platform::CreateTempFile(folder, "mstmp");
  if (name.empty()) return false;
  ZEL_TRACE(69, "%s - [File mode] File = %s", "CAccBuffer::CreateFileModeFile", name.c_str());
  // CreateTempFile made the file exclusively with mode 0600; open that very
  // file again (never a link put in its place).
  zel::platform::UniqueFd fd(open(name.c_str(), O_WRONLY | O_TRUNC | O_NOFOLLOW | O_CLOEXEC));
  if (!fd.valid()) {
    unlink(name.c_str());
    return false;
  }
  m_fileOut = std::move(fd);
  m_strFileName = name;
  m_bFileFailed = false;
  if (m_dwBytesUsed > 0 && !WriteToFile(m_pData, m_dwBytesUsed)) {
    m_fileOut.reset();
    unlink(name.c_str());
    m_strFileName.clear();
    return false;
  }
  return true;
}

bool CAccBuffer::WriteToFile(const void* data, size_t count) {
  const char* p = static_cast<const char*>(data);
  while (count > 0) {
    ssize_t n = write(m_fileOut.get(), p, count);
    // Interrupted writes are retried; a zero-byte write counts as failure, so the loop cannot
    // spin.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      m_bFileFailed = true;
      return false;
    }
    p += n;
    count -= static_cast<size_t>(n);
  }
  return true;
}

void CAccBuffer::DropData() {
  m_owned.reset();
  m_pData = nullptr;
  m_dwAllocated = 0;
  m_dwBytesUsed = 0;
}

bool CAccBuffer::AssignCopy(const void* data, uint32_t size) {
  std::unique_ptr<uint8_t[]> block;
  if (size > 0) {
    block.reset(new (std::nothrow) uint8_t[size]);
    if (!block) return false;
    memcpy(block.get(), data, size);
  }
  m_owned = std::move(block);
  m_pData = m_owned.get();
  m_dwAllocated = size;
  m_dwBytesUsed = size;
  return true;
}

void CAccBuffer::AttachData(uint8_t* data, uint32_t size, uint32_t growthUnit) {
  m_owned.reset();
  m_pData = data;
  m_dwAllocated = size;
  m_dwBytesUsed = size;
  m_dwGrowthUnit = growthUnit;
}

bool CAccBuffer::CloseFileMode() {
  if (!IsFileMode()) return false;
  fchmod(m_fileOut.get(), 0600);
  bool ok = !m_bFileFailed;
  if (close(m_fileOut.release()) != 0) ok = false;
  return ok;
}

void CAccBuffer::ReleaseFile() {
  // A file still open here was never finished, so it is deleted whatever m_bDeleteOnClose says.
  bool unfinished = IsFileMode();
  if (unfinished) {
    fchmod(m_fileOut.get(), 0600);
    m_fileOut.reset();
  }
  if (!m_strFileName.empty() && (unfinished || m_bDeleteOnClose)) unlink(m_strFileName.c_str());
  m_strFileName.clear();
  m_bDeleteOnClose = false;
  m_bFileFailed = false;
}

void CAccBuffer::AdoptFile(const std::string& name, bool deleteOnClose) {
  // The previous file is released first, so an unfinished or marked one is deleted before the name
  // is replaced.
  ReleaseFile();
  m_strFileName = name;
  m_bDeleteOnClose = deleteOnClose;
}
