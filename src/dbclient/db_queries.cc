/*
 * Turns each database query into a command text, runs it through SendAndRecv and a fresh
 * CPipeServer, and reads back the answer. Run is the shared path. FetchList leaves the caller's
 * answer untouched on failure. CountCommand and ParseCount reduce an answer to its leading number.
 * FetchResultFileName reads a total and a file name, which readResultFile then loads. Every
 * time-out passes through Timeout, so the one atomic set by SetDbQueryTimeoutForTesting replaces
 * all of them.
 */
#include "dbclient/db_queries.h"

#include <time.h>

#include <atomic>
#include <string>

#include "common/mbwc.h"
#include "common/trace.h"
#include "dbclient/cmd_protocol.h"
#include "dbclient/pipe_server.h"
#include "dbclient/send_and_recv.h"

namespace {

// The count queries also use the list time-out. The longer one is for queries whose answer is a
// result file.
constexpr uint32_t kListTimeoutSeconds = 600;
constexpr uint32_t kFileTimeoutSeconds = 9000;

// 0 means no override. Relaxed ordering is enough because the value is read as a lone number with
// no other data tied to it.
std::atomic<uint32_t> g_timeoutOverride{0};

uint32_t Timeout(uint32_t seconds) {
  uint32_t override = g_timeoutOverride.load(std::memory_order_relaxed);
  return override != 0 ? override : seconds;
}

// A caller's narrow text in the ANSI code page as UTF-16 (null is empty).
std::u16string Widen(const char* text) {
  if (text == nullptr) return {};
  return MBWC::MBToWString(text, nullptr, 0, 0);
}

// An end of -1 stands for the current time. For example, dbCountVirus(..., -1) counts up to the
// moment of the call.
int64_t EndOrNow(int64_t end) { return end == -1 ? static_cast<int64_t>(time(nullptr)) : end; }

// The start (and end) of a count or export request as its parameter text:
// "%d\t%d", or "%d" without an end.
std::u16string WindowText(const char* dateText, const char* timeText, const int64_t* end) {
  CCmdProtocol text;
  // ConvertDateTime yields 0 for an empty date, so a null date text gives a window that starts at
  // 0.
  text.AppendTime(ConvertDateTime(dateText, timeText));
  if (end != nullptr) text.AppendTime(*end);
  return text.GetText();
}

// Runs one request; *answer receives the raw answer bytes (null: only
// `onBytes`, which must then be given, sees them).
bool Run(const CCmdProtocol& request, int32_t requestId, uint32_t timeoutSeconds,
         std::string* answer, const CPipeServer::BytesSeen& onBytes = {}) {
  CPipeServer server;
  if (!SendAndRecv(request.GetText(), requestId, server, Timeout(timeoutSeconds), u""))
    return false;
  // With an answer string, the bytes are collected into it and also shown to onBytes. Without one,
  // only the observer overload runs, which is why a null answer needs an observer.
  if (answer != nullptr ? !server.FetchCmd(*answer, onBytes) : !server.FetchCmd(onBytes)) {
    ZEL_TRACE(5, "PipeServer.FetchCmd Failed!");
    return false;
  }
  return true;
}

// Runs a list request. *answer is replaced only when it worked; with a null
// answer and an observer, the answer goes to the observer alone.
bool FetchList(const CCmdProtocol& request, int32_t id, std::string* answer,
               const CPipeServer::BytesSeen& onBytes) {
  // A null answer with an observer streams to the observer without buffering. A null answer with
  // no observer still runs the request, into a local reply that is then dropped.
  if (answer == nullptr && onBytes)
    return Run(request, id, kListTimeoutSeconds, nullptr, onBytes);
  // The reply is built locally and moved in only after success, so a failed fetch leaves *answer
  // as it was.
  std::string reply;
  if (!Run(request, id, kListTimeoutSeconds, &reply, onBytes)) return false;
  if (answer != nullptr) *answer = std::move(reply);
  return true;
}

// The leading decimal number of a count answer; 0 when there is none.
uint32_t ParseCount(std::string answer) {
  // Two zero bytes are appended so the answer ends with a UTF-16 null before it is read with a
  // length of -1. An answer with no leading digits gives a count of 0.
  answer.append(2, '\0');
  CCmdProtocol text(answer.data(), -1);
  return static_cast<uint32_t>(text.ExtractNumber());
}

// dbCountCommand: command, id, the window text, the trailing unsigned 0.
bool CountCommand(const char16_t* command, const std::u16string& window, uint32_t* count) {
  int32_t id = static_cast<int32_t>(makeRequestId());
  CCmdProtocol request;
  // The whole window text goes in as one parameter after the id, followed by an unsigned 0.
  request.Append(command).Append(id).Append(window).Append(uint32_t{0});
  std::string answer;
  if (!Run(request, id, kListTimeoutSeconds, &answer)) return false;
  // count may be null. The request still runs, and its answer is dropped.
  if (count != nullptr) *count = ParseCount(answer);
  return true;
}

// The answer of a file-answer query: the total, a TAB, the file name.
bool FetchResultFileName(const CCmdProtocol& request, int32_t id, uint32_t* total,
                         std::string* fileName) {
  std::string reply;
  if (!Run(request, id, kFileTimeoutSeconds, &reply)) return false;
  // Unlike ParseCount, the reply is read with its exact size, so no terminator is appended here.
  CCmdProtocol text(reply.data(), static_cast<int>(reply.size()));
  *total = static_cast<uint32_t>(text.ExtractNumber());
  std::u16string name = text.Extract();
  while (!name.empty() && name.back() == u'\0') name.pop_back();
  *fileName = name.empty() ? std::string() : MBWC::WCToMB(name.c_str(), nullptr, 0, 0);
  return true;
}

}  // namespace

