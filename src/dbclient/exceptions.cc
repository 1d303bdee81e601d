/*
 * Builds the description text of a thrown result and maps the stream exception codes to their
 * texts.
 */
#include "dbclient/exceptions.h"

#include <cstdio>

namespace OS {

CException::CException(uint32_t code, std::string text, const char* sourceFile, uint32_t line)
    : CReturnValueObj(code, 0, std::move(text)),
      m_strSourceFile(sourceFile != nullptr ? sourceFile : ""),
      m_dwLine(line) {
  // The first snprintf, with a null buffer, only measures. The string is sized one byte larger for
  // the terminator snprintf writes, then cut back to n. If n is not positive, the description
  // stays empty.
  int n = snprintf(nullptr, 0, "%s, (%d), [%s|%d]", m_strText.c_str(), static_cast<int>(code),
                   m_strSourceFile.c_str(), static_cast<int>(line));
  if (n > 0) {
    m_strDescription.resize(static_cast<size_t>(n) + 1);
    snprintf(m_strDescription.data(), m_strDescription.size(), "%s, (%d), [%s|%d]",
             m_strText.c_str(), static_cast<int>(code), m_strSourceFile.c_str(),
             static_cast<int>(line));
    m_strDescription.resize(static_cast<size_t>(n));
  }
}

}  // namespace OS

CIPCMsgBufferException::CIPCMsgBufferException(Code code, const char* sourceFile, uint32_t line)
    : OS::CException(code, CodeText(code), sourceFile, line) {}

// Any code other than the three enum values gives "Unknown".
const char* CIPCMsgBufferException::CodeText(uint32_t code) {
  switch (code) {
    case kOutOfRange:
      return "Out of range";
    case kInvalidBuffer:
      return "Invalid buffer";
    case kNotOwner:
      return "Not owner";
    default:
      return "Unknown";
  }
}
