#include "query_runner.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cstring>

#include "common/console.h"
#include "common/mbwc.h"
#include "dbclient/wire.h"
#include "platform/root.h"
#include "platform/tempfile.h"
#include "platform/unique_fd.h"

namespace zel::dbsvc {
namespace {

// Order of list answers: flag 0 by receive time, flag 1 by log time; the
// row id breaks ties, so the order is stable.
const char* OrderBy(int32_t flag) {
  return flag == 1 ? " ORDER BY log_time, id" : " ORDER BY recv_time, id";
}

// Spyware records of a window and a selector: selectors 0, 1 and 2 take
// scan types 0, 1 and 2, selector 3 every other scan type, so the four
// return each record once.
constexpr const char* kSpywareWhere =
    " FROM spyware_log WHERE log_time >= ?1 AND log_time <= ?2"
    " AND (CASE WHEN scan_type IN (0, 1, 2) THEN scan_type ELSE 3 END) = ?3"
    " AND (?4 = '' OR computer = ?4 COLLATE NOCASE)"
    " AND (?5 = 'ROOT' OR domain = ?5 COLLATE NOCASE)";

void BindSpyware(Stmt& stmt, const Query& q) {
  stmt.Bind(1, q.start);
  stmt.Bind(2, q.end);
  stmt.Bind(3, q.selector);
  stmt.BindText16(4, q.extra);
  stmt.BindText16(5, q.scope);
}

// Builds record text from rows and hands it to the sink kWriteBytes at a
// time (see query_runner.h). Text columns come from SQLite
// as UTF-16 already (the store's encoding) and are copied a field at a
// time; only TAB, LF and CR are rewritten.
class RecordStreamer {
 public:
  RecordStreamer(const LogSpec& spec, AnswerSink& sink)
      : spec_(spec),
        sink_(sink),
        buf_(QueryRunner::kWriteBytes + QueryRunner::kPieceBytes, '\0') {}

  bool Add(sqlite3_stmt* row) {
    for (size_t i = 0; i < spec_.fields.size(); ++i) {
      if (i != 0) PutAscii("\t", 1);
      int col = static_cast<int>(i);
      if (spec_.fields[i].kind == FieldKind::kText) {
        // text16 before bytes16: the length is that of the text's form.
        const char16_t* text = static_cast<const char16_t*>(sqlite3_column_text16(row, col));
        size_t n = static_cast<size_t>(sqlite3_column_bytes16(row, col)) / 2;
        if (text != nullptr) PutText(text, n);
      } else {
        char digits[24];
        auto r = std::to_chars(digits, digits + sizeof digits, sqlite3_column_int64(row, col));
        PutAscii(digits, static_cast<size_t>(r.ptr - digits));
      }
    }
    PutAscii("\n", 1);
    ++rows_;
    return used_ < QueryRunner::kWriteBytes || WriteFullPieces();
  }

  // Writes what is left.
  bool Flush() {
    if (used_ == 0) return true;
    bool ok = sink_.Write(std::string_view(buf_.data(), used_));
    used_ = 0;
    return ok;
  }
  uint64_t rows() const { return rows_; }

 private:
  // Room for `bytes` more; the buffer grows for a record longer than it.
  char* Room(size_t bytes) {
    if (buf_.size() - used_ < bytes) buf_.resize(std::max(2 * buf_.size(), used_ + bytes));
    return buf_.data() + used_;
  }
  void PutText(const char16_t* text, size_t n) {
    char* out = Room(2 * n);
    for (size_t k = 0; k < n; ++k) {
      char16_t c = text[k];
      if (c == u'\t' || c == u'\n' || c == u'\r') c = u' ';
      out[2 * k] = static_cast<char>(c & 0xFF);
      out[2 * k + 1] = static_cast<char>(c >> 8);
    }
    used_ += 2 * n;
  }
  void PutAscii(const char* text, size_t n) {
    char* out = Room(2 * n);
    for (size_t k = 0; k < n; ++k) {
      out[2 * k] = text[k];
      out[2 * k + 1] = '\0';
    }
    used_ += 2 * n;
  }
  // Writes every whole piece and keeps the rest (part of one record).
  bool WriteFullPieces() {
    size_t full = used_ - used_ % QueryRunner::kPieceBytes;
    if (!sink_.Write(std::string_view(buf_.data(), full))) return false;
    std::memmove(buf_.data(), buf_.data() + full, used_ - full);
    used_ -= full;
    return true;
  }

