// CMsgSerializer: a named message stream. It opens with four items:
//   1. the serializer version, number 1;
//   2. a 16-byte flags block: 0x20 0xAC 0 0, the mode word (u32; bit 1: the
//      payload lies in a file whose name is the text item after the id,
//      bit 0 then cleared), the status code (u32; 0x8009000E when a result
//      file could not be mapped), four zero bytes;
//   3. the name ("NULL" when none is given);
//   4. the id: "0105", the name, the tick count, "_", the process id, "_",
//      the thread id (signed decimals).
// Payload items follow. A stream that outgrows 2 MiB continues in a
// temporary file (acc_buffer.h); Finish then closes the file and turns the
// stream into the four items plus the file's name, with bit 1 set.
//
// Reading: Load and Attach parse the four items. A stream with bit 1 set
// names a result file, which is read only when serializer_temp.h accepts
// it (a regular file in the serializer temp folder), through ReadFile:
// below 50 MiB into memory (at most 256 MiB; the rest is read on demand),
// from 50 MiB on through a read-only mapped view. A result file read this
// way is deleted when the serializer is reset or destroyed.
//
// One thread at a time. Item reads throw CIPCMsgBufferException.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "dbclient/serializer.h"
#include "platform/mapped_file.h"

class CMsgSerializer : public CSerializer {
 public:
  enum Mode : uint32_t { kModeMemory = 1, kModeFile = 2 };
  static constexpr uint32_t kModeBitFile = 2;
  static constexpr uint32_t kMappedThreshold = 52428800;  // 50 MiB
  static constexpr uint32_t kMaxReadBytes = 0x10000000;   // 256 MiB
  static constexpr uint32_t kMappedGrowthUnit = 32768;
  static constexpr uint32_t kStatusMapFailed = 0x8009000E;

  // Writes the four opening items; in kModeFile switches to file mode at
  // once (staying in memory when no file can be made).
  explicit CMsgSerializer(std::u16string_view name = {}, uint32_t mode = kModeMemory);
  ~CMsgSerializer() override;

  void Reset() override;
  bool Load(const void* data, uint32_t size) override;
  bool Attach(void* data, uint32_t size) override;

  // Makes the stream ready to be handed on. In memory mode nothing changes.
  // In file mode: closes the file (mode 0600) and rewrites the stream as the
  // four items plus the file name, bit 1 set and bit 0 cleared. False when
  // the file could not be written whole (it is then deleted).
  bool Finish();

  // Reads a stream from a result file (see above). False when the file
  // cannot be read or its stream is malformed.
  bool ReadFile(const std::string& fileName);
  // Reads the file into memory: the four items, then the rest until its end
  // or until `maxBytes` are held (the remainder is read when items need it).
  bool InternalReadFile(const std::string& fileName, uint32_t maxBytes = kMaxReadBytes);

  const std::u16string& GetName() const { return m_strName; }
  const std::u16string& GetId() const { return m_strId; }
  const std::array<uint8_t, 16>& GetFlags() const { return m_flags; }
  uint32_t GetModeWord() const;
  uint32_t GetStatusCode() const;
  // The file named by a finished or loaded stream ("" when none).
  const std::string& GetResultFileName() const { return m_strResultFile; }
  bool IsMapped() const { return m_map.data() != nullptr; }

 private:
  void WriteOpeningItems();
  bool ParseOpeningItems();
  bool IPCResultFromFileByMemMap(const std::string& fileName);
  void SetFlagsWord(size_t offset, uint32_t value);
  void RefreshFlagsItem();
  void ReleaseMapping();

  std::array<uint8_t, 16> m_flags{};
  std::u16string m_strName;
  std::u16string m_strId;
  std::string m_strResultFile;
  zel::platform::MappedFile m_map;
  std::string m_strMappedPath;
  bool m_bReadingFile = false;  // a file's own stream may not name another file
};
