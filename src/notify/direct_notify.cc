// The direct notifications: one mail, event-log entry or SNMP trap from a
// message template and its arguments, handed to the transport library.
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "common/trace.h"
#include "common/trace_levels.h"
#include "notify/direct_message.h"
#include "notify/event_log.h"
#include "notify/snmp_send.h"
#include "notify/transport.h"
#include "notify/utf8_text.h"
#include "platform/codepage.h"
#include "zelnotify.h"
#include "zelshare/zelshare.h"

namespace {

constexpr size_t kSubjectCapacity = 1024;
// ISO-2022-JP needs more room than the ANSI text: every character may
// bring a 3-byte escape, and a half-width katakana byte becomes a pair.
constexpr size_t kJisGrowth = 8;

void TraceNoMemory() { ZEL_TRACE(zel::trace::kLevelError, "allocate memory error"); }

// Runs an export's body so that no exception leaves the library; running
// out of memory gives `onNoMemory`.
template <typename Body>
int32_t Guarded(int32_t onNoMemory, Body&& body) {
  try {
    return body();
  } catch (const std::bad_alloc&) {
    TraceNoMemory();
    return onNoMemory;
  } catch (...) {
    return QX_ERR_INTERNAL;
  }
}

// The sender as the transport takes it: an address stays as it is, a name
// alone goes in double quotes.
std::string MailSender(const char* sender) {
  std::string from = sender != nullptr ? sender : "";
  if (from.find('@') == std::string::npos) from = "\"" + from + "\"";
  return from;
}

// Joins the lines of a folded header value: CR LF before a blank goes.
// The encoder folds long subjects between encoded words, but the transport
// takes the subject as one line (it refuses CR and LF there, and folds the
// header itself); a blank between encoded words means nothing.
void UnfoldHeader(char* text) {
  char* out = text;
  for (const char* in = text; *in != '\0'; ++in) {
    if (in[0] == '\r' && in[1] == '\n' && (in[2] == ' ' || in[2] == '\t')) {
      ++in;  // skip CR LF, keep the blank
      continue;
    }
    *out++ = *in;
  }
  *out = '\0';
}

// The subject, at most 1023 bytes cut at a character boundary, RFC
// 2047-encoded in its 1024-byte buffer.
void EncodeSubject(const char* subject, char (&buffer)[kSubjectCapacity]) {
  std::memset(buffer, 0, sizeof buffer);
  if (subject != nullptr) {
    size_t len = zel::platform::CutAtCharBoundary(subject, std::strlen(subject),
                                                   kSubjectCapacity - 1);
    std::memcpy(buffer, subject, len);
  }
  zel_Rfc2047SubjectConvert(buffer, kSubjectCapacity);
  UnfoldHeader(buffer);
}

int32_t SendMail(const char* server, int32_t port, const char* subject, const char* sender,
                 const char* recipients, char* messageTemplate, int32_t kind,
                 const int32_t* numericArgs, const NotifyStringArgs* textArgs, int32_t unused) {
  std::string from = MailSender(sender);
  ZEL_TRACE(zel::trace::kLevelInfo, "[NodifyByEmail] strFrom = %s", from.c_str());

  DirectMessage message;
  if (!ExpandDirectMessage("NodifyByEmail", messageTemplate, kind, numericArgs, textArgs, unused,
                           &message)) {
    TraceNoMemory();
    return 0;
  }

  char encodedSubject[kSubjectCapacity];
  EncodeSubject(subject, encodedSubject);

  std::string body;
  const char* charset = "utf-8";
  if (zel::platform::SystemLanguageId() == zel::platform::kLangJapanese) {
    size_t capacity = message.length * kJisGrowth + kJisGrowth;
    body.assign(capacity, '\0');
    std::memcpy(body.data(), message.text.get(), message.length);
    zel_ConvertSJIStoJIS(body.data(), capacity);
    body.resize(std::strlen(body.c_str()));
    charset = "iso-2022-jp";
  } else if (!AnsiToUtf8(message.text.get(), &body)) {
    ZEL_TRACE(zel::trace::kLevelError, "[NodifyByEmail] the message cannot be converted to UTF-8");
    return QX_ERR_INTERNAL;
  }

  int32_t rc = SendEMail(server, static_cast<uint16_t>(port), encodedSubject, from.c_str(),
                         recipients, body.c_str(), nullptr, charset, nullptr, nullptr);
  ZEL_TRACE(8, "[NodifyByEmail] mail boxy(%d)(%s)", rc, message.text.get());
  return rc;
}

}  // namespace

extern "C" {

ZEL_EXPORT int32_t NodifyByEmail(const char* server, int32_t port, const char* subject,
                                 const char* sender, const char* recipients,
                                 char* messageTemplate, int32_t kind,
                                 const int32_t* numericArgs, const NotifyStringArgs* textArgs,
                                 int32_t unused) {
  return Guarded(0, [&] {
    return SendMail(server, port, subject, sender, recipients, messageTemplate, kind,
                    numericArgs, textArgs, unused);
  });
}

ZEL_EXPORT int32_t NodifyByEventLog(int32_t eventType, int32_t eventId, char* messageTemplate,
                                    int32_t kind, const int32_t* numericArgs,
                                    const NotifyStringArgs* textArgs, int32_t unused) {
  return Guarded(QX_ERR_INTERNAL, [&] {
    DirectMessage message;
    if (!ExpandDirectMessage("NodifyByEventLog", messageTemplate, kind, numericArgs, textArgs,
                             unused, &message)) {
      TraceNoMemory();
      return static_cast<int32_t>(QX_ERR_INTERNAL);
    }
    return ReportEventMessage(eventType, EventCategoryOf(eventId), message.text.get());
  });
}

ZEL_EXPORT int32_t NodifyBySNMP(char* host, int32_t trapCode, const char* community,
                                char* messageTemplate, int32_t kind, const int32_t* numericArgs,
                                const NotifyStringArgs* textArgs, int32_t unused) {
  return Guarded(QX_ERR_INTERNAL, [&] {
    DirectMessage message;
    if (!ExpandDirectMessage("NodifyBySNMP", messageTemplate, kind, numericArgs, textArgs,
                             unused, &message)) {
      TraceNoMemory();
      return static_cast<int32_t>(QX_ERR_INTERNAL);
    }
    return SendTrapMessage(host, trapCode, community, message.text.get());
  });
}

}  // extern "C"
