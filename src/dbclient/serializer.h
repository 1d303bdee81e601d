// The item serializer: ISerializable (an object that writes and reads
// itself), ISerializer (the stream it talks to) and CSerializer, the stream
// of length-prefixed items that opens with the serializer version (1).
//
// Items: a number is L = 4 and 4 little-endian bytes; a text is its UTF-16LE
// characters plus one NUL character (L = characters * 2 + 2); a raw block is
// its own bytes. Writes return false on failure and leave no partial item.
// Reads throw CIPCMsgBufferException (exceptions.h) when the data runs out;
// that is the only exception of the stream code and it stays with the
// reader. One thread at a time.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "dbclient/ipc_msg_buffer.h"

class CSerializer;

class ISerializable {
 public:
  virtual ~ISerializable() = default;
  // The object to serialise (itself, for every class here).
  virtual ISerializable* GetSerializable() = 0;
  // Reads the fields back; throws CIPCMsgBufferException.
  virtual void ReadFrom(CSerializer& in) = 0;
  virtual bool WriteTo(CSerializer& out) = 0;
  // Resets every field to zero and empty.
  virtual void Clear() = 0;
};

class ISerializer {
 public:
  virtual ~ISerializer() = default;
  virtual uint32_t GetUsedBytes() const = 0;
  virtual ISerializer* GetSerializer() = 0;
  // Copies the next item into `buf` when it fits and moves past it; returns
  // the item's length either way (a length above `size` means "too small":
  // nothing copied, the cursor stays).
  virtual uint32_t ReadRaw(void* buf, uint32_t size) = 0;
  virtual bool WriteRaw(const void* data, uint32_t length) = 0;
  virtual bool Write(ISerializable& obj) = 0;
  virtual void Read(ISerializable& obj) = 0;
  // Drops all data and writes the opening item(s) again.
  virtual void Reset() = 0;
  // Replaces the content with a copy of `size` bytes and reads the opening
  // item(s). False (no exception) when they are malformed.
  virtual bool Load(const void* data, uint32_t size) = 0;
  // Like Load, on an outside block that is neither copied nor owned; it
  // must outlive the serializer's use of it and is never written.
  virtual bool Attach(void* data, uint32_t size) = 0;
};

class CSerializer : public ISerializer, protected CIPCMsgBuffer {
 public:
  static constexpr uint32_t kVersion = 1;

  explicit CSerializer(uint32_t growthUnit = kDefaultGrowthUnit);

  uint32_t GetUsedBytes() const override { return m_dwBytesUsed; }
  ISerializer* GetSerializer() override { return this; }
  uint32_t ReadRaw(void* buf, uint32_t size) override;
  bool WriteRaw(const void* data, uint32_t length) override;
  bool Write(ISerializable& obj) override { return obj.GetSerializable()->WriteTo(*this); }
  void Read(ISerializable& obj) override { obj.GetSerializable()->ReadFrom(*this); }
  void Reset() override;
  bool Load(const void* data, uint32_t size) override;
  bool Attach(void* data, uint32_t size) override;

  bool WriteNumber(uint32_t value);
  bool WriteText(std::u16string_view text);
  uint32_t ReadNumber() { return CIPCMsgBuffer::ReadNumber(); }
  // A text item; the text ends at its first NUL character.
  std::u16string ReadText();
  std::string ReadRawItem();

  const uint8_t* GetData() const { return m_pData; }
  uint32_t GetVersion() const { return m_dwVersion; }
  using CAccBuffer::GetAllocatedSize;
  using CAccBuffer::GetFileName;
  using CAccBuffer::IsFileMode;
  using CIPCMsgBuffer::GetCurPos;
  using CIPCMsgBuffer::PeekItemLength;

 protected:
  uint32_t m_dwVersion = kVersion;
};
