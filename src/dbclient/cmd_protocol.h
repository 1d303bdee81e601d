// CCmdProtocol: the command texts of the server's pipes. A command is one
// UTF-16LE text of fields joined by a separator (TAB unless replaced), with
// no separator before the first field or after the last. A request reads:
// command name, request id, parameters. The same class reads answers field
// by field.
//
// Extraction: from the read cursor up to the first character that occurs in
// the separator text (each of its characters separates on its own); the
// cursor moves past that character. Past the end every field is empty and
// every number 0; extraction never fails.
//
// One object per thread. Nothing here throws except std::bad_alloc.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

class CCmdProtocol {
 public:
  static constexpr size_t kReservedChars = 1024;
  static constexpr size_t kNumberFieldChars = 20;  // buffer of a number field, NUL included

  // Empty, for writing.
  CCmdProtocol();
  // From UTF-16LE bytes: `byteLength` bytes (an odd last byte is ignored),
  // or up to the first NUL character when byteLength is -1. Null is empty.
  CCmdProtocol(const void* utf16le, int byteLength);
  // From narrow text in the ANSI code page (null is empty).
  explicit CCmdProtocol(const char* narrow);
  virtual ~CCmdProtocol() = default;

  CCmdProtocol& Append(std::u16string_view field);
  // Signed decimal, with "-" when negative.
  CCmdProtocol& Append(int32_t value);
  // Unsigned decimal.
  CCmdProtocol& Append(uint32_t value);
  // A 64-bit time for a signed field: its low 32 bits as a signed decimal.
  CCmdProtocol& AppendTime(int64_t value);

  // Copies the next field into `out` (capacity `capacity` characters, NUL
  // included): cut to capacity - 1 characters and NUL-terminated; empty at
  // the end of the text. Nothing is written when capacity is 0.
  void Extract(char16_t* out, size_t capacity);
  // The next field, whole.
  std::u16string Extract();
  // The next field as a view into the text, valid until the object is
  // changed or destroyed: for readers that convert each field at once.
  std::u16string_view ExtractView();
  // The next field as a number, read as the Windows code reads it through
  // a 20-character buffer: the field is cut to 19 characters; leading
  // blanks and one sign are skipped; digits up to the first other character
  // make the value; no digits give 0. The result is the low 32 bits of that
  // value (so "4294967295" and "-1" both give 0xFFFFFFFF); callers read it
  // as signed or unsigned as the field is defined.
  int32_t ExtractNumber();

  void SetSeparator(std::u16string_view separator) { m_strSeparator = separator; }
  const std::u16string& GetText() const { return m_strBuffer; }
  // Whether the read cursor has reached the end of the text.
  bool AtEnd() const { return m_nReadPos >= m_strBuffer.size(); }

 private:
  std::u16string m_strSeparator = u"\t";
  std::u16string m_strBuffer;
  bool m_bFirstItem = true;
  size_t m_nReadPos = 0;
};

// The request id: (thread id & 0xFFFF) << 16 | (tick count & 0xFFFF). The
// first form draws both from the calling thread and the clock.
uint32_t makeRequestId();
uint32_t makeRequestId(uint32_t threadId, uint32_t tickCount);

namespace zel::dbclient {

// The value of one number field as CCmdProtocol::ExtractNumber reads it
// (for readers that split a record themselves): cut to 19 characters,
// leading blanks (space, TAB to CR) and one sign skipped, the digits up to
// the first other character, no digits 0, the low 32 bits of the value.
template <typename CharT>
int32_t NumberFieldValue(std::basic_string_view<CharT> field) {
  field = field.substr(0, CCmdProtocol::kNumberFieldChars - 1);
  size_t i = 0;
  auto blank = [](CharT c) { return c == CharT(' ') || (c >= CharT('\t') && c <= CharT('\r')); };
  while (i < field.size() && blank(field[i])) ++i;
  bool negative = false;
  if (i < field.size() && (field[i] == CharT('-') || field[i] == CharT('+')))
    negative = field[i++] == CharT('-');
  // At most 19 digits: the value fits in 64 bits without overflow.
  uint64_t value = 0;
  for (; i < field.size() && field[i] >= CharT('0') && field[i] <= CharT('9'); ++i)
    value = value * 10 + static_cast<uint64_t>(field[i] - CharT('0'));
  if (negative) value = 0 - value;
  return static_cast<int32_t>(static_cast<uint32_t>(value));
}

// The database service's pipe.
inline constexpr const char* kDbServerPipeName = "DbServerNamePipe";
// The callback pipe of a request: "DbCln_%d" with the id as a signed
// decimal (the same number the request text carries).
std::string CallbackPipeName(int32_t requestId);

}  // namespace zel::dbclient
