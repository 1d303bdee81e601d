/*
 * Writes and parses the opening items of a named stream, and moves a stream between memory, a
 * temporary file and a result file. The constructor and Reset write the items through
 * WriteOpeningItems. Load and Attach read them back through ParseOpeningItems, which passes a
 * named result file to ReadFile, and ReadFile chooses between InternalReadFile and
 * IPCResultFromFileByMemMap by file size. m_flags holds the live copy of the flags block, and
 * RefreshFlagsItem copies it into the written item when a flag changes afterwards. m_bReadingFile
 * is set while a result file's own stream is parsed.
 */
#include "dbclient/msg_serializer.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <vector>

#include "common/trace.h"
#include "dbclient/exceptions.h"
#include "dbclient/serializer_temp.h"
#include "dbclient/wire.h"
#include "platform/codepage.h"
#include "platform/process.h"
#include "platform/win_error.h"

namespace {

// Byte offsets of the mode word and the status code inside the 16-byte flags block.
constexpr size_t kModeWordOffset = 4;
constexpr size_t kStatusOffset = 8;
// The flags item's bytes start after the version item (8 bytes) and the
// flags item's own length.
constexpr uint32_t kFlagsBytesPos = 12;

std::u16string Widen(const std::string& narrow) {
  std::u16string wide;
  zel::platform::ToWide(zel::platform::kCodePageAnsi, narrow, &wide);
  return wide;
}

std::string Narrow(std::u16string_view wide) {
  std::string narrow;
  zel::platform::FromWide(zel::platform::kCodePageAnsi, wide, &narrow);
  return narrow;
}

std::u16string MakeId(std::u16string_view name) {
  char numbers[96];
  snprintf(numbers, sizeof numbers, "%d_%d_%d", static_cast<int>(zel::platform::TickCount()),
           static_cast<int>(zel::platform::ProcessId()),
           static_cast<int>(zel::platform::ThreadId()));
  char prefix[8];
  snprintf(prefix, sizeof prefix, "%.2d%.2d", 1, 5);
  std::u16string id = Widen(prefix);
  id += name;
  id += Widen(numbers);
  return id;
}

// Returns false on end of file or a read error before count bytes have arrived. EINTR retries.
bool ReadExactly(int fd, uint8_t* buf, size_t count) {
  while (count > 0) {
    ssize_t n = read(fd, buf, count);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    buf += n;
    count -= static_cast<size_t>(n);
  }
  return true;
}

}  // namespace

CMsgSerializer::CMsgSerializer(std::u16string_view name, uint32_t mode) {
  m_strName = name.empty() ? std::u16string(u"NULL") : std::u16string(name);
  m_strId = MakeId(m_strName);
  Reset();
  // File mode is entered after Reset, so the opening items are already in memory when the stream
  // moves to a file.
  if (mode == kModeFile) CreateFileModeFile();
}

CMsgSerializer::~CMsgSerializer() { ReleaseMapping(); }

uint32_t CMsgSerializer::GetModeWord() const {
  return zel::dbclient::GetU32Le(m_flags.data() + kModeWordOffset);
}

uint32_t CMsgSerializer::GetStatusCode() const {
  return zel::dbclient::GetU32Le(m_flags.data() + kStatusOffset);
}

void CMsgSerializer::SetFlagsWord(size_t offset, uint32_t value) {
  zel::dbclient::PutU32Le(m_flags.data() + offset, value);
}

void CMsgSerializer::RefreshFlagsItem() {
  // Nothing is rewritten when the buffer is not the owner or the flags item has not been written
  // yet. In that case only m_flags changes.
  if (!IsOwner() || m_pData == nullptr || m_dwBytesUsed < kFlagsBytesPos + m_flags.size()) return;
  std::copy(m_flags.begin(), m_flags.end(), m_pData + kFlagsBytesPos);
}

void CMsgSerializer::WriteOpeningItems() {
  m_flags.fill(0);
  m_flags[0] = 0x20;
  m_flags[1] = 0xAC;
  SetFlagsWord(kModeWordOffset, kModeMemory);
  WriteNumber(kVersion);
  WriteRaw(m_flags.data(), static_cast<uint32_t>(m_flags.size()));
  WriteText(m_strName);
  WriteText(m_strId);
  // The cursor is placed after the opening items.
  m_dwCurPos = m_dwBytesUsed;  // a reader of this stream starts at the payload
}

