// CAccBuffer: an accumulating byte buffer that grows in whole units and,
// from 2 MiB of allocation on, continues in a temporary file.
//
// Growth: when appended bytes do not fit, the block grows to (allocated
// size + count) rounded up to the next multiple of the growth unit, always
// at least one byte beyond that sum (a sum that is a multiple already gets a
// whole extra unit).
//
// File mode: CreateFileModeFile makes "<folder>/mst<4 hex>.tmp" (prefix
// "mstmp" through CreateTempFile, folder from serializer_temp.h), mode 0600,
// writes the bytes held so far into it, and every later append goes to the
// file. The memory block keeps what it held. A file that was never finished
// (CloseFileMode) is deleted with the buffer; a finished one stays unless
// the buffer was marked to delete it.
//
// A buffer belongs to one thread at a time. Nothing here throws; failures
// are results, and a failed append leaves the buffer as it was.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/unique_fd.h"

class CAccBuffer {
 public:
  static constexpr uint32_t kFileModeThreshold = 0x200000;  // 2 MiB
  static constexpr uint32_t kDefaultGrowthUnit = 1024;

  explicit CAccBuffer(uint32_t growthUnit = kDefaultGrowthUnit);
  virtual ~CAccBuffer();
  CAccBuffer(const CAccBuffer&) = delete;
  // Copies the other buffer's bytes (not its file). When memory cannot be
  // had, traces "Failed to allocate memory!" and leaves this buffer as it was.
  CAccBuffer& operator=(const CAccBuffer& other);

  // Appends `count` bytes. False when memory or the file write fails, when
  // the buffer is an attached outside block (it may not grow), or when the
  // size would pass 4 GiB.
  bool Append(const void* data, uint32_t count);
  // Switches to file mode (above). False, with the buffer still in memory
  // and the file name empty, when no file can be made or written.
  bool CreateFileModeFile();

  uint32_t GetAllocatedSize() const { return m_dwAllocated; }
  uint32_t GetBytesUsed() const { return m_dwBytesUsed; }
  uint32_t GetGrowthUnit() const { return m_dwGrowthUnit; }
  const uint8_t* GetData() const { return m_pData; }
  bool IsOwner() const { return m_owned != nullptr || m_pData == nullptr; }
  bool IsFileMode() const { return m_fileOut.valid(); }
  const std::string& GetFileName() const { return m_strFileName; }
  void SetDeleteFileOnClose(bool del) { m_bDeleteOnClose = del; }

 protected:
  // Drops the data (freed when owned); the buffer is then empty.
  void DropData();
  // Replaces the content with an owned copy of `size` bytes. False (content
  // unchanged) when memory cannot be had.
  bool AssignCopy(const void* data, uint32_t size);
  // Uses an outside block without copying or owning it.
  void AttachData(uint8_t* data, uint32_t size, uint32_t growthUnit);
  // Ends file mode: closes the file and gives it mode 0600. The file stays
  // (its name kept) unless marked for deletion. False when a write to the
  // file had failed.
  bool CloseFileMode();
  // Closes any file and deletes it when it was never finished or is marked
  // for deletion; forgets its name.
  void ReleaseFile();
  // Remembers `name` as this buffer's (finished) file.
  void AdoptFile(const std::string& name, bool deleteOnClose);

  std::unique_ptr<uint8_t[]> m_owned;  // the block when this buffer owns it
  uint8_t* m_pData = nullptr;
  uint32_t m_dwAllocated = 0;
  uint32_t m_dwBytesUsed = 0;
  uint32_t m_dwGrowthUnit;

 private:
  bool WriteToFile(const void* data, size_t count);

  std::string m_strFileName;
  zel::platform::UniqueFd m_fileOut;  // open while in file mode
  bool m_bFileFailed = false;
  bool m_bDeleteOnClose = false;
};