void SetDbQueryTimeoutForTesting(uint32_t seconds) {
  g_timeoutOverride.store(seconds, std::memory_order_relaxed);
}

bool dbCountVirus(const char* dateText, const char* timeText, uint32_t* count, int64_t endTime) {
  int64_t end = EndOrNow(endTime);
  // The plain counts send the window with an end time. The distinct-source counts below send the
  // start alone.
  return CountCommand(u"DB_COUNT_VIRUS", WindowText(dateText, timeText, &end), count);
}

bool dbCountSpyware(const char* dateText, const char* timeText, uint32_t* count,
                    int64_t endTime) {
  int64_t end = EndOrNow(endTime);
  return CountCommand(u"DB_COUNT_SPYWARE", WindowText(dateText, timeText, &end), count);
}

bool dbCountUniqueVirusOnlySrc(const char* dateText, const char* timeText, uint32_t* count) {
  return CountCommand(u"DB_COUNT_UNIQUE_VIRUSONLY_SRC", WindowText(dateText, timeText, nullptr),
                      count);
}

bool dbCountUniqueSpywareLogSrc(const char* dateText, const char* timeText, uint32_t* count) {
  return CountCommand(u"DB_COUNT_UNIQUE_SPYWARELOG_SRC", WindowText(dateText, timeText, nullptr),
                      count);
}

bool dbExportVirus(std::string* answer, const char* dateText, const char* timeText,
                   const CPipeServer::BytesSeen& onBytes) {
  int32_t id = static_cast<int32_t>(makeRequestId());
  CCmdProtocol request;
  // Same parameter shape as CountCommand, but the answer is the list itself rather than a number.
  request.Append(u"DB_EXPORT_VIRUS").Append(id).Append(WindowText(dateText, timeText, nullptr))
      .Append(uint32_t{0});
  return FetchList(request, id, answer, onBytes);
}

bool dbGetActFailedVirusLogCount(uint32_t* count, int64_t start, int64_t end) {
  int32_t id = static_cast<int32_t>(makeRequestId());
  CCmdProtocol request;
  // Here start and end arrive as epoch seconds, not as date and time texts.
  request.Append(u"DB_GET_ACT_FAILED_VIRUS_LOG_COUNT").Append(id).AppendTime(start)
      .AppendTime(end);
  std::string answer;
  if (!Run(request, id, kListTimeoutSeconds, &answer)) return false;
  if (count != nullptr) *count = ParseCount(answer);
  return true;
}

bool dbGetActFailedVirusLogInfo(std::string* answer, int64_t start, int64_t end,
                                uint32_t selector, uint8_t flag,
                                const CPipeServer::BytesSeen& onBytes) {
  int32_t id = static_cast<int32_t>(makeRequestId());
  CCmdProtocol request;
  request.Append(u"DB_GET_ACT_FAILED_VIRUS_LOG_INFO").Append(id).AppendTime(start)
      .AppendTime(end).Append(static_cast<int32_t>(selector)).Append(int32_t{flag});
  return FetchList(request, id, answer, onBytes);
}

bool dbQuerySpywareLog(std::string* answer, uint32_t* total, int64_t start, int64_t end,
                       uint32_t selector, const char* targetText, int number,
                       const char* extraText, uint8_t flag) {
  int32_t id = static_cast<int32_t>(makeRequestId());
  CCmdProtocol request;
  // The parameter order differs from the argument order: times, selector, number, extra text,
  // flag, and the target text last.
  request.Append(u"DB_QUERY_SPYWARE_LOG_NATIVE").Append(id).AppendTime(start).AppendTime(end)
      .Append(static_cast<int32_t>(selector)).Append(int32_t{number}).Append(Widen(extraText))
      .Append(int32_t{flag}).Append(Widen(targetText));
  uint32_t fileTotal = 0;
  std::string fileName;
  if (!FetchResultFileName(request, id, &fileTotal, &fileName)) return false;
  if (total != nullptr) *total = fileTotal;
  std::string unused;
  // With a null answer, the file is still read, into a throwaway string, so readResultFile also
  // deletes it.
  readResultFile(answer != nullptr ? answer : &unused, fileName.c_str());
  return true;
}

bool dbQueryCCCALogW(std::string* answer, int64_t start, int64_t end, const char* targetText,
                     const char* extraText, int callbackType, int riskLevel, int action,
                     int logSource, bool byReceiveTime, uint8_t flag) {
  int32_t id = static_cast<int32_t>(makeRequestId());
  CCmdProtocol request;
  // byReceiveTime only changes the command name. The parameters are the same for both.
  request.Append(byReceiveTime ? u"DB_QUERY_CCCA_LOG_BY_RECV_TIME" : u"DB_QUERY_CCCA_LOG")
      .Append(id).AppendTime(start).AppendTime(end).Append(Widen(extraText))
      .Append(int32_t{callbackType}).Append(int32_t{riskLevel}).Append(int32_t{action})
      .Append(int32_t{logSource}).Append(int32_t{flag}).Append(Widen(targetText));
  uint32_t total = 0;
  std::string fileName;
  if (!FetchResultFileName(request, id, &total, &fileName)) return false;
  ZEL_TRACE(8, "dbQueryCCCALogW FileName-- [%s], total=%d", fileName.c_str(),
            static_cast<int>(total));
  std::string unused;
  std::string* out = answer != nullptr ? answer : &unused;
  readResultFile(out, fileName.c_str());
  // Two zero bytes end this answer with a UTF-16 null. The spyware answer gets none.
  out->append(2, '\0');
  return true;
}
