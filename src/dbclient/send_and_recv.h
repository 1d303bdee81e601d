// One database request over the command channel. Calling order (the query
// operations do exactly this):
//
//   CPipeServer server;
//   if (SendAndRecv(request.GetText(), id, server, 600, u"") &&
//       server.FetchCmd(answer)) ... use answer ...
//
// SendAndRecv sets up the callback pipe "DbCln_%d" (from `requestId`),
// connects to "DbServerNamePipe", sends the API header (three messages) and
// the request text with its NUL (one message), and closes the client. True
// when the request text was written completely. Every failure is traced.
// No shared state: any number of threads may run requests at once.
#pragma once

#include <cstdint>
#include <string_view>

class CPipeServer;

bool SendAndRecv(std::u16string_view request, int32_t requestId, CPipeServer& server,
                 uint32_t timeoutSeconds, std::u16string_view extra);
