/*
 * Runs the zel-dbsvc and zelctl programs from BinDir against the current machine root and captures
 * their output to log files in the root. The detection store is read directly through SQLite. The
 * launcher's constructor blocks until the service prints its serving line. Seed and Import run
 * `zelctl db` subcommands and either throw or return zelctl's exit code. SqlCount and NthLogTime
 * open the database read-only on every call.
 */
#include "support/dbsvc_launcher.h"

#include <sqlite3.h>

#include <time.h>

#include <cstdio>
#include <fstream>
#include <stdexcept>

#include "platform/registry.h"
#include "platform/root.h"
#include "support/test_root.h"

namespace zel::test {
namespace {

// Runs "zelctl db" followed by args, stores the exit code in *code and returns what the run wrote
// to its log file.
std::string RunZelctl(const std::vector<std::string>& args, int* code) {
  std::string log = zel::platform::RootedPath("/zelctl-db.log");
  std::vector<std::string> argv{BinDir() + "/zelctl", "db"};
  argv.insert(argv.end(), args.begin(), args.end());
  *code = RunProgram(argv, log);
  return ReadWholeFile(log);
}

}  // namespace

DateTimeTexts LocalDateTimeTexts(int64_t t) {
  time_t tt = static_cast<time_t>(t);
  struct tm lt {};
  // localtime_r uses the process's time zone, so the same t can give different texts under another
  // TZ.
  localtime_r(&tt, &lt);
  char text[64];
  DateTimeTexts out;
  // %.4d zero-pads to four digits, and tm_year counts from 1900 and tm_mon from 0, so 14 November
  // 2023 gives "20231114".
  snprintf(text, sizeof text, "%.4d%.2d%.2d", lt.tm_year + 1900, lt.tm_mon + 1, lt.tm_mday);
  // %.8s copies at most eight characters into the nine-byte field, so the text always fits with
  // its terminator.
  snprintf(out.date, sizeof out.date, "%.8s", text);
  snprintf(text, sizeof text, "%.2d%.2d%.2d", lt.tm_hour, lt.tm_min, lt.tm_sec);
  snprintf(out.time, sizeof out.time, "%.6s", text);
  return out;
}

std::string InstallLocalPath(const std::string& root) {
  std::string local = root + "/opt/zel/";
  zel::platform::MakeDirs(local + "temp", 0700);
  zel::platform::MakeDirs(local + "Log", 0700);
  // Widens byte by byte, so only an ASCII root gives the right UTF-16 path.
  std::u16string wide(local.begin(), local.end());
  zel::platform::GetRegistry().SetValue("SOFTWARE\\Quillon\\Corvane\\service\\Information",
                                        "Local_Path", zel::platform::RegValue::String(wide));
  return local;
}

DbServiceLauncher::DbServiceLauncher(std::vector<std::string> extraArgs)
    : log_(zel::platform::RootedPath("/zel-dbsvc.log")) {
  std::vector<std::string> argv{BinDir() + "/zel-dbsvc"};
  argv.insert(argv.end(), extraArgs.begin(), extraArgs.end());
  process_ = std::make_unique<PeerProcess>(argv, log_);
  // The line comes after the socket listens: requests are accepted now.
  if (!process_->WaitForOutput("zel-dbsvc: serving", milliseconds(20000))) {
    // Output is taken before Stop so the thrown message carries what the service printed while
    // failing to start.
    std::string output = process_->Output();
    process_->Stop();
    throw std::runtime_error("zel-dbsvc did not start: " + output);
  }
}

DbServiceLauncher::~DbServiceLauncher() { Stop(); }

int DbServiceLauncher::Stop() { return process_->Stop(); }

std::string DbServiceLauncher::Output() const { return process_->Output(); }

void DbServiceLauncher::Seed(const std::vector<std::string>& args) {
  std::vector<std::string> all{"seed"};
  all.insert(all.end(), args.begin(), args.end());
  int code = 0;
  std::string output = RunZelctl(all, &code);
  // Any non-zero exit throws, with zelctl's output in the message.
  if (code != 0) throw std::runtime_error("zelctl db seed failed: " + output);
}

void DbServiceLauncher::Seed(const SeedOptions& o) {
  // Every option is passed explicitly, so the SeedOptions defaults are what zelctl runs with.
  Seed({"--kind", o.kind, "--count", std::to_string(o.count), "--computers",
        std::to_string(o.computers), "--start", std::to_string(o.start), "--span",
        std::to_string(o.span), "--seed", std::to_string(o.seed)});
}

int DbServiceLauncher::Import(const std::string& kind, const std::string& content,
                              std::string* output) {
  std::string file = zel::platform::RootedPath("/import-" + kind + ".txt");
  {
    // Binary mode writes the content byte for byte; the scope closes and flushes the file before
    // zelctl reads it.
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << content;
  }
  int code = 0;
  std::string text = RunZelctl({"import", kind, file}, &code);
  if (output != nullptr) *output = text;
  return code;
}

int64_t DbServiceLauncher::SqlCount(const std::string& sql, const std::vector<int64_t>& params) {
  sqlite3* db = nullptr;
  std::string path = zel::platform::RootedPath("/var/lib/zel/detections.db");
  // sqlite3_open_v2 can return a handle even when it fails, so it is closed before throwing.
  if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
    sqlite3_close(db);
    throw std::runtime_error("cannot open " + path);
  }
  sqlite3_stmt* stmt = nullptr;
  int64_t value = 0;
  int rc = sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr);
  if (rc == SQLITE_OK) {
    for (size_t i = 0; i < params.size(); ++i)
      sqlite3_bind_int64(stmt, static_cast<int>(i) + 1, params[i]);
    rc = sqlite3_step(stmt);
    if (rc == SQLITE_ROW) value = sqlite3_column_int64(stmt, 0);
  }
  // The message is copied before the handle is closed, because it belongs to db.
  std::string error = sqlite3_errmsg(db);
  sqlite3_finalize(stmt);
  sqlite3_close(db);
  // Only a returned row counts: a query that yields no row (SQLITE_DONE) throws just like a
  // prepare error.
  if (rc != SQLITE_ROW) throw std::runtime_error("SQL failed: " + error + ": " + sql);
  return value;
}

int64_t DbServiceLauncher::NthLogTime(const std::string& table, int64_t n) {
  // The table name is concatenated into the SQL and n is bound to ?1; n = 0 gives the earliest log
  // time.
  return SqlCount("SELECT log_time FROM " + table + " ORDER BY log_time LIMIT 1 OFFSET ?1", {n});
}

}  // namespace zel::test
