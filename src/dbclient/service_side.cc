/*
 * Receives a client's database request or log command and sends an answer back over a callback
 * connection. ReadDbRequest reads an optional magic, count and header-stream message, parses the
 * stream into the header, then reads the request text. ReadTextMessage reads a single text
 * message, and both readers convert text through TextFromMessage. RequestIdOf extracts the id
 * whose callback pipe AnswerChannel::Open connects to before Write or WriteMessage send the
 * answer.
 */
#include "dbclient/service_side.h"

#include <algorithm>
#include <climits>

#include "dbclient/cmd_protocol.h"
#include "dbclient/exceptions.h"
#include "dbclient/wire.h"
#include "platform/win_error.h"

namespace zel::dbclient {
namespace {

using zel::platform::kWinBrokenPipe;
using zel::platform::kWinInvalidData;
using zel::platform::kWinSuccess;

// A request text from one message: UTF-16LE, even length, its NUL dropped.
uint32_t TextFromMessage(const std::string& message, std::u16string* out) {
  // A zero-length message is read as the peer's end, so a closed connection and an empty message
  // both give kWinBrokenPipe.
  if (message.empty()) return kWinBrokenPipe;  // the end, or an empty message
  if (message.size() % 2 != 0) return kWinInvalidData;
  *out = FromUtf16LeBytes(message.data(), message.size());
  // Only one trailing NUL is dropped; any NUL characters earlier in the text are kept.
  if (!out->empty() && out->back() == u'\0') out->pop_back();
  return kWinSuccess;
}

bool IsMagic(const std::string& message) {
  return message.size() == 4 &&
         GetU32Le(reinterpret_cast<const uint8_t*>(message.data())) == kDbApiHeaderMagic;
}

}  // namespace

uint32_t ReadDbRequest(zel::platform::SeqPacketConn& conn, const zel::platform::Deadline& deadline,
                       DbRequest* out) {
  *out = DbRequest();
  out->peer = conn.peer();
  std::string message;
  uint32_t err = conn.ReceiveMessage(deadline, kMaxRequestBytes, &message);
  if (err != kWinSuccess) return err;
  if (IsMagic(message)) {
    err = conn.ReceiveMessage(deadline, 4, &message);
    if (err != kWinSuccess) return err;
    // A count message of the wrong size: empty means the client closed, any other length is
    // malformed.
    if (message.size() != 4) return message.empty() ? kWinBrokenPipe : kWinInvalidData;
    uint32_t n = GetU32Le(reinterpret_cast<const uint8_t*>(message.data()));
    if (n > kMaxHeaderStreamBytes) return kWinInvalidData;
    err = conn.ReceiveMessage(deadline, kMaxHeaderStreamBytes, &out->headerStream);
    if (err != kWinSuccess) return err;
    // The stream must arrive as one message of exactly N bytes; for example, N = 300 with 299
    // bytes received gives kWinInvalidData.
    if (out->headerStream.size() != n) return kWinInvalidData;
    CMsgSerializer stream;
    if (!stream.Load(out->headerStream.data(), n)) return kWinInvalidData;
    try {
      // A parse failure inside the stream throws; it is turned into kWinInvalidData so no
      // exception leaves the reader.
      stream.Read(out->header);
    } catch (const CIPCMsgBufferException&) {
      return kWinInvalidData;
    }
    out->hasHeader = true;
    err = conn.ReceiveMessage(deadline, kMaxRequestBytes, &message);
    if (err != kWinSuccess) return err;
  }
  return TextFromMessage(message, &out->text);
}

uint32_t ReadTextMessage(zel::platform::SeqPacketConn& conn,
                         const zel::platform::Deadline& deadline, std::u16string* out) {
  out->clear();
  std::string message;
  uint32_t err = conn.ReceiveMessage(deadline, kMaxRequestBytes, &message);
  if (err != kWinSuccess) return err;
  return TextFromMessage(message, out);
}

bool RequestIdOf(std::u16string_view requestText, int32_t* id) {
  std::string bytes = Utf16LeBytes(requestText, false);
  CCmdProtocol text(bytes.data(), static_cast<int>(bytes.size()));
  text.Extract();  // the command name
  std::u16string field = text.Extract();
  bool negative = !field.empty() && field[0] == u'-';
  size_t first = negative ? 1 : 0;
  // At most 10 digits after an optional '-' keeps value far inside long long until the range
  // check: "-2147483648" is accepted, while "2147483648" fails at INT32_MAX.
  if (field.size() <= first || field.size() > first + 10) return false;
  long long value = 0;
  for (size_t i = first; i < field.size(); ++i) {
    if (field[i] < u'0' || field[i] > u'9') return false;
    value = value * 10 + (field[i] - u'0');
  }
  if (negative) value = -value;
  if (value < INT32_MIN || value > INT32_MAX) return false;
  *id = static_cast<int32_t>(value);
  return true;
}

namespace {
constexpr size_t kMessagesInFlight = 16;
}  // namespace

uint32_t AnswerChannel::Open(int32_t requestId) {
  uint32_t err = zel::platform::SeqPacketConn::Connect(CallbackPipeName(requestId), &m_conn);
  return err;
}

uint32_t AnswerChannel::WriteMessage(std::string_view bytes,
                                     const zel::platform::Deadline& deadline) {
  return m_conn.Send(bytes.data(), bytes.size(), deadline);
}

uint32_t AnswerChannel::Write(std::string_view bytes, size_t maxMessage,
                              const zel::platform::Deadline& deadline) {
  // A limit of 0 would never advance the loop below, so it is raised to 1.
  maxMessage = std::max<size_t>(maxMessage, 1);
  // Room for several messages, so that a long answer streams on while the
  // client is still reading the earlier ones instead of waiting for it
  // message by message.
  m_conn.ReserveBuffers(std::min(maxMessage, bytes.size()) * kMessagesInFlight);
  // Empty bytes send nothing and return success; the empty message that ends an answer has to go
  // through WriteMessage.
  for (size_t at = 0; at < bytes.size(); at += maxMessage) {
    uint32_t err = WriteMessage(bytes.substr(at, maxMessage), deadline);
    if (err != kWinSuccess) return err;
  }
  return kWinSuccess;
}

}  // namespace zel::dbclient
