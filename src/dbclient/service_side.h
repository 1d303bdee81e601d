// The service end of the command channel, for the processes that serve it:
// the database service ("DbServerNamePipe") and the log service
// ("Log_ServerNamePipe"). What a client sends, one message each:
//
//   database request:  magic 03 07 1A 0E (4 bytes) | N (4 bytes, LE) |
//                      the N bytes of the API header stream |
//                      the request text, UTF-16LE with its NUL
//   LOG_WRITE:         the command text, UTF-16LE with its NUL
//
// then the client closes. A database answer goes back over a new
// connection to the callback pipe "DbCln_%d", named from the request text's
// second field: any number of messages, then close (an empty message also
// ends the answer). The client keeps only the bytes, with no framing.
//
// Peers are checked by credentials on both ends (seqpacket.h). Results are
// 0 or Windows error numbers (win_error.h). Each object is for one thread;
// a service may serve several connections on separate threads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "dbclient/db_api_header.h"
#include "platform/deadline.h"
#include "platform/seqpacket.h"

namespace zel::dbclient {

// Limits on what a service accepts from a client.
inline constexpr size_t kMaxHeaderStreamBytes = 1 << 20;
inline constexpr size_t kMaxRequestBytes = 4 << 20;

struct DbRequest {
  bool hasHeader = false;         // the API header came first and parsed
  CDbApiHeaderContent header;     // its content (when hasHeader)
  std::string headerStream;       // the N stream bytes as received
  std::u16string text;            // the request text, without its NUL
  zel::platform::PeerCred peer;   // who sent it
};

// Reads one database request from an accepted connection. A first message
// that is not the magic is taken as the request text (a client whose header
// writes failed still sends its request). 0, or 13 (a malformed header or
// text, N that does not match the stream, or a message over the limits),
// 109 (the client closed before the request text), 121 (time-out).
uint32_t ReadDbRequest(zel::platform::SeqPacketConn& conn, const zel::platform::Deadline& deadline,
                       DbRequest* out);

// Reads one text message (the LOG_WRITE command): 0, 13, 109 or 121 as above.
uint32_t ReadTextMessage(zel::platform::SeqPacketConn& conn,
                         const zel::platform::Deadline& deadline, std::u16string* out);

// The request id: the second field of a request text, as a signed decimal.
// False when the text has no second field or it is not a number.
bool RequestIdOf(std::u16string_view requestText, int32_t* id);

// The connection that carries one answer back to the client.
class AnswerChannel {
 public:
  // Connects to the callback pipe of `requestId`: 0, or 2 when the client
  // has gone (its callback pipe no longer exists), or another error.
  uint32_t Open(int32_t requestId);
  // Writes `bytes` as messages of at most `maxMessage` bytes (at least 1).
  uint32_t Write(std::string_view bytes, size_t maxMessage, const zel::platform::Deadline& deadline);
  // Writes one message exactly as given (an empty one ends the answer).
  uint32_t WriteMessage(std::string_view bytes, const zel::platform::Deadline& deadline);
  void Close() { m_conn.Close(); }
  bool IsOpen() const { return m_conn.valid(); }

 private:
  zel::platform::SeqPacketConn m_conn;
};

}  // namespace zel::dbclient
