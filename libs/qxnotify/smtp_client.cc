/*
 * Sends one mail through a libcurl easy handle built from the request and the settings. A Transfer
 * on SendSmtp's stack is shared by three callbacks. ReadMessage streams the message pieces, and
 * WatchDialogue follows the commands libcurl writes to learn the current stage. BeforeRequest and
 * ReadMessage stop the transfer when a mechanism was asked for but no AUTH went out. After
 * curl_easy_perform, MapFailure turns the curl code, the last response code and that stage into a
 * QX status.
 */
#include "smtp_client.h"

#include <curl/curl.h>

#include <cctype>
#include <cstring>
#include <memory>
#include <mutex>
#include <string_view>

#include "diag.h"
#include "notify/transport.h"
#include "platform/root.h"
#include "text.h"

namespace qx {
namespace {

bool CurlReady() {
  static std::once_flag once;
  static bool ok = false;
  // The outcome of the single global set-up is kept; a failed set-up makes every later call fail
  // too.
  std::call_once(once, [] { ok = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK; });
  return ok;
}

struct CurlDeleter {
  void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
struct SlistDeleter {
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};

// The SMTP command that was in progress when a failure came: the
// response code alone does not say whether a 550 refused the sender, a
// recipient or the message.
enum class Stage { kGreeting, kAuth, kMailFrom, kRcptTo, kData, kMessage };

struct Transfer {
  std::vector<std::string_view> message;
  size_t piece = 0;   // the piece being sent
  size_t offset = 0;  // within it
  Stage stage = Stage::kGreeting;
  bool wantAuth = false;  // a method was asked for
  bool authSent = false;
  bool authMissing = false;  // stopped: the server offered no AUTH at all
};

// libcurl goes on without AUTH when the server offers none; a mail that
// asked for a method must not go out unauthenticated, so the transfer is
// stopped before MAIL FROM (and, should that hook be passed, before the
// first byte of the message).
bool StopWithoutAuth(Transfer* t) {
  // authMissing stays set once raised, so both hooks agree after the first abort.
  if (t->wantAuth && !t->authSent) t->authMissing = true;
  return t->authMissing;
}

int BeforeRequest(void* user, char*, char*, int, int) {
  return StopWithoutAuth(static_cast<Transfer*>(user)) ? CURL_PREREQFUNC_ABORT
                                                       : CURL_PREREQFUNC_OK;
}

size_t ReadMessage(char* buffer, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  if (StopWithoutAuth(t)) return CURL_READFUNC_ABORT;
  const size_t room = size * count;
  size_t n = 0;
  // Fills the buffer across piece boundaries: with room 10 and pieces "abc" and "defghijk", it
  // takes 3 then 7 and leaves offset 7 in the second piece.
  while (n < room && t->piece < t->message.size()) {
    std::string_view piece = t->message[t->piece];
    size_t take = std::min(room - n, piece.size() - t->offset);
    // An empty piece takes nothing and is skipped by the check below.
    if (take > 0) memcpy(buffer + n, piece.data() + t->offset, take);
    n += take;
    t->offset += take;
    if (t->offset == piece.size()) {
      ++t->piece;
      t->offset = 0;
    }
  }
  // Zero once every piece is sent, which libcurl reads as the end of the upload.
  return n;
}

bool StartsWithWord(const char* data, size_t size, std::string_view word) {
  if (size < word.size()) return false;
  // Case-insensitive against an upper-case word, so the word must be given in capitals.
  for (size_t i = 0; i < word.size(); ++i)
    if (std::toupper(static_cast<unsigned char>(data[i])) != word[i]) return false;
  // The word must end here, so a line such as "DATAX" does not match "DATA".
  return size == word.size() || data[word.size()] == ' ' || data[word.size()] == '\r' ||
         data[word.size()] == ':';
}

// Watches the commands libcurl sends to know the stage. Only the verb is
// looked at; AUTH continuation lines (credentials) are never kept.
int WatchDialogue(CURL*, curl_infotype type, char* data, size_t size, void* user) {
  auto* t = static_cast<Transfer*>(user);
  // HEADER_OUT carries the commands; DATA_OUT carries message bytes, and their first arrival marks
  // the message stage.
  if (type == CURLINFO_HEADER_OUT) {
    if (StartsWithWord(data, size, "AUTH")) {
      t->stage = Stage::kAuth;
      t->authSent = true;
    }
    else if (StartsWithWord(data, size, "MAIL")) t->stage = Stage::kMailFrom;
    else if (StartsWithWord(data, size, "RCPT")) t->stage = Stage::kRcptTo;
    else if (StartsWithWord(data, size, "DATA")) t->stage = Stage::kData;
  } else if (type == CURLINFO_DATA_OUT) {
    t->stage = Stage::kMessage;
  }
  return 0;
}

int MapFailure(CURLcode rc, long response, Stage stage) {
  switch (rc) {
    case CURLE_OK:
      return QX_OK;
    case CURLE_UNSUPPORTED_PROTOCOL:
    case CURLE_URL_MALFORMAT:
      return QX_ERR_BAD_ARGUMENT;
    case CURLE_COULDNT_RESOLVE_HOST:
      return QX_ERR_HOST_NOT_FOUND;
    case CURLE_COULDNT_CONNECT:
      return QX_ERR_CONNECT;
    case CURLE_OPERATION_TIMEDOUT:
      return QX_ERR_TIMEOUT;
    case CURLE_USE_SSL_FAILED:
      return QX_ERR_TLS_UNAVAILABLE;
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_CRL_BADFILE:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
    case CURLE_SSL_SHUTDOWN_FAILED:
    case CURLE_SSL_ENGINE_INITFAILED:
      return QX_ERR_TLS;
    case CURLE_OUT_OF_MEMORY:
      return QX_ERR_INTERNAL;
    case CURLE_LOGIN_DENIED:
      // 250: the mechanism is not among those the EHLO answer offered
      // (libcurl sends no AUTH at all); 504/534: the server refused the
      // mechanism; 535: wrong credentials.
      if (response == 0 || response == 250 || response == 504 || response == 534)
        return QX_ERR_AUTH_METHOD_REFUSED;
      // A 530 reply means the server requires authentication.
      if (response == 530) return QX_ERR_AUTH_REQUIRED;
      return QX_ERR_AUTH_FAILED;
    default:
      break;
  }
  // For the remaining curl codes a 530 reply still maps to authentication required.
  if (response == 530) return QX_ERR_AUTH_REQUIRED;
  // The reply code is checked before the connection codes so that a refusal is named by the
  // command it answered: a 550 while at RCPT gives QX_ERR_RECIPIENT_REFUSED.
  if (response >= 400) {
    switch (stage) {
      case Stage::kMailFrom: return QX_ERR_SENDER_REFUSED;
      case Stage::kRcptTo: return QX_ERR_RECIPIENT_REFUSED;
      case Stage::kData:
      case Stage::kMessage: return QX_ERR_MESSAGE_REFUSED;
      default: return QX_ERR_PROTOCOL;
    }
  }
  // With no refusing reply, the link itself failed.
  if (rc == CURLE_SEND_ERROR || rc == CURLE_RECV_ERROR || rc == CURLE_GOT_NOTHING)
    return QX_ERR_CONNECT;
  return QX_ERR_PROTOCOL;
}

const char* MechanismOf(int method) {
  switch (method) {
    case QX_AUTH_LOGIN: return "AUTH=LOGIN";
    case QX_AUTH_PLAIN: return "AUTH=PLAIN";
    case QX_AUTH_CRAM_MD5: return "AUTH=CRAM-MD5";
    case QX_AUTH_XOAUTH2: return "AUTH=XOAUTH2";
    default: return nullptr;
  }
}

bool IsHeloChar(unsigned char c) {
  return std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '[' || c == ']' || c == ':';
}

std::string UrlHost(const std::string& server) {
  // An IPv6 address needs brackets in a URL: "::1" becomes "[::1]", while "[::1]" is kept as it
  // is.
  if (server.find(':') != std::string::npos && server.front() != '[') return "[" + server + "]";
  return server;
}

}  // namespace

bool IsValidMailServer(const std::string& server) {
  if (server.empty() || server.size() > 255) return false;
  std::string_view s = server;
  if (s.front() == '[') {
    // "[]" fails the size check; the brackets must enclose at least one character.
    if (s.back() != ']' || s.size() < 3) return false;
    s = s.substr(1, s.size() - 2);
  }
  for (unsigned char c : s)
    if (!std::isalnum(c) && c != '.' && c != '-' && c != '_' && c != ':') return false;
  return true;
}

int SendSmtp(const SmtpRequest& req, const Settings& settings) {
  if (!CurlReady()) return QX_ERR_INTERNAL;
  std::unique_ptr<CURL, CurlDeleter> curl(curl_easy_init());
  if (!curl) return QX_ERR_INTERNAL;
  CURL* c = curl.get();

  std::string helo = settings.smtpHeloName.empty() ? LocalHostName() : settings.smtpHeloName;
  for (unsigned char ch : helo)
    if (!IsHeloChar(ch)) {
      helo = "localhost";
      break;
    }
  // Only port 465 uses implicit TLS; every other port starts plain and relies on CURLOPT_USE_SSL.
  bool implicitTls = req.port == 465;
  std::string url = std::string(implicitTls ? "smtps://" : "smtp://") + UrlHost(req.server) +
                    ":" + std::to_string(req.port) + "/" + helo;

  std::unique_ptr<curl_slist, SlistDeleter> rcpt;
  for (const std::string& to : req.envelopeTo) {
    // On failure the old list stays with rcpt and is freed on return. On success it is released
    // before reset because the new head may be the same pointer, and reset would free it.
    curl_slist* next = curl_slist_append(rcpt.get(), ("<" + to + ">").c_str());
    if (next == nullptr) return QX_ERR_INTERNAL;
    rcpt.release();
    rcpt.reset(next);
  }
  std::string from = "<" + req.envelopeFrom + ">";
  // Empty settings leave the options unset, so libcurl uses its default store.
  std::string caFile = settings.smtpCaFile.empty() ? "" : zel::platform::RootedPath(settings.smtpCaFile);
  std::string caPath = settings.smtpCaPath.empty() ? "" : zel::platform::RootedPath(settings.smtpCaPath);

  Transfer transfer;
  transfer.message = req.message;
  transfer.wantAuth = MechanismOf(req.method) != nullptr;
  // Zeroed so the message logged below is empty when libcurl wrote none.
  char errorBuffer[CURL_ERROR_SIZE] = {};

  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "smtp,smtps");
  // Keeps libcurl from using signals for its time-outs, since calls may run on several threads.
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, errorBuffer);
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, long(settings.smtpConnectTimeoutMs));
  curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, long(settings.smtpTimeoutMs));
  // kTry continues in plain text when STARTTLS is not offered; kRequire fails with
  // CURLE_USE_SSL_FAILED, which is mapped to QX_ERR_TLS_UNAVAILABLE.
  curl_easy_setopt(c, CURLOPT_USE_SSL, settings.smtpStartTls == StartTls::kRequire
                                           ? long(CURLUSESSL_ALL)
                                           : long(CURLUSESSL_TRY));
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
  if (!caFile.empty()) curl_easy_setopt(c, CURLOPT_CAINFO, caFile.c_str());
  if (!caPath.empty()) curl_easy_setopt(c, CURLOPT_CAPATH, caPath.c_str());
  curl_easy_setopt(c, CURLOPT_MAIL_FROM, from.c_str());
  curl_easy_setopt(c, CURLOPT_MAIL_RCPT, rcpt.get());
  curl_easy_setopt(c, CURLOPT_UPLOAD, 1L);
  size_t messageSize = 0;
  for (std::string_view piece : req.message) messageSize += piece.size();
  // The upload size is the sum of the piece sizes.
  curl_easy_setopt(c, CURLOPT_INFILESIZE_LARGE, curl_off_t(messageSize));
  curl_easy_setopt(c, CURLOPT_READFUNCTION, ReadMessage);
  curl_easy_setopt(c, CURLOPT_READDATA, &transfer);
  curl_easy_setopt(c, CURLOPT_DEBUGFUNCTION, WatchDialogue);
  curl_easy_setopt(c, CURLOPT_DEBUGDATA, &transfer);
  curl_easy_setopt(c, CURLOPT_VERBOSE, 1L);  // feeds WatchDialogue; prints nothing itself
  curl_easy_setopt(c, CURLOPT_PREREQFUNCTION, BeforeRequest);
  curl_easy_setopt(c, CURLOPT_PREREQDATA, &transfer);

  if (const char* mechanism = MechanismOf(req.method)) {
    curl_easy_setopt(c, CURLOPT_USERNAME, req.user.c_str());
    curl_easy_setopt(c, CURLOPT_LOGIN_OPTIONS, mechanism);
    // For XOAUTH2 the password field holds the bearer token.
    if (req.method == QX_AUTH_XOAUTH2)
      curl_easy_setopt(c, CURLOPT_XOAUTH2_BEARER, req.password.c_str());
    else
      curl_easy_setopt(c, CURLOPT_PASSWORD, req.password.c_str());
  }

  CURLcode rc = curl_easy_perform(c);
  long response = 0;
  // Stays zero when the server never replied.
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &response);
  // A stop by the auth guard is checked first, because the abort it causes would otherwise map
  // through the generic curl code.
  int status = transfer.authMissing ? QX_ERR_AUTH_METHOD_REFUSED
                                    : MapFailure(rc, response, transfer.stage);
  if (status != QX_OK)
    Diag(settings, "mail to %s:%u failed: curl %d, response %ld, status %d (%s)",
         req.server.c_str(), unsigned(req.port), int(rc), response, status, errorBuffer);
  return status;
}

}  // namespace qx
