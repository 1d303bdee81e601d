// The exceptions of the message streams. Only readers of a stream see them
// (CIPCMsgBuffer and the serializers throw CIPCMsgBufferException when an
// item runs past the data or there is no data); they never leave the module
// that reads the stream.
#pragma once

#include <cstdint>
#include <exception>
#include <string>

namespace OS {

// A result: code, sub-code and a text.
class CReturnValueObj {
 public:
  CReturnValueObj(uint32_t code = 0, uint32_t subCode = 0, std::string text = {})
      : m_dwCode(code), m_dwSubCode(subCode), m_strText(std::move(text)) {}
  virtual ~CReturnValueObj() = default;
  uint32_t GetCode() const { return m_dwCode; }
  uint32_t GetSubCode() const { return m_dwSubCode; }
  const std::string& GetText() const { return m_strText; }

 protected:
  uint32_t m_dwCode;
  uint32_t m_dwSubCode;
  std::string m_strText;
};

// A result thrown from a place in the source.
class CException : public CReturnValueObj, public std::exception {
 public:
  CException(uint32_t code, std::string text, const char* sourceFile, uint32_t line);
  const std::string& GetSourceFile() const { return m_strSourceFile; }
  uint32_t GetLine() const { return m_dwLine; }
  // "%s, (%d), [%s|%d]": the text, the code, the source file and the line.
  const std::string& GetDescription() const { return m_strDescription; }
  const char* what() const noexcept override { return m_strDescription.c_str(); }

 private:
  std::string m_strSourceFile;
  uint32_t m_dwLine;
  std::string m_strDescription;
};

}  // namespace OS

class CIPCMsgBufferException : public OS::CException {
 public:
  enum Code : uint32_t {
    kOutOfRange = 0,     // "Out of range": an item runs past the data
    kInvalidBuffer = 1,  // "Invalid buffer": there is no data at all
    kNotOwner = 2,       // "Not owner"
  };
  CIPCMsgBufferException(Code code, const char* sourceFile, uint32_t line);
  static const char* CodeText(uint32_t code);
};
