// TryToSendMail: finds an authentication method the mail server accepts.
// The methods 1, 2 and 3 of SendEMailEx (LOGIN, PLAIN, CRAM-MD5) are tried
// in that order, skipping the one in *method (0: none skipped). XOAUTH2
// (5) is not among them: it needs a bearer token where these send a
// password. A refusal of the method (-34) moves on to the next; any other
// failure ends the search. On success *method holds the method that
// worked and the result is true; otherwise *method is left as it was.
// Texts are handed to SendEMailEx as they are (already prepared). Never
// traces the password. Thread-safe; never throws.
#pragma once

namespace zel {

bool TryToSendMail(const char* server, unsigned short port, const char* subject,
                   const char* sender, const char* recipients, const char* body,
                   const char* user, const char* password, int* method, const char* charset,
                   const char* extra);

}  // namespace zel
