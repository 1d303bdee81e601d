// ConvertDateTime: the local date and time texts of a query's start to
// epoch seconds.
#include <time.h>

#include <string>

#include "common/mbwc.h"
#include "common/trace.h"
#include "dbclient/db_queries.h"

namespace {

constexpr size_t kDateChars = 8;  // the caller's date widened into 9 characters
constexpr size_t kTimeChars = 6;  // and its time into 7

std::u16string WidenCut(const char* text, size_t maxChars) {
  if (text == nullptr) return {};
  std::u16string wide = MBWC::MBToWString(text, nullptr, 0, 0);
  if (wide.size() > maxChars) wide.resize(maxChars);
  return wide;
}

// The decimal number of `count` characters from `at`, read on its own:
// leading blanks and a sign are taken, digits up to the first other
// character; no digits give 0.
int PieceValue(const std::u16string& text, size_t at, size_t count) {
  if (at >= text.size()) return 0;
  std::u16string piece = text.substr(at, count);
  size_t i = 0;
  while (i < piece.size() && (piece[i] == u' ' || piece[i] == u'\t')) ++i;
  bool negative = false;
  if (i < piece.size() && (piece[i] == u'-' || piece[i] == u'+')) negative = piece[i++] == u'-';
  int value = 0;
  for (; i < piece.size() && piece[i] >= u'0' && piece[i] <= u'9'; ++i)
    value = value * 10 + (piece[i] - u'0');
  return negative ? -value : value;
}

}  // namespace

int64_t ConvertDateTime(const char* dateText, const char* timeText) {
  time_t now = time(nullptr);
  struct tm current = {};
  localtime_r(&now, &current);
  ZEL_TRACE(8, "[ConvertDateTime] DST = %d", current.tm_isdst);

  std::u16string date = WidenCut(dateText, kDateChars);
  if (date.empty()) return 0;
  std::u16string clock = WidenCut(timeText, kTimeChars);

  struct tm when = {};
  when.tm_year = PieceValue(date, 0, 4) - 1900;
  when.tm_mon = PieceValue(date, 4, 2) - 1;
  when.tm_mday = PieceValue(date, 6, 2);
  if (!clock.empty()) {
    when.tm_hour = PieceValue(clock, 0, 2);
    when.tm_min = PieceValue(clock, 2, 2);
    when.tm_sec = PieceValue(clock, 4, 2);
  }
  if (when.tm_year < 70) return 0;
  // The daylight-saving rule of the given date, not of the present moment:
  // a start text in summer read in winter must not move by an hour.
  when.tm_isdst = -1;
  time_t result = mktime(&when);
  if (result == static_cast<time_t>(-1)) return 0;
  return static_cast<int64_t>(result);
}
