// The "LOG_WRITE" client (common/log_write.h): one connection and one
// message per trace, bounded in time, never tracing through itself.
#include <new>
#include <string>
#include <string_view>

#include "common/debug_notice.h"
#include "common/log_write.h"
#include "common/trace.h"
#include "common/trace_state.h"
#include "dbclient/cmd_protocol.h"
#include "dbclient/pipe_client.h"
#include "dbclient/wire.h"
#include "platform/codepage.h"
#include "platform/win_error.h"

namespace zel::trace {
namespace {

// The notice level for the client's own failures, which go to DebugNotice rather than through the
// trace.
constexpr unsigned kNoticeLevel = 5;

struct LogWriteFields {
  int64_t time;
  uint32_t processId;
  uint32_t threadId;
  int level;
  std::u16string_view sourceFile;
  int line;
  std::u16string_view text;
};

// Fields go in the order the log service splits them, with level and line narrowed to int32. The
// text is then encoded as UTF-16LE with its NUL.
std::string BuildMessage(const LogWriteFields& f) {
  CCmdProtocol command;
  command.Append(kLogWriteCommand)
      .AppendTime(f.time)
      .Append(f.processId)
      .Append(f.threadId)
      .Append(static_cast<int32_t>(f.level))
      .Append(f.sourceFile)
      .Append(static_cast<int32_t>(f.line))
      .Append(f.text);
  return zel::dbclient::Utf16LeBytes(command.GetText(), /*withNul=*/true);
}

// Called with the thread marked as sending (SendGuard).
bool Send(const LogWriteFields& fields) {
  // The message is built before connecting, so an allocation failure, which the callers catch,
  // happens before any connection is opened.
  std::string message = BuildMessage(fields);
  CPipeClient client;
  client.SetTimeout(kLogWriteSendTimeoutSeconds);
  if (!client.Connect(kLogServerPipeName)) {
    uint32_t err = client.GetLastError();
    // File-not-found means no log service is listening; TakeLogServerNotice decides whether that
    // notice is shown.
    if (err == zel::platform::kWinFileNotFound) {
      if (TakeLogServerNotice())
        DebugNotice(kNoticeLevel, "Need to Start LogServer for turn on debug log.");
      return false;
    }
    DebugNotice(kNoticeLevel, "Initial pipe client failed! err=%d", static_cast<int>(err));
    return false;
  }
  uint32_t count = static_cast<uint32_t>(message.size());
  if (!client.Write(message.data(), &count)) {
    DebugNotice(kNoticeLevel, "pipe send failed!. err=%d", static_cast<int>(client.GetLastError()));
    return false;
  }
  client.Close();
  return true;
}

// Converts from the ANSI code page; a null pointer gives an empty field.
std::u16string Widen(const char* narrow) {
  std::u16string wide;
  if (narrow != nullptr) zel::platform::ToWide(zel::platform::kCodePageAnsi, narrow, &wide);
  return wide;
}

}  // namespace
}  // namespace zel::trace

using namespace zel::trace;

bool SendLogWrite(int64_t time, uint32_t processId, uint32_t threadId, int level,
                  const char* sourceFile, int line, const char* text) {
  // A guard that was not entered means this thread is already sending, so a trace raised inside
  // Send returns false instead of recursing.
  SendGuard guard;
  if (!guard.entered()) return false;
  try {
    std::u16string source = Widen(sourceFile);
    std::u16string wideText = Widen(text);
    return Send({time, processId, threadId, level, source, line, wideText});
  } catch (const std::bad_alloc&) {
    return false;
  }
}

bool SendLogWriteW(int64_t time, uint32_t processId, uint32_t threadId, int level,
                   const char16_t* sourceFile, int line, const char16_t* text) {
  SendGuard guard;
  if (!guard.entered()) return false;
  try {
    // Null pointers are sent as empty fields.
    return Send({time, processId, threadId, level, sourceFile != nullptr ? sourceFile : u"", line,
                 text != nullptr ? text : u""});
  } catch (const std::bad_alloc&) {
    return false;
  }
}
