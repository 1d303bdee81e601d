/*
 * Builds and reads a stream of length-prefixed items on top of CIPCMsgBuffer. Each item is a
 * 4-byte little-endian length followed by its bytes, and the stream opens with a version item.
 * Reset, Load and Attach each first release any file and reset the read position. Load and Attach
 * then read the version, turning a stream too short for it into a false return.
 */
#include "dbclient/serializer.h"

#include <cstring>

#include "dbclient/exceptions.h"
#include "dbclient/wire.h"

using zel::dbclient::PutU32Le;

CSerializer::CSerializer(uint32_t growthUnit) : CIPCMsgBuffer(growthUnit) { CSerializer::Reset(); }

uint32_t CSerializer::ReadRaw(void* buf, uint32_t size) {
  uint32_t length = PeekItemLength();
  // When the buffer is too small, this returns the needed length without moving past the item, so
  // the caller can retry with that many bytes.
  if (length > size) return length;
  const uint8_t* p = ReadItem(&length);
  if (length > 0) memcpy(buf, p, length);
  return length;
}

bool CSerializer::WriteRaw(const void* data, uint32_t length) {
  if (length > UINT32_MAX - 4) return false;
  // One append per item, so that a failure leaves no length without bytes.
  std::string item(4 + static_cast<size_t>(length), '\0');
  PutU32Le(reinterpret_cast<uint8_t*>(item.data()), length);
  if (length > 0) memcpy(item.data() + 4, data, length);
  return Append(item.data(), static_cast<uint32_t>(item.size()));
}

bool CSerializer::WriteNumber(uint32_t value) {
  uint8_t bytes[4];
  PutU32Le(bytes, value);
  return WriteRaw(bytes, 4);
}

bool CSerializer::WriteText(std::u16string_view text) {
  std::string bytes = zel::dbclient::Utf16LeBytes(text, true);
  if (bytes.size() > UINT32_MAX - 4) return false;
  return WriteRaw(bytes.data(), static_cast<uint32_t>(bytes.size()));
}

std::u16string CSerializer::ReadText() {
  uint32_t length = 0;
  const uint8_t* p = ReadItem(&length);
  std::u16string text = zel::dbclient::FromUtf16LeBytes(p, length);
  size_t nul = text.find(u'\0');
  if (nul != std::u16string::npos) text.resize(nul);
  return text;
}

std::string CSerializer::ReadRawItem() {
  uint32_t length = 0;
  const uint8_t* p = ReadItem(&length);
  return std::string(reinterpret_cast<const char*>(p), length);
}

void CSerializer::Reset() {
  ReleaseFile();
  ResetReading();
  DropData();
  m_dwGrowthUnit = m_dwGrowthUnit == 0 ? kDefaultGrowthUnit : m_dwGrowthUnit;
  m_dwVersion = kVersion;
  // The version item is written again, so a reset stream always starts with it.
  WriteNumber(kVersion);
}

bool CSerializer::Load(const void* data, uint32_t size) {
  ReleaseFile();
  ResetReading();
  if (!AssignCopy(data, size)) return false;
  try {
    m_dwVersion = ReadNumber();
  } catch (const CIPCMsgBufferException&) {
    return false;
  }
  return true;
}

bool CSerializer::Attach(void* data, uint32_t size) {
  ReleaseFile();
  ResetReading();
  AttachData(static_cast<uint8_t*>(data), size, m_dwGrowthUnit);
  try {
    m_dwVersion = ReadNumber();
  } catch (const CIPCMsgBufferException&) {
    return false;
  }
  return true;
}
