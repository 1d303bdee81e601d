/*
 * Sends one request. It first listens on the callback pipe named from the request id, then
 * connects to the service, writes the header and the NUL-terminated UTF-16LE request as one
 * message, and closes the client. The caller collects the answer afterwards with the server's
 * FetchCmd.
 */
#include "dbclient/send_and_recv.h"

#include <string>

#include "common/trace.h"
#include "dbclient/cmd_protocol.h"
#include "dbclient/db_api_header.h"
#include "dbclient/pipe_client.h"
#include "dbclient/pipe_server.h"
#include "dbclient/wire.h"

bool SendAndRecv(std::u16string_view request, int32_t requestId, CPipeServer& server,
                 uint32_t timeoutSeconds, std::u16string_view extra) {
  std::string callback = zel::dbclient::CallbackPipeName(requestId);
  // The callback pipe is set up before the request is sent, so it is already listening by the time
  // the service can see the request.
  if (!server.Initial(callback.c_str(), timeoutSeconds)) {
    ZEL_TRACE(69, "%s - Initial pipe server failed", "SendAndRecv");
    return false;
  }
  CPipeClient client;
  client.SetTimeout(timeoutSeconds);
  if (!client.Connect(zel::dbclient::kDbServerPipeName)) {
    ZEL_TRACE(69, "%s - Initial pipe client failed with win32 error code [%d]", "SendAndRecv",
              static_cast<int>(client.GetLastError()));
    client.Close();
    return false;
  }
  SendDbApiHeader(client, extra);  // traced there; the request goes out all the same
  std::string bytes = zel::dbclient::Utf16LeBytes(request, true);
  uint32_t count = static_cast<uint32_t>(bytes.size());
  if (!client.Write(bytes.data(), &count)) {
    ZEL_TRACE(69, "%s - pipe send failed with win32 error code [%d]", "SendAndRecv",
              static_cast<int>(client.GetLastError()));
    client.Close();
    return false;
  }
  // The view is copied into a u16string only to get the NUL-terminated text that the trace format
  // needs.
  std::u16string text(request);
  ZEL_TRACEW(8, u"[DbClient] SendAndRecv %s", text.c_str());
  client.Close();
  return true;
}
