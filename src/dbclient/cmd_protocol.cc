/*
 * Builds and reads the pipe command texts: Append puts the separator before every field but the
 * first, and ExtractView ends a field at any separator character from m_nReadPos on. Extract and
 * ExtractNumber both go through ExtractView, so each call consumes one field.
 */
#include "dbclient/cmd_protocol.h"

#include <algorithm>
#include <cstdio>

#include "dbclient/wire.h"
#include "platform/codepage.h"
#include "platform/process.h"

namespace {

// A negative snprintf result gives an empty text.
std::u16string Decimal(const char* format, long long value) {
  char buf[32];
  int n = snprintf(buf, sizeof buf, format, value);
  return std::u16string(buf, buf + (n > 0 ? n : 0));
}

}  // namespace

CCmdProtocol::CCmdProtocol() { m_strBuffer.reserve(kReservedChars); }

CCmdProtocol::CCmdProtocol(const void* utf16le, int byteLength) {
  m_strBuffer.reserve(kReservedChars);
  if (utf16le != nullptr) {
    const uint8_t* p = static_cast<const uint8_t*>(utf16le);
    size_t bytes = 0;
    // Scans pairs of bytes until a zero 16-bit unit; the text must hold one.
    if (byteLength < 0) {
      while (p[bytes] != 0 || p[bytes + 1] != 0) bytes += 2;
    } else {
      bytes = static_cast<size_t>(byteLength);
    }
    m_strBuffer = zel::dbclient::FromUtf16LeBytes(p, bytes);
  }
  // Parsed text counts as already holding a first field, so a later Append puts a separator before
  // its own.
  m_bFirstItem = m_strBuffer.empty();
}

CCmdProtocol::CCmdProtocol(const char* narrow) {
  m_strBuffer.reserve(kReservedChars);
  if (narrow != nullptr)
    zel::platform::ToWide(zel::platform::kCodePageAnsi, narrow, &m_strBuffer);
  m_bFirstItem = m_strBuffer.empty();
}

CCmdProtocol& CCmdProtocol::Append(std::u16string_view field) {
  if (!m_bFirstItem) m_strBuffer += m_strSeparator;
  m_bFirstItem = false;
  m_strBuffer += field;
  return *this;
}

CCmdProtocol& CCmdProtocol::Append(int32_t value) { return Append(Decimal("%lld", value)); }

// Widened to long long first, so values above INT32_MAX print unsigned, e.g. 4294967295 rather
// than -1.
CCmdProtocol& CCmdProtocol::Append(uint32_t value) {
  return Append(Decimal("%lld", static_cast<long long>(value)));
}

CCmdProtocol& CCmdProtocol::AppendTime(int64_t value) {
  // E.g. 0x100000001 keeps its low word 1; 0xFFFFFFFF prints -1.
  return Append(static_cast<int32_t>(static_cast<uint32_t>(value)));
}

std::u16string CCmdProtocol::Extract() { return std::u16string(ExtractView()); }

std::u16string_view CCmdProtocol::ExtractView() {
  const size_t size = m_strBuffer.size();
  if (m_nReadPos >= size) return {};
  const char16_t* text = m_strBuffer.data();
  const std::u16string_view separators(m_strSeparator);
  size_t end = m_nReadPos;
  if (separators.size() == 2) {
    // The usual answer separators, "\t\n": two compares per unit.
    const char16_t a = separators[0], b = separators[1];
    while (end < size && text[end] != a && text[end] != b) ++end;
  } else {
    while (end < size && separators.find(text[end]) == std::u16string_view::npos) ++end;
  }
  std::u16string_view field(text + m_nReadPos, end - m_nReadPos);
  // The cursor skips the one separator that ended the field, so two separators in a row yield an
  // empty field; at the end it stays at size.
  m_nReadPos = end < size ? end + 1 : size;
  return field;
}

void CCmdProtocol::Extract(char16_t* out, size_t capacity) {
  std::u16string field = Extract();
  if (capacity == 0) return;
  size_t n = std::min(field.size(), capacity - 1);
  std::copy_n(field.begin(), n, out);
  out[n] = u'\0';
}

int32_t CCmdProtocol::ExtractNumber() { return zel::dbclient::NumberFieldValue(ExtractView()); }

uint32_t makeRequestId(uint32_t threadId, uint32_t tickCount) {
  // E.g. thread 0x12345 and tick 0xABCDE give 0x2345BCDE.
  return ((threadId & 0xFFFFu) << 16) | (tickCount & 0xFFFFu);
}

uint32_t makeRequestId() {
  return makeRequestId(zel::platform::ThreadId(), zel::platform::TickCount());
}

namespace zel::dbclient {

std::string CallbackPipeName(int32_t requestId) {
  char name[32];
  snprintf(name, sizeof name, "DbCln_%d", requestId);
  return name;
}

}  // namespace zel::dbclient