void CMsgSerializer::Reset() {
  // The mapping is released first because its view is the buffer's data and its file is unlinked.
  // The temporary file and reading state follow, and only then are the opening items written anew.
  ReleaseMapping();
  ReleaseFile();
  ResetReading();
  DropData();
  m_dwGrowthUnit = kDefaultGrowthUnit;
  m_dwVersion = kVersion;
  m_strResultFile.clear();
  WriteOpeningItems();
}

void CMsgSerializer::ReleaseMapping() {
  if (m_map.data() != nullptr) {
    m_map.Reset();
    DropData();  // the view was this buffer's data
  }
  // A mapped result file is unlinked even when no view is open any more.
  if (!m_strMappedPath.empty()) unlink(m_strMappedPath.c_str());
  m_strMappedPath.clear();
}

bool CMsgSerializer::ParseOpeningItems() {
  try {
    std::string flags = ReadRawItem();
    // A flags item of any size other than 16 bytes marks the stream as malformed.
    if (flags.size() != m_flags.size()) return false;
    std::copy(flags.begin(), flags.end(), m_flags.begin());
    m_strName = ReadText();
    m_strId = ReadText();
    if ((GetModeWord() & kModeBitFile) == 0) return true;
    std::string file = Narrow(ReadText());
    // A file named inside a result file's own stream is refused, so one file cannot chain to
    // another. Names that serializer_temp.h does not accept are refused before anything is opened.
    if (m_bReadingFile || !zel::dbclient::IsAcceptedResultFile(file)) {
      ZEL_TRACE(69, "%s - result file refused: %s", "CMsgSerializer::Load", file.c_str());
      return false;
    }
    m_strResultFile = file;
    return ReadFile(file);
  } catch (const CIPCMsgBufferException&) {
    return false;
  }
}

bool CMsgSerializer::Load(const void* data, uint32_t size) {
  ReleaseMapping();
  m_strResultFile.clear();
  if (!CSerializer::Load(data, size)) return false;
  return ParseOpeningItems();
}

bool CMsgSerializer::Attach(void* data, uint32_t size) {
  ReleaseMapping();
  m_strResultFile.clear();
  if (!CSerializer::Attach(data, size)) return false;
  return ParseOpeningItems();
}

bool CMsgSerializer::Finish() {
  if (!IsFileMode()) return true;
  std::string file = GetFileName();
  // The file name is taken before CloseFileMode, because the Reset that follows clears the
  // file-mode state.
  bool written = CloseFileMode();
  if (!written) unlink(file.c_str());
  // Reset rebuilds the stream as the four opening items, and the file name is appended after them.
  Reset();  // the finished file is not this buffer's to delete any more
  if (!written) return false;
  m_strResultFile = file;
  bool ok = WriteText(Widen(file));
  // Example: a mode word of 1 becomes 2, with bit 0 cleared and bit 1 set.
  SetFlagsWord(kModeWordOffset, (GetModeWord() & ~1u) | kModeBitFile);
  RefreshFlagsItem();
  // The cursor moves to the end, as in WriteOpeningItems, so a reader starts after the file name.
  m_dwCurPos = m_dwBytesUsed;
  return ok;
}

bool CMsgSerializer::ReadFile(const std::string& fileName) {
  struct stat st;
  if (stat(fileName.c_str(), &st) != 0) {
    ZEL_TRACEW(68, u"%s - Failed to call stat file %S. err = %d", u"CMsgSerializer::ReadFile",
               fileName.c_str(), errno);
    return false;
  }
  // Example: a 10 MiB file is read into memory, and a 60 MiB file is mapped.
  if (st.st_size < static_cast<off_t>(kMappedThreshold)) return InternalReadFile(fileName);
  ZEL_TRACE(68, "%s - Use memory mapped file to read: %s", "CMsgSerializer::ReadFile",
            fileName.c_str());
  return IPCResultFromFileByMemMap(fileName);
}

