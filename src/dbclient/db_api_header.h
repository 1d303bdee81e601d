// The API header that precedes every database request: magic 0x0E1A0703,
// then N, then the N bytes of a CMsgSerializer stream named "NULL" holding
// one CDbApiHeaderContent (version, process id, thread id, module path,
// extra text). Each of the three goes out as its own client write, i.e. as
// its own pipe message.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "dbclient/msg_serializer.h"

class CPipeClient;

inline constexpr uint32_t kDbApiHeaderMagic = 0x0E1A0703;

class CDbApiHeaderContent : public ISerializable {
 public:
  ISerializable* GetSerializable() override { return this; }
  // Version first; the other fields only when it is not 0. Throws
  // CIPCMsgBufferException when the stream runs out.
  void ReadFrom(CSerializer& in) override;
  bool WriteTo(CSerializer& out) override;
  void Clear() override;

  uint32_t m_dwVersion = 0;
  uint32_t m_dwProcessId = 0;
  uint32_t m_dwThreadId = 0;
  std::u16string m_strModulePath;
  std::u16string m_strExtra;
};

class CDbApiHeader {
 public:
  // Fills a content record for the calling process and thread (version 1;
  // the executable's path, or empty with a trace when it cannot be read)
  // and writes it into `out`.
  static bool FillInContent(CMsgSerializer& out, std::u16string_view extra);
};

// Writes the magic, N and the stream to `client`. True only when all three
// writes succeeded; a failure is traced and the remaining parts are not
// sent.
bool SendDbApiHeader(CPipeClient& client, std::u16string_view extra);
