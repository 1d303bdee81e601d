/*
 * Turns a transport status code into an English phrase by scanning a fixed table of code and text
 * pairs. TransportStatusText returns the text of the first entry whose code matches. For any value
 * the table lacks, it builds "unknown status" followed by the number, so every int32_t gets a
 * printable answer for the send commands to show.
 */
#include "transport_status.h"

#include "notify/transport.h"

namespace zelctl {
namespace {

// Pairs one status code with its fixed phrase; text points at a string literal, so entries need no
// ownership or cleanup.
struct StatusText {
  int32_t status;
  const char* text;
};

// One line per code of notify/transport.h, in its order.
constexpr StatusText kStatusTexts[] = {
    {QX_OK, "done"},
    {QX_ERR_BAD_ARGUMENT, "missing or malformed argument (server, host, port 0, charset)"},
    {QX_ERR_BAD_HEADER, "CR or LF in the subject, sender or recipients"},
    {QX_ERR_BAD_ADDRESS, "a sender or recipient address is malformed"},
    {QX_ERR_NO_RECIPIENTS, "no recipient given"},
    {QX_ERR_BAD_AUTH_METHOD, "unknown mail authentication method"},
    {QX_ERR_UNSUPPORTED, "a remote event-log server is not supported"},
    {QX_ERR_HOST_NOT_FOUND, "the host name does not resolve"},
    {QX_ERR_CONNECT, "connection refused, lost or unreachable"},
    {QX_ERR_TLS, "TLS handshake or certificate check failed"},
    {QX_ERR_TLS_UNAVAILABLE, "STARTTLS is required but the server does not offer it"},
    {QX_ERR_TIMEOUT, "the server did not answer in time"},
    {QX_ERR_PROTOCOL, "unexpected answer from the server"},
    {QX_ERR_AUTH_METHOD_REFUSED, "the server does not offer or refuses this login method"},
    {QX_ERR_AUTH_FAILED, "the server refused the user name or password"},
    {QX_ERR_AUTH_REQUIRED, "the server demands authentication"},
    {QX_ERR_SENDER_REFUSED, "the server refused the sender (MAIL FROM)"},
    {QX_ERR_RECIPIENT_REFUSED, "the server refused a recipient (RCPT TO)"},
    {QX_ERR_MESSAGE_REFUSED, "the server refused the message (DATA)"},
    {QX_ERR_SEND, "a datagram could not be sent"},
    {QX_ERR_NO_EVENT_LOG, "no syslog socket at /dev/log under the machine root"},
    {QX_ERR_BAD_HANDLE, "unknown or closed event source"},
    {QX_ERR_TOO_MANY_SOURCES, "too many event sources open"},
    {QX_ERR_INTERNAL, "out of memory or an unexpected failure in the transport"},
};

}  // namespace

// A linear search; the matching entry's literal is copied into the returned string. A value that
// no entry holds becomes "unknown status" plus its decimal form from std::to_string, with a
// leading minus sign kept for negative values.
std::string TransportStatusText(int32_t status) {
  for (const StatusText& s : kStatusTexts)
    if (s.status == status) return s.text;
  return "unknown status " + std::to_string(status);
}

}  // namespace zelctl
