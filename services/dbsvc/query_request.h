// The request texts the database service understands, parsed and checked.
// A request is "COMMAND\tID\t..." in UTF-16; each command has a fixed list
// of fields (README.md). Parsing is strict: a field that is missing or
// extra, a number that is not a plain decimal, a time outside
// 0 .. 2147483647 or a parameter outside its range refuses the request
// with a reason. Pure functions; thread-safe.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace zel::dbsvc {

enum class Command {
  kCountVirus,
  kCountSpyware,
  kCountUniqueVirusSrc,
  kCountUniqueSpywareSrc,
  kExportVirus,
  kActFailedCount,
  kActFailedInfo,
  kQuerySpyware,
  kQueryCcca,
  kQueryCccaByRecvTime,
};

struct Query {
  Command command = Command::kCountVirus;
  std::u16string name;
  int32_t id = 0;
  int64_t start = 0;
  int64_t end = 0;
  bool hasEnd = false;
  uint32_t selector = 0;        // failed-action info: class mask; spyware: 0..3
  int32_t number = -1;          // spyware: most records to list, negative = all
  std::u16string extra;         // computer name filter, "" = every computer
  int32_t flag = 0;             // order: 0 by receive time, 1 by log time
  std::u16string scope;         // target: "ROOT" or a domain name
  std::u16string scopeGuid;     // target: the domain's GUID (nil GUID = any)
  int32_t callbackType = 0;     // C&C filters, 0 = any
  int32_t riskLevel = 0;
  int32_t action = 0;
  int32_t logSource = 0;
};

// Parses `text`. True and *out, or false and *why (for the service's log).
// out->id is set as soon as the second field is a number, so that a
// refused request can still be named in the log.
bool ParseQuery(std::u16string_view text, Query* out, std::string* why);

// Whether the command answers with a result file ("total\tpath").
bool IsFileAnswer(Command command);

}  // namespace zel::dbsvc
