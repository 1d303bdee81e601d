// Placeholder until the query operations are built: every query fails, as
// when no database service answers.
#include "dbclient/db_queries.h"

int64_t ConvertDateTime(const char*, const char*) { return 0; }
bool dbCountVirus(const char*, const char*, uint32_t*, int64_t) { return false; }
bool dbCountSpyware(const char*, const char*, uint32_t*, int64_t) { return false; }
bool dbCountUniqueVirusOnlySrc(const char*, const char*, uint32_t*) { return false; }
bool dbCountUniqueSpywareLogSrc(const char*, const char*, uint32_t*) { return false; }
bool dbExportVirus(std::string*, const char*, const char*) { return false; }
bool dbGetActFailedVirusLogCount(uint32_t*, int64_t, int64_t) { return false; }
bool dbGetActFailedVirusLogInfo(std::string*, int64_t, int64_t, uint32_t, uint8_t) { return false; }
bool dbQuerySpywareLog(std::string*, uint32_t*, int64_t, int64_t, uint32_t, const char*, int,
                       const char*, uint8_t) {
  return false;
}
bool dbQueryCCCALogW(std::string*, int64_t, int64_t, const char*, const char*, int, int, int,
                     int, bool, uint8_t) {
  return false;
}
bool readResultFile(std::string*, const char*) { return false; }