bool CMsgSerializer::InternalReadFile(const std::string& fileName, uint32_t maxBytes) {
  zel::platform::UniqueFd fd(open(fileName.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  struct stat st;
  // O_NOFOLLOW refuses a symbolic link, and fstat on the open descriptor checks the file actually
  // opened rather than the name.
  if (!fd.valid() || fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  uint64_t fileSize = static_cast<uint64_t>(st.st_size);
  std::vector<uint8_t> bytes;
  bytes.reserve(static_cast<size_t>(std::min<uint64_t>(fileSize, maxBytes)));
  // The four opening items, each checked against what the file can hold.
  for (int item = 0; item < 4; ++item) {
    uint8_t len[4];
    if (!ReadExactly(fd.get(), len, 4)) return false;
    uint32_t length = zel::dbclient::GetU32Le(len);
    // Each length is checked against the smaller of the file size and maxBytes before the vector
    // grows. The 64-bit sum keeps a corrupt length near 4 GiB from wrapping past the check.
    if (bytes.size() + 4 + static_cast<uint64_t>(length) > std::min<uint64_t>(fileSize, maxBytes))
      return false;
    bytes.insert(bytes.end(), len, len + 4);
    size_t at = bytes.size();
    bytes.resize(at + length);
    if (!ReadExactly(fd.get(), bytes.data() + at, length)) return false;
  }
  bool atEnd = false;
  // After the opening items, the rest is read in pieces of at most 64 KiB until the file ends or
  // maxBytes are held.
  while (bytes.size() < maxBytes) {
    size_t at = bytes.size();
    size_t piece = std::min<size_t>(65536, maxBytes - at);
    bytes.resize(at + piece);
    ssize_t n = read(fd.get(), bytes.data() + at, piece);
    if (n < 0 && errno == EINTR) {
      // An interrupted read delivers no bytes, so the vector is cut back and the read is retried.
      bytes.resize(at);
      continue;
    }
    bytes.resize(at + static_cast<size_t>(n > 0 ? n : 0));
    if (n < 0) return false;
    if (n == 0) {
      atEnd = true;
      break;
    }
  }
  ZEL_TRACE(68, "%s - [File mode] File name = %s, file size = %d", "CMsgSerializer::InternalReadFile",
            fileName.c_str(), static_cast<int>(fileSize));
  // m_bReadingFile is set around Load so that ParseOpeningItems refuses any further file named
  // inside this file's stream.
  Reset();
  m_bReadingFile = true;
  bool ok = Load(bytes.data(), static_cast<uint32_t>(bytes.size()));
  m_bReadingFile = false;
  if (!ok) return false;
  // When the file was not read to its end, the descriptor stays open so that Refill can read the
  // remainder when items need it.
  if (!atEnd) SetInputFile(std::move(fd));
  m_strResultFile = fileName;
  AdoptFile(fileName, true);
  return true;
}

bool CMsgSerializer::IPCResultFromFileByMemMap(const std::string& fileName) {
  ReleaseMapping();
  struct stat st;
  bool viewed = false;
  if (stat(fileName.c_str(), &st) != 0) {
    ZEL_TRACEW(68, u"%s - Failed to call stat file %S. err = %d", u"IPCResultFromFileByMemMap",
               fileName.c_str(), errno);
  } else if (int err = m_map.Open(fileName); err != 0) {
    ZEL_TRACE(68, "%s - CreateFileMappingW failed! err = %d", "CreateIPCResultMapFile",
              static_cast<int>(zel::platform::WinErrorFromErrno(err)));
  } else if (int err = m_map.Map(); err != 0) {
    ZEL_TRACE(68, "%s - MapViewOfFile failed! err = %d", "CreateIPCResultMapFile",
              static_cast<int>(zel::platform::WinErrorFromErrno(err)));
    m_map.Reset();
  } else {
    // An empty file, or one larger than UINT32_MAX bytes, counts as a failure because buffer
    // lengths are 32 bits.
    viewed = m_map.size() > 0 && m_map.size() <= UINT32_MAX;
  }
  if (!viewed) {
    m_map.Reset();
    // On failure, the status word in m_flags records kStatusMapFailed, and the written flags item
    // is updated when the buffer owns it.
    SetFlagsWord(kStatusOffset, kStatusMapFailed);
    RefreshFlagsItem();
    return false;
  }
  // The old data is dropped only after the view is open, so a failed mapping leaves an unmapped
  // previous stream in place.
  ResetReading();
  DropData();
  ReleaseFile();
  // m_strMappedPath makes ReleaseMapping delete the file when the serializer is reset or
  // destroyed.
  m_strMappedPath = fileName;
  m_strResultFile = fileName;
  m_bReadingFile = true;
  // The view is read-only; this buffer does not own it and never writes it.
  bool ok = CSerializer::Attach(const_cast<uint8_t*>(m_map.data()),
                                static_cast<uint32_t>(m_map.size())) &&
            ParseOpeningItems();
  m_bReadingFile = false;
  m_dwGrowthUnit = kMappedGrowthUnit;
  return ok;
}
