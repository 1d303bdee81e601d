#include "store/detection_db.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/file_util.h"
#include "platform/root.h"

namespace zel::dbsvc {
namespace {

constexpr int kBusyTimeoutMs = 10000;
// Read-only connections map the file instead of copying each page in with
// a read call: a list answer looks rows up by id all over the table.
constexpr int64_t kMmapBytes = int64_t{1} << 30;

std::string SchemaOf(const LogSpec& spec) {
  std::string sql = std::string("CREATE TABLE IF NOT EXISTS ") + spec.table +
                    " (id INTEGER PRIMARY KEY";
  for (const FieldSpec& f : spec.fields) {
    sql += ", ";
    sql += f.column;
    sql += f.kind == FieldKind::kText ? " TEXT NOT NULL DEFAULT ''" : " INTEGER NOT NULL DEFAULT 0";
  }
  sql += ", recv_time INTEGER NOT NULL DEFAULT 0);";
  return sql;
}

}  // namespace

std::string DetectionDbPath() { return zel::platform::RootedPath("/var/lib/zel/detections.db"); }

std::string ColumnList(const LogSpec& spec) {
  std::string out;
  for (const FieldSpec& f : spec.fields) {
    if (!out.empty()) out += ", ";
    out += f.column;
  }
  return out;
}

Db::~Db() {
  if (db_ != nullptr) sqlite3_close_v2(db_);
}

std::string Db::LastError() const { return db_ != nullptr ? sqlite3_errmsg(db_) : "no database"; }

bool Db::Open(const std::string& path, Mode mode, std::string* error) {
  int flags = SQLITE_OPEN_NOMUTEX;
  if (mode == Mode::kReadOnly) {
    flags |= SQLITE_OPEN_READONLY;
  } else {
    flags |= SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE;
    zel::platform::MakeDirs(zel::platform::DirName(path), 0755);
    // Create the file ourselves so that it is private from the start.
    int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd >= 0) close(fd);
  }
  if (sqlite3_open_v2(path.c_str(), &db_, flags, nullptr) != SQLITE_OK) {
    *error = path + ": " + LastError();
    return false;
  }
  sqlite3_busy_timeout(db_, kBusyTimeoutMs);
  if (mode == Mode::kReadWrite) return EnsureSchema(error);
  // Best effort: without the mapping, reads go through read calls.
  std::string ignored;
  Exec(("PRAGMA mmap_size = " + std::to_string(kMmapBytes) + ";").c_str(), &ignored);
  return true;
}

bool Db::EnsureSchema(std::string* error) {
  // Text is stored as UTF-16le, the form the answers carry, so that rows
  // stream out without conversion. Takes effect only on a new file.
  if (!Exec("PRAGMA encoding = 'UTF-16le';", error)) return false;
  if (!Exec("PRAGMA journal_mode = WAL;", error)) return false;
  std::string sql = "BEGIN;";
  for (const LogSpec* spec : AllSpecs()) sql += SchemaOf(*spec);
  // virus_log_time covers the count of distinct computers. virus_log_order
  // is the order of the virus lists (log time, then id), so they stream
  // without a sort; with result_flags in it, it also covers the counts, and
  // the failed-action list skips the rows it does not take before reading
  // them. A store made before virus_log_order existed gets it here, at its
  // next read-write open (the service's start).
  sql +=
      "CREATE INDEX IF NOT EXISTS virus_log_time ON virus_log(log_time, computer, result_flags);"
      "CREATE INDEX IF NOT EXISTS virus_log_order ON virus_log(log_time, id, result_flags);"
      "CREATE INDEX IF NOT EXISTS virus_log_recv ON virus_log(recv_time);"
      "CREATE INDEX IF NOT EXISTS spyware_log_time ON spyware_log(log_time, computer, scan_type);"
      "CREATE INDEX IF NOT EXISTS spyware_log_recv ON spyware_log(recv_time);"
      "CREATE INDEX IF NOT EXISTS ccca_log_time ON ccca_log(log_time);"
      "CREATE INDEX IF NOT EXISTS ccca_log_recv ON ccca_log(recv_time);"
      "COMMIT;";
  return Exec(sql.c_str(), error);
}

bool Db::Exec(const char* sql, std::string* error) {
  char* message = nullptr;
  if (sqlite3_exec(db_, sql, nullptr, nullptr, &message) != SQLITE_OK) {
    *error = message != nullptr ? message : LastError();
    sqlite3_free(message);
    return false;
  }
  return true;
}

bool Db::Prepare(const char* sql, Stmt* out, std::string* error) {
  sqlite3_stmt* stmt = nullptr;
  if (sqlite3_prepare_v2(db_, sql, -1, &stmt, nullptr) != SQLITE_OK) {
    *error = LastError();
    return false;
  }
  out->Reset(stmt);
  return true;
}

RowInserter::~RowInserter() {
  if (open_) {
    insert_.Reset(nullptr);
    std::string ignored;
    db_.Exec("ROLLBACK;", &ignored);
  }
}

bool RowInserter::Begin(std::string* error) {
  std::string sql = std::string("INSERT INTO ") + spec_.table + " (" + ColumnList(spec_) +
                    ", recv_time) VALUES (";
  for (size_t i = 0; i <= spec_.fields.size(); ++i) sql += i == 0 ? "?" : ", ?";
  sql += ");";
  if (!db_.Exec("BEGIN IMMEDIATE;", error)) return false;
  open_ = true;
  return db_.Prepare(sql.c_str(), &insert_, error);
}

bool RowInserter::Add(const LogRow& row, std::string* error) {
  if (!open_ || row.values.size() != spec_.fields.size()) {
    *error = "row " + std::to_string(added_ + 1) + ": wrong number of fields";
    return false;
  }
  for (size_t i = 0; i < spec_.fields.size(); ++i) {
    int index = static_cast<int>(i) + 1;
    if (spec_.fields[i].kind == FieldKind::kText)
      insert_.BindText(index, row.values[i].text);
    else
      insert_.Bind(index, row.values[i].number);
  }
  insert_.Bind(static_cast<int>(spec_.fields.size()) + 1, row.recvTime);
  int rc = insert_.Step();
  insert_.Rewind();
  if (rc != SQLITE_DONE) {
    *error = "row " + std::to_string(added_ + 1) + ": " + db_.LastError();
    return false;
  }
  ++added_;
  return true;
}

bool RowInserter::Commit(std::string* error) {
  insert_.Reset(nullptr);
  if (!open_ || !db_.Exec("COMMIT;", error)) return false;
  open_ = false;
  return true;
}

bool InsertRows(Db& db, const LogSpec& spec, const std::vector<LogRow>& rows, std::string* error) {
  RowInserter inserter(db, spec);
  if (!inserter.Begin(error)) return false;
  for (const LogRow& row : rows)
    if (!inserter.Add(row, error)) return false;
  return inserter.Commit(error);
}

}  // namespace zel::dbsvc
