// Runs one parsed request against the detection store and streams its
// answer: rows are turned into record text as SQLite steps through them and
// handed to the sink kWriteBytes at a time (the last write shorter), so an
// answer of any size never sits in memory whole. Each write is a whole
// number of kPieceBytes pieces: the service sends a piece as one message,
// and sent in a burst, they often reach a client that is still awake from
// the one before, so it sleeps and wakes less often than once per message.
//
// Answers: counts are decimal UTF-16LE texts; lists are UTF-16LE records,
// fields joined by TAB, each record followed by LF (a TAB, CR or LF inside a
// text becomes a space); spyware and C&C queries write the records to a new
// result file (mode 0600) in Local_Path + "temp/" and answer
// "total<TAB>full path". Windows and filters: README.md.
//
// One QueryRunner per thread (it holds that thread's read-only connection).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "query_request.h"
#include "store/detection_db.h"

namespace zel::dbsvc {

// Where answer bytes go. Write returns false when the bytes cannot be
// delivered; the run then stops.
class AnswerSink {
 public:
  virtual ~AnswerSink() = default;
  virtual bool Write(std::string_view bytes) = 0;
};

class QueryRunner {
 public:
  static constexpr size_t kPieceBytes = 64 * 1024;
  static constexpr size_t kWriteBytes = 16 * kPieceBytes;

  explicit QueryRunner(std::string dbPath) : dbPath_(std::move(dbPath)) {}

  // Runs `query`. False with *why when the store fails or the answer
  // cannot be written; a result file is then removed again.
  bool Run(const Query& query, AnswerSink& sink, std::string* why);

 private:
  bool Ready(std::string* why);
  bool Count(const Query& q, AnswerSink& sink, std::string* why);
  bool List(const Query& q, AnswerSink& sink, uint64_t* rows, std::string* why);
  bool ToResultFile(const Query& q, AnswerSink& sink, std::string* why);

  std::string dbPath_;
  Db db_;
  bool open_ = false;
};

}  // namespace zel::dbsvc
