// zelctl db: fills and inspects the database service's detection store
// ($ZEL_ROOT/var/lib/zel/detections.db). The service may run meanwhile:
// each import or seed is one transaction, so it sees all rows or none.
#include <stdio.h>
#include <stdlib.h>

#include <cerrno>
#include <string>
#include <vector>

#include "command.h"
#include "platform/file_util.h"
#include "store/detection_db.h"
#include "store/log_import.h"
#include "store/log_seed.h"

namespace zelctl {
namespace {

using zel::dbsvc::Db;
using zel::dbsvc::LogSpec;

// Usage text for all three subcommands; Usage prints it on stderr, while --help prints it on
// stdout and exits 0.
constexpr char kDbUsage[] =
    "usage: zelctl db import KIND FILE\n"
    "       zelctl db seed [--kind KIND|all] [--count N] [--computers N]\n"
    "                      [--start EPOCH] [--span SECONDS] [--seed N]\n"
    "       zelctl db stats\n"
    "  KIND is virus, spyware or ccca.\n"
    "  import  reads TSV or JSON lines (one log per line; formats in\n"
    "          services/dbsvc/README.md); a file with any bad row is refused\n"
    "          whole, with the line numbers, and nothing is imported\n"
    "  seed    adds synthetic logs; the same options give the same rows\n"
    "          (defaults: all kinds, 1000 rows each, 50 computers,\n"
    "          start 1700000000, span 86400, seed 1)\n"
    "  stats   prints, per kind, the number of logs and their time range\n"
    "  The store is $ZEL_ROOT/var/lib/zel/detections.db (made when missing).\n";

// Prints the usage text before the message, then returns Fail's kUsage code, so callers can write
// `return Usage(...)`.
int Usage(const std::string& message) {
  fputs(kDbUsage, stderr);
  return Fail(kUsage, message);
}

// Opens the store read-write. On failure it reports the reason through Fail but drops Fail's
// return code, so each caller returns kFailed itself.
bool OpenStore(Db* db) {
  std::string why;
  if (db->Open(zel::dbsvc::DetectionDbPath(), Db::Mode::kReadWrite, &why)) return true;
  Fail(kFailed, "cannot open the detection store: " + why);
  return false;
}

// The digits-only check comes before strtoull because strtoull would accept a leading sign or
// spaces and wrap "-1" to the largest value. Resetting errno lets ERANGE reject
// "18446744073709551616". max is inclusive.
bool ParseUnsigned(const std::string& text, uint64_t max, uint64_t* out) {
  if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos) return false;
  errno = 0;
  unsigned long long v = strtoull(text.c_str(), nullptr, 10);
  if (errno != 0 || v > max) return false;
  *out = v;
  return true;
}

// args[0] is "import", so exactly three entries means KIND and FILE. The whole file is parsed
// before the store is opened.
int Import(const Args& args) {
  if (args.size() != 3) return Usage("import needs KIND and FILE");
  const LogSpec* spec = zel::dbsvc::SpecByName(args[1]);
  if (spec == nullptr) return Usage("unknown kind '" + args[1] + "'");
  std::string content;
  if (!zel::platform::ReadWholeFile(args[2], &content))
    return Fail(kFailed, "cannot read " + args[2]);
  std::vector<zel::dbsvc::LogRow> rows;
  std::vector<std::string> errors;
  // A file with any bad row never reaches the store. Every error is printed, each prefixed with
  // the file name.
  if (!zel::dbsvc::ParseLogFile(*spec, content, &rows, &errors)) {
    for (const std::string& e : errors) fprintf(stderr, "%s: %s\n", args[2].c_str(), e.c_str());
    return Fail(kFailed, args[2] + ": " + std::to_string(errors.size()) +
                             " bad row(s); nothing imported");
  }
  // The store is opened only after every row has parsed.
  Db db;
  if (!OpenStore(&db)) return kFailed;
  std::string why;
  // If InsertRows fails, no row of this file stays in the store.
  if (!zel::dbsvc::InsertRows(db, *spec, rows, &why))
    return Fail(kFailed, "import failed, nothing imported: " + why);
  printf("imported %zu %s log(s)\n", rows.size(), spec->name);
  return kOk;
}

// Options come in option/value pairs after "seed". kinds starts as every spec and options starts
// from SeedOptions' defaults.
int Seed(const Args& args) {
  zel::dbsvc::SeedOptions options;
  std::vector<const LogSpec*> kinds = zel::dbsvc::AllSpecs();
  for (size_t i = 1; i < args.size(); ++i) {
    const std::string& opt = args[i];
    // Every option takes a value, so a lone trailing option is a usage error; `++i` on the next
    // line steps over the value.
    if (i + 1 >= args.size()) return Usage(opt + " needs a value");
    const std::string& value = args[++i];
    uint64_t v = 0;
    if (opt == "--kind") {
      // "all" leaves kinds as it stands, which is every kind unless an earlier --kind narrowed it.
      if (value == "all") continue;
      const LogSpec* spec = zel::dbsvc::SpecByName(value);
      if (spec == nullptr) return Usage("unknown kind '" + value + "'");
      // A named kind replaces the list, so with several --kind options only the last named one is
      // seeded.
      kinds = {spec};
    } else if (opt == "--count" && ParseUnsigned(value, 100000000, &v)) {
      options.count = v;
    } else if (opt == "--computers" && ParseUnsigned(value, 1000000, &v) && v > 0) {
      options.computers = static_cast<uint32_t>(v);
    } else if (opt == "--start" && ParseUnsigned(value, 2147483647, &v) && v > 0) {
      options.start = static_cast<int64_t>(v);
    } else if (opt == "--span" && ParseUnsigned(value, 2147483647, &v) && v > 0) {
      options.span = static_cast<int64_t>(v);
    } else if (opt == "--seed" && ParseUnsigned(value, UINT64_MAX, &v)) {
      options.seed = v;
    } else {
      return Usage("bad option " + opt + " " + value);
    }
  }
  // Both values are at most 2147483647, so the sum cannot overflow int64. Example: start
  // 2147400000 with span 86400 gives 2147486400, over 2^31, and is refused. The defaults,
  // 1700000000 + 86400, pass.
  if (options.start + options.span > 2147483648LL)
    return Usage("--start + --span must stay within 32-bit times");
  // The store is opened only after all options are valid.
  Db db;
  if (!OpenStore(&db)) return kFailed;
  for (const LogSpec* spec : kinds) {
    // Each kind gets its own inserter and its own transaction. If a later kind fails, the kinds
    // already committed stay in the store.
    zel::dbsvc::RowInserter inserter(db, *spec);
    std::string why;
    // The && chain stops at the first failing step, and all three steps write their reason into
    // the same why. Add's result goes back to MakeSeedRows through the callback. Commit runs only
    // when generation and every Add succeeded.
    bool ok = inserter.Begin(&why) &&
              zel::dbsvc::MakeSeedRows(*spec, options,
                                       [&](const zel::dbsvc::LogRow& row) {
                                         return inserter.Add(row, &why);
                                       }) &&
              inserter.Commit(&why);
    // The message names the kind that failed; earlier kinds were already reported as seeded.
    if (!ok) return Fail(kFailed, std::string("seeding ") + spec->name + " failed: " + why);
    // The printed count comes from the inserter, not from options.count.
    printf("seeded %llu %s log(s)\n", static_cast<unsigned long long>(inserter.added()),
           spec->name);
  }
  return kOk;
}

// Runs one aggregate query per table. In SQLite an aggregate without GROUP BY yields exactly one
// row, so any Step result other than SQLITE_ROW means an error.
int Stats(const Args& args) {
  if (args.size() != 1) return Usage("stats takes no arguments");
  Db db;
  if (!OpenStore(&db)) return kFailed;
  printf("%-8s %10s %12s %12s\n", "kind", "logs", "first", "last");
  for (const LogSpec* spec : zel::dbsvc::AllSpecs()) {
    // The table name comes from the spec, not from user input.
    std::string sql =
        std::string("SELECT COUNT(*), MIN(log_time), MAX(log_time) FROM ") + spec->table;
    zel::dbsvc::Stmt stmt;
    std::string why;
    if (!db.Prepare(sql.c_str(), &stmt, &why) || stmt.Step() != SQLITE_ROW)
      return Fail(kFailed, "cannot read " + std::string(spec->table) + ": " + db.LastError());
    // Field widths match the header row printed before the loop.
    printf("%-8s %10lld %12lld %12lld\n", spec->name, static_cast<long long>(stmt.Int(0)),
           static_cast<long long>(stmt.Int(1)), static_cast<long long>(stmt.Int(2)));
  }
  return kOk;
}

// The whole argument list goes to the handler, so each handler sees its subcommand at args[0] and
// counts it.
int RunDb(const Args& args) {
  if (args.empty()) return Usage("missing subcommand");
  if (args[0] == "--help" || args[0] == "-h") {
    fputs(kDbUsage, stdout);
    return kOk;
  }
  if (args[0] == "import") return Import(args);
  if (args[0] == "seed") return Seed(args);
  if (args[0] == "stats") return Stats(args);
  return Usage("unknown subcommand '" + args[0] + "'");
}

// Constructing this global Command at start-up adds it to the command table in main.cc.
Command db{"db", "import, seed and count the detection logs", RunDb};

}  // namespace
}  // namespace zelctl