  const LogSpec& spec_;
  AnswerSink& sink_;
  std::string buf_;  // the first used_ bytes are record text not yet written
  size_t used_ = 0;
  uint64_t rows_ = 0;
};

class FdSink : public AnswerSink {
 public:
  explicit FdSink(int fd) : fd_(fd) {}
  bool Write(std::string_view bytes) override {
    while (!bytes.empty()) {
      ssize_t n = ::write(fd_, bytes.data(), bytes.size());
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      bytes.remove_prefix(static_cast<size_t>(n));
    }
    return true;
  }

 private:
  int fd_;
};

bool WriteText(AnswerSink& sink, std::u16string_view text) {
  return sink.Write(zel::dbclient::Utf16LeBytes(text, false));
}

std::u16string Decimal(int64_t v) {
  std::string s = std::to_string(v);
  return std::u16string(s.begin(), s.end());
}

// The server's temp folder, Local_Path + "temp" (made when missing).
std::string ResultFolder() {
  char home[PATH_MAX] = {};
  getHomeDir(home, sizeof home);
  if (home[0] == '\0') return {};
  std::string dir = std::string(home) + "temp";
  if (!zel::platform::MakeDirs(dir, 0700)) return {};
  return dir;
}

}  // namespace

bool QueryRunner::Ready(std::string* why) {
  if (!open_) open_ = db_.Open(dbPath_, Db::Mode::kReadOnly, why);
  return open_;
}

bool QueryRunner::Run(const Query& q, AnswerSink& sink, std::string* why) {
  if (!Ready(why)) return false;
  // One snapshot for the whole request: a total and its records agree.
  if (!db_.Exec("BEGIN;", why)) return false;
  bool ok;
  switch (q.command) {
    case Command::kExportVirus:
    case Command::kActFailedInfo: {
      uint64_t rows = 0;
      ok = List(q, sink, &rows, why);
      break;
    }
    case Command::kQuerySpyware:
    case Command::kQueryCcca:
    case Command::kQueryCccaByRecvTime:
      ok = ToResultFile(q, sink, why);
      break;
    default:
      ok = Count(q, sink, why);
  }
  std::string ignored;
  db_.Exec("COMMIT;", &ignored);
  return ok;
}

bool QueryRunner::Count(const Query& q, AnswerSink& sink, std::string* why) {
  // Virus windows are [start, end): the outbreak check asks from its last
  // alert to now, and the next check starts at that same second. Spyware
  // windows are [start, end]: the check ends one second before now and the
  // next one starts one second after.
  const char* sql = nullptr;
  switch (q.command) {
    case Command::kCountVirus:
      sql = "SELECT COUNT(*) FROM virus_log WHERE log_time >= ?1 AND log_time < ?2";
      break;
    case Command::kCountSpyware:
      sql = "SELECT COUNT(*) FROM spyware_log WHERE log_time >= ?1 AND log_time <= ?2";
      break;
    case Command::kCountUniqueVirusSrc:
      sql = "SELECT COUNT(DISTINCT computer) FROM virus_log WHERE log_time >= ?1";
      break;
    case Command::kCountUniqueSpywareSrc:
      sql = "SELECT COUNT(DISTINCT computer) FROM spyware_log WHERE log_time >= ?1";
      break;
    case Command::kActFailedCount:
      sql = "SELECT COUNT(*) FROM virus_log WHERE log_time >= ?1 AND log_time < ?2"
            " AND (result_flags & 3) = 0";
      break;
    default:
      *why = "not a count";
      return false;
  }
  Stmt stmt;
  if (!db_.Prepare(sql, &stmt, why)) return false;
  stmt.Bind(1, q.start);
  if (q.hasEnd) stmt.Bind(2, q.end);
  if (stmt.Step() != SQLITE_ROW) {
    *why = db_.LastError();
    return false;
  }
  if (!WriteText(sink, Decimal(stmt.Int(0)))) {
    *why = "the answer could not be written";
    return false;
  }
  return true;
}

bool QueryRunner::List(const Query& q, AnswerSink& sink, uint64_t* rows, std::string* why) {
  const LogSpec* spec = nullptr;
  std::string sql = "SELECT ";
  switch (q.command) {
    case Command::kExportVirus:
      spec = &SpecOf(LogKind::kVirus);
      sql += ColumnList(*spec) + " FROM virus_log WHERE log_time >= ?1 ORDER BY log_time, id";
      break;
    case Command::kActFailedInfo:
      // Failed: neither the first nor the second action succeeded. The
      // selector picks among them: 2 those without a pending restart, 4
      // those with one (result flag 4); 6 lists what the count counts.
      spec = &SpecOf(LogKind::kVirus);
      sql += ColumnList(*spec) +
             " FROM virus_log WHERE log_time >= ?1 AND log_time < ?2 AND (result_flags & 3) = 0"
             " AND (((?3 & 2) <> 0 AND (result_flags & 4) = 0) OR"
             " ((?3 & 4) <> 0 AND (result_flags & 4) <> 0))";
      sql += OrderBy(q.flag);
      break;
    case Command::kQuerySpyware:
      spec = &SpecOf(LogKind::kSpyware);
      sql += ColumnList(*spec) + kSpywareWhere;
      sql += OrderBy(q.flag);
      sql += " LIMIT ?6";
      break;
    case Command::kQueryCcca:
    case Command::kQueryCccaByRecvTime: {
      spec = &SpecOf(LogKind::kCcca);
      const char* time =
          q.command == Command::kQueryCcca ? "log_time" : "recv_time";
      sql += ColumnList(*spec) + " FROM ccca_log WHERE " + time + " >= ?1 AND " + time +
             " <= ?2 AND (?3 = 0 OR callback_type = ?3) AND (?4 = 0 OR risk_level = ?4)"
             " AND (?5 = 0 OR action = ?5) AND (?6 = 0 OR log_source = ?6)"
             " AND (?7 = '' OR computer = ?7 COLLATE NOCASE)"
             " AND (?8 = 'ROOT' OR domain = ?8 COLLATE NOCASE)";
      sql += OrderBy(q.flag);
      break;
    }
    default:
      *why = "not a list";
      return false;
  }
  Stmt stmt;
  if (!db_.Prepare(sql.c_str(), &stmt, why)) return false;
  stmt.Bind(1, q.start);
  if (q.hasEnd) stmt.Bind(2, q.end);
  if (q.command == Command::kActFailedInfo) stmt.Bind(3, q.selector);
  if (q.command == Command::kQuerySpyware) {
    BindSpyware(stmt, q);
    stmt.Bind(6, q.number < 0 ? -1 : q.number);
  }
  if (q.command == Command::kQueryCcca || q.command == Command::kQueryCccaByRecvTime) {
    stmt.Bind(3, q.callbackType);
    stmt.Bind(4, q.riskLevel);
    stmt.Bind(5, q.action);
    stmt.Bind(6, q.logSource);
    stmt.BindText16(7, q.extra);
    stmt.BindText16(8, q.scope);
  }
  RecordStreamer out(*spec, sink);
  int rc;
  while ((rc = stmt.Step()) == SQLITE_ROW) {
    if (!out.Add(stmt.get())) {
      *why = "the answer could not be written";
      return false;
    }
  }
  if (rc != SQLITE_DONE) {
    *why = db_.LastError();
    return false;
  }
  if (!out.Flush()) {
    *why = "the answer could not be written";
    return false;
  }
  *rows = out.rows();
  return true;
}

bool QueryRunner::ToResultFile(const Query& q, AnswerSink& sink, std::string* why) {
  std::string folder = ResultFolder();
  if (folder.empty()) {
    *why = "no temp folder under Local_Path";
    return false;
  }
  std::string path = zel::platform::CreateTempFile(folder, "dbq");
  if (path.empty()) {
    *why = "cannot create a result file in " + folder;
    return false;
  }
  uint64_t rows = 0;
  {
    zel::platform::UniqueFd fd(open(path.c_str(), O_WRONLY | O_TRUNC | O_NOFOLLOW | O_CLOEXEC));
    FdSink file(fd.get());
    if (!fd.valid() || !List(q, file, &rows, why) || fsync(fd.get()) != 0) {
      if (why->empty()) *why = "cannot write " + path;
      unlink(path.c_str());
      return false;
    }
  }
  uint64_t total = rows;
  if (q.command == Command::kQuerySpyware && q.number >= 0 &&
      rows == static_cast<uint64_t>(q.number)) {
    // The list was cut at `number`: the total still counts every match.
    Stmt count;
    std::string sql = std::string("SELECT COUNT(*)") + kSpywareWhere;
    if (!db_.Prepare(sql.c_str(), &count, why)) {
      unlink(path.c_str());
      return false;
    }
    BindSpyware(count, q);
    if (count.Step() == SQLITE_ROW) total = static_cast<uint64_t>(count.Int(0));
  }
  std::u16string answer = Decimal(static_cast<int64_t>(total)) + u"\t" +
                          MBWC::MBToWString(path.c_str(), nullptr, 0, 0);
  if (!WriteText(sink, answer)) {
    unlink(path.c_str());
    *why = "the answer could not be written";
    return false;
  }
  return true;
}

}  // namespace zel::dbsvc
