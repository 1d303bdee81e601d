// The detection store: one SQLite database at
// $ZEL_ROOT/var/lib/zel/detections.db (WAL journal, UTF-16le text) with a
// table per log kind (log_kinds.h), each row also carrying recv_time, and
// indexes on the times the queries filter on.
//
// Db owns one connection and Stmt one prepared statement (RAII). Errors
// come back as false plus a message; nothing throws. Read-only connections
// read the file through a memory map (its first 1 GiB). A Db is used by
// one thread at a time; each thread opens its own (SQLite is built
// thread-safe, connections are opened without their own mutex).
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "store/log_kinds.h"

namespace zel::dbsvc {

// $ZEL_ROOT/var/lib/zel/detections.db
std::string DetectionDbPath();

class Stmt;

class Db {
 public:
  enum class Mode { kReadOnly, kReadWrite };
  Db() = default;
  ~Db();
  Db(const Db&) = delete;
  Db& operator=(const Db&) = delete;

  // Opens `path`; kReadWrite creates the file (mode 0600) and its folder,
  // and the schema when missing. False with *error on failure.
  bool Open(const std::string& path, Mode mode, std::string* error);
  bool Exec(const char* sql, std::string* error);
  // Prepares `sql`; false with *error on failure.
  bool Prepare(const char* sql, Stmt* out, std::string* error);
  std::string LastError() const;
  sqlite3* handle() const { return db_; }

 private:
  bool EnsureSchema(std::string* error);
  sqlite3* db_ = nullptr;
};

class Stmt {
 public:
  Stmt() = default;
  ~Stmt() { Reset(nullptr); }
  Stmt(const Stmt&) = delete;
  Stmt& operator=(const Stmt&) = delete;
  void Reset(sqlite3_stmt* s) {
    if (stmt_ != nullptr) sqlite3_finalize(stmt_);
    stmt_ = s;
  }
  sqlite3_stmt* get() const { return stmt_; }

  // Parameters are numbered from 1.
  void Bind(int index, int64_t value) { sqlite3_bind_int64(stmt_, index, value); }
  void BindText(int index, std::string_view utf8) {
    sqlite3_bind_text(stmt_, index, utf8.data(), static_cast<int>(utf8.size()), SQLITE_TRANSIENT);
  }
  void BindText16(int index, std::u16string_view text) {
    sqlite3_bind_text16(stmt_, index, text.data(), static_cast<int>(text.size() * 2),
                        SQLITE_TRANSIENT);
  }
  // SQLITE_ROW, SQLITE_DONE or an error code.
  int Step() { return sqlite3_step(stmt_); }
  void Rewind() {
    sqlite3_reset(stmt_);
    sqlite3_clear_bindings(stmt_);
  }
  int64_t Int(int column) const { return sqlite3_column_int64(stmt_, column); }

 private:
  sqlite3_stmt* stmt_ = nullptr;
};

// One log row for insertion: values in record order (numbers in `number`,
// texts in `text`, UTF-8) and the receive time.
struct LogRow {
  struct Value {
    int64_t number = 0;
    std::string text;
  };
  std::vector<Value> values;
  int64_t recvTime = 0;
};

// Inserts rows of one kind in one transaction: all or nothing. Begin, Add
// any number of rows, Commit; destroyed without a Commit, it rolls back.
class RowInserter {
 public:
  RowInserter(Db& db, const LogSpec& spec) : db_(db), spec_(spec) {}
  ~RowInserter();
  RowInserter(const RowInserter&) = delete;
  RowInserter& operator=(const RowInserter&) = delete;

  bool Begin(std::string* error);
  // `row` must hold one value per field of the spec.
  bool Add(const LogRow& row, std::string* error);
  bool Commit(std::string* error);
  uint64_t added() const { return added_; }

 private:
  Db& db_;
  const LogSpec& spec_;
  Stmt insert_;
  bool open_ = false;
  uint64_t added_ = 0;
};

// Inserts every row in one transaction: all or nothing.
bool InsertRows(Db& db, const LogSpec& spec, const std::vector<LogRow>& rows, std::string* error);

// The column list of `spec` in record order, comma-separated.
std::string ColumnList(const LogSpec& spec);

}  // namespace zel::dbsvc
