// The mail entry's checks that need no server: every case is refused
// before a connection is tried (no server listens on the ports named).
#include "mail_send.h"

#include <gtest/gtest.h>

#include "notify/transport.h"

namespace qx {
namespace {

TEST(MailSend, RefusesBadArgumentsBeforeConnecting) {
  struct Case {
    const char* server;
    int port;
    int32_t method;
    int status;
  } cases[] = {
      {"127.0.0.1", 0, QX_AUTH_NONE, QX_ERR_BAD_ARGUMENT},
      {"127.0.0.1", -25, QX_AUTH_NONE, QX_ERR_BAD_ARGUMENT},
      {"127.0.0.1", 65536, QX_AUTH_NONE, QX_ERR_BAD_ARGUMENT},
      {"127.0.0.1", 25 + 65536, QX_AUTH_NONE, QX_ERR_BAD_ARGUMENT},  // not cut to 25
      {"[::1", 25, QX_AUTH_NONE, QX_ERR_BAD_ARGUMENT},
      {"127.0.0.1", 25, 4, QX_ERR_BAD_AUTH_METHOD},
      {"127.0.0.1", 25, -1, QX_ERR_BAD_AUTH_METHOD},
  };
  Settings settings;
  for (const Case& c : cases) {
    MailArgs a;
    a.server = c.server;
    a.port = c.port;
    a.method = c.method;
    a.recipients = "b@example.com";
    EXPECT_EQ(SendMail(a, settings), c.status) << c.server << ":" << c.port << " " << c.method;
  }
}

}  // namespace
}  // namespace qx
