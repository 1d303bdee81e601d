// zelctl log-level: sets or shows the trace level filter that every process
// of the server reads from the shared level map.
#include <errno.h>
#include <stdio.h>
#include <strings.h>

#include <string>
#include <system_error>

#include "command.h"
#include "platform/level_map.h"

namespace zelctl {
namespace {

// Usage text; it goes to stdout for --help and to stderr for usage errors.
constexpr char kLogLevelUsage[] =
    "usage: zelctl log-level [F|E|W|I|D|all]\n"
    "  F|E|W|I|D  traces of that level and the more important ones pass\n"
    "             (fatal, error, warning, information, debug)\n"
    "  all        the filter is off: every trace passes\n"
    "  without an argument, prints the current setting\n";

// Each level letter and the rank of its class.
struct LevelRank {
  char letter;
  int16_t rank;
};
// Rank per level letter. RunLogLevel turns the rank into a map value with LevelFilterValue, and
// Show turns it back into a letter with LevelFilterRank.
constexpr LevelRank kLevelRanks[] = {{'F', 2}, {'E', 4}, {'W', 5}, {'I', 7}, {'D', 9}};

std::string ErrorText(int rc) { return std::generic_category().message(rc); }

// A missing level map file is shown as "all" and is not an error. A file that is not a level map
// exits with kFailed.
int Show() {
  using namespace zel::platform;
  uint32_t value = 0;
  int rc = ReadLevelMapFile(&value);
  if (rc == ENOENT) {
    printf("all (no level map)\n");
    return kOk;
  }
  if (rc == EINVAL) return Fail(kFailed, LevelMapPath() + " is not a level map");
  if (rc != 0) return Fail(kFailed, LevelMapPath() + ": " + ErrorText(rc));
  // Filter off: every trace passes. The raw value is printed too.
  if (!LevelFilterIsOn(value)) {
    printf("all (0x%08X)\n", value);
    return kOk;
  }
  // Finds the letter whose rank equals the map's rank.
  for (const LevelRank& l : kLevelRanks) {
    if (l.rank == LevelFilterRank(value)) {
      printf("%c (0x%08X)\n", l.letter, value);
      return kOk;
    }
  }
  // A map holding a rank not in the table, such as one written by something other than this
  // command, is shown as a number.
  printf("rank %d (0x%08X)\n", LevelFilterRank(value), value);
  return kOk;
}

int RunLogLevel(const Args& args) {
  using namespace zel::platform;
  if (args.empty()) return Show();
  if (args[0] == "--help") {
    fputs(kLogLevelUsage, stdout);
    return kOk;
  }
  if (args.size() != 1) {
    fputs(kLogLevelUsage, stderr);
    return Fail(kUsage, "log-level takes one level");
  }
  const std::string& level = args[0];
  uint32_t value = 0;
  // "all" in any case leaves value at 0, and that 0 is what gets written.
  bool known = strcasecmp(level.c_str(), "all") == 0;
  for (const LevelRank& l : kLevelRanks) {
    // Single letters only, in either case: 'e' equals 'E' + ('a' - 'A').
    if (level.size() == 1 && (level[0] == l.letter || level[0] == l.letter + ('a' - 'A'))) {
      value = LevelFilterValue(l.rank);
      known = true;
    }
  }
  if (!known) {
    fputs(kLogLevelUsage, stderr);
    return Fail(kUsage, "unknown level '" + level + "'");
  }
  // Writing happens only after the argument is fully validated.
  if (int rc = WriteLevelMap(value); rc != 0)
    return Fail(kFailed, "cannot write " + LevelMapPath() + ": " + ErrorText(rc));
  return kOk;
}

Command logLevel{"log-level", "set or show the trace level filter", RunLogLevel};

}  // namespace
}  // namespace zelctl
