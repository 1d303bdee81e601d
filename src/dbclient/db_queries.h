// The queries put to the database service: counts, distinct-source counts,
// the virus detection list, failed-action counts and lists, and the
// spyware and C&C callback result files. Each call builds one command text,
// runs it over the command channel with its own request id and callback
// socket, and hands back a count or the raw UTF-16LE answer bytes.
//
// All return true when the request was sent and an answer fetched; output
// arguments are written only on success. Date texts are "YYYYMMDD" and time
// texts "HHMMSS" in local time (null means empty). Times are epoch seconds.
// Thread-safe: no shared state.
#pragma once

#include <cstdint>
#include <string>

#include "dbclient/pipe_server.h"

// Local date and time texts to epoch seconds, with the daylight-saving rule
// in force on that date; 0 for an empty date, a year before 1970 or a
// failed conversion.
int64_t ConvertDateTime(const char* dateText, const char* timeText);

bool dbCountVirus(const char* dateText, const char* timeText, uint32_t* count, int64_t endTime);
bool dbCountSpyware(const char* dateText, const char* timeText, uint32_t* count, int64_t endTime);
bool dbCountUniqueVirusOnlySrc(const char* dateText, const char* timeText, uint32_t* count);
bool dbCountUniqueSpywareLogSrc(const char* dateText, const char* timeText, uint32_t* count);
// The two list queries take an optional observer of the answer's bytes as
// they arrive (CPipeServer::FetchCmd), for a caller that reads a long list
// while the rest is still coming. With an observer and a null answer, the
// answer is not kept at all.
bool dbExportVirus(std::string* answer, const char* dateText, const char* timeText,
                   const CPipeServer::BytesSeen& onBytes = {});
bool dbGetActFailedVirusLogCount(uint32_t* count, int64_t start, int64_t end);
bool dbGetActFailedVirusLogInfo(std::string* answer, int64_t start, int64_t end,
                                uint32_t selector, uint8_t flag,
                                const CPipeServer::BytesSeen& onBytes = {});
bool dbQuerySpywareLog(std::string* answer, uint32_t* total, int64_t start, int64_t end,
                       uint32_t selector, const char* targetText, int number,
                       const char* extraText, uint8_t flag);
bool dbQueryCCCALogW(std::string* answer, int64_t start, int64_t end, const char* targetText,
                     const char* extraText, int callbackType, int riskLevel, int action,
                     int logSource, bool byReceiveTime, uint8_t flag);

// Reads a result file named by the service whole into *answer and deletes
// it. Only a regular file directly inside Local_Path + "temp/" is accepted,
// opened without following a symbolic link; any other name is refused
// (traced), and the file is left alone. False when the file is refused or
// cannot be looked up, opened or read; *answer is then untouched, except
// after a failed read.
bool readResultFile(std::string* answer, const char* fileName);

// Replaces every query's time-out (600 s, 9000 s) by `seconds` so that tests
// of a silent service end quickly; 0 restores the defaults. Thread-safe.
void SetDbQueryTimeoutForTesting(uint32_t seconds);
