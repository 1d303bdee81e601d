/*
 * Turns the database's detection answers into the outbreak alert's fixed-width detection lists.
 * Answer fields are UTF-16 text ending at a TAB or LF. ParseVirusRecord and ParseSpywareRecord
 * each read one record through a CCmdProtocol, and the Append*Line helpers lay a record out in
 * columns, taking resource texts from a ListTexts cache that lasts for one list. CSVLogVirus feeds
 * the answer's bytes to VirusListBuilder and RecordText together as they arrive, then writes the
 * record files on a BesideTask while the last lines are built. CSVLogSpyware joins four answers
 * first and parses them in one pass. In both lists, a record whose detection time is 0 ends the
 * list.
 */
#include "outbreak/detection_list.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <system_error>
#include <thread>
#include <utility>

#include "common/console.h"
#include "common/trace.h"
#include "consoleres/consoleres.h"
#include "datetext/datetext.h"
#include "dbclient/cmd_protocol.h"
#include "dbclient/db_queries.h"
#include "outbreak/beside_task.h"
#include "outbreak/outbreak_config.h"
#include "outbreak/state_files.h"
#include "outbreak/utf16_pieces.h"
#include "platform/codepage.h"

namespace {

constexpr char kLineEnd[] = "\r\n";
constexpr int kUnknownComputerText = 6599;
constexpr size_t kActionTextBytes = 4096;
constexpr size_t kScanTypeBytes = 33;

// The next field, at most maxChars UTF-16 units (a pair is never split),
// in `codePage`.
std::string NextText(CCmdProtocol& answer, size_t maxChars, uint32_t codePage) {
  std::u16string_view field = answer.ExtractView();
  // A CR that sits before the LF separator would otherwise stay in the last field of a line, so it
  // is dropped before the length check.
  if (!field.empty() && field.back() == u'\r') field.remove_suffix(1);
  if (field.size() > maxChars) {
    size_t keep = maxChars;
    // A high surrogate is not left alone at the cut. For example, with maxChars 120 and unit 119
    // in 0xD800–0xDBFF, only 119 units are kept, and the pair goes whole.
    if (keep > 0 && field[keep - 1] >= 0xD800 && field[keep - 1] <= 0xDBFF) --keep;
    field = field.substr(0, keep);
  }
  std::string narrow;
  // When FromWide reports a nonzero result, the field reads as empty rather than partly converted.
  if (zel::platform::FromWide(codePage, field, &narrow) != 0) narrow.clear();
  return narrow;
}

void SkipFields(CCmdProtocol& answer, int count) {
  // Each call consumes one field whatever it holds, which keeps the reader in step with the fixed
  // field order.
  for (int i = 0; i < count; ++i) answer.ExtractView();
}

// cgi_GetMultiByteString of id into a buffer of `size` bytes (at most
// kActionTextBytes).
std::string ResourceText(int id, size_t size) {
  char buffer[kActionTextBytes];
  // The size is capped at the buffer, and the text ends at the first NUL within that size, so even
  // a buffer filled without a terminator gives a bounded string.
  size = std::min(size, sizeof buffer);
  // The buffer starts empty, so if the call writes nothing the text is empty.
  buffer[0] = '\0';
  cgi_GetMultiByteString(id, buffer, static_cast<int>(size));
  return std::string(buffer, strnlen(buffer, size));
}

// The resource texts of one list, each converted once: a list of many
// detections shows the same few texts over and over. Each list has its own,
// so a change of locale between two checks still shows.
class ListTexts {
 public:
  const std::string& Resource(int id, size_t size) {
    // The key pairs the id with the size, because the same id fetched into a smaller buffer can
    // give a shorter text.
    auto key = std::make_pair(id, size);
    auto it = texts_.find(key);
    if (it == texts_.end()) it = texts_.emplace(key, ResourceText(id, size)).first;
    // The returned reference stays valid while this ListTexts lives, because std::map nodes do not
    // move when others are inserted.
    return it->second;
  }

  std::string_view ScanType(int32_t scanType) {
    // Scan types 0 to 4 read consecutive ids from 6490; for example, 2 reads 6492. Any other value
    // shows an empty column.
    if (scanType < 0 || scanType > 4) return {};
    return Resource(6490 + scanType, kScanTypeBytes);
  }

  std::string_view UnknownComputer() { return Resource(kUnknownComputerText, 121); }

 private:
  std::map<std::pair<int, size_t>, std::string> texts_;
};

std::string DateText(int64_t time) {
  char buffer[4096];
  buffer[0] = '\0';
  _qxGetDateTimeStringA(time, buffer, sizeof buffer, kDateTextDateYmd, kDateTextTimeHms);
  // Only the first 19 bytes are kept, the date column's width, even though the buffer is larger.
  return std::string(buffer, strnlen(buffer, 19));
}

// Bytes of text that fit width, cut at a character boundary.
size_t FitBytes(std::string_view text, size_t width) {
  // A text that fits is kept whole; only a longer one goes through CutAtCharBoundary, so a
  // multibyte character is not split at the width.
  return text.size() <= width ? text.size()
                              : zel::platform::CutAtCharBoundary(text.data(), text.size(), width);
}

// Appends `text` cut or padded to exactly `width` bytes.
void AppendFitted(std::string* out, std::string_view text, size_t width) {
  size_t keep = FitBytes(text, width);
  out->append(text.substr(0, keep));
  // Spaces fill from keep up to width, which also covers the bytes a boundary cut left out.
  out->append(width - keep, ' ');
}

// The same, then one space.
void AppendColumn(std::string* out, std::string_view text, size_t width) {
  AppendFitted(out, text, width);
  out->push_back(' ');
}

// Pads what was appended to *out since `start` to `width` bytes; a longer
// text stays whole.
void PadFrom(std::string* out, size_t start, size_t width) {
  // n counts the bytes appended since start. For example, start 10, size 40 and width 121 give n
  // 30, so 91 spaces are added. A longer value widens its column for this line only.
  size_t n = out->size() - start;
  if (n < width) out->append(width - n, ' ');
}

void AppendVirusLine(std::string* out, uint32_t actionLength, bool showScanType,
                     const VirusLogRecord& record, ListTexts& texts) {
  // The computer column falls back to the unknown-computer text. When there is a shown name, that
  // name and a space go before the computer, and the whole is cut or padded to 120.
  if (record.computer.empty()) {
    AppendColumn(out, texts.UnknownComputer(), 120);
  } else if (record.shownName.empty()) {
    AppendColumn(out, record.computer, 120);
  } else {
    AppendColumn(out, record.shownName + " " + record.computer, 120);
  }
  // A name of 64 bytes or more is written whole with one space rather than cut, so the later
  // columns shift on that line.
  if (record.virusName.size() >= 64) {
    out->append(record.virusName);
    out->push_back(' ');
  } else {
    AppendColumn(out, record.virusName, 64);
  }
  AppendColumn(out, DateText(record.detectionTime), 19);
  int actionId = VirusActionTextId(record.firstAction, record.secondAction, record.resultFlags,
                                   record.scanType);
  // The action text is fetched with a buffer of up to 4096 bytes and then fitted to actionLength,
  // the configured width.
  AppendColumn(out, texts.Resource(actionId, kActionTextBytes), actionLength);
  if (showScanType) AppendColumn(out, texts.ScanType(record.scanType), 33);
  // The location (folder, then file name, then the detail in parentheses) ends the line, so no
  // width applies to it.
  out->append(record.folder);
  out->append(record.fileName);
  if (!record.detail.empty()) out->append("(").append(record.detail).append(")");
  out->append(kLineEnd);
}

void AppendSpywareLine(std::string* out, const SpywareLogRecord& record, bool showScanType,
                       ListTexts& texts) {
  ZEL_TRACE(5, "[ExportLogSpyware] szComputerName [%s], szSpywareName [%s], nScanType [%d]",
            record.computer.c_str(), record.spywareName.c_str(), record.scanType);
  size_t start = out->size();
  // Unlike the virus line, the shown name and its space are always written, so an empty shown name
  // leaves a leading space.
  out->append(record.shownName).append(" ");
  if (record.computer.empty()) {
    out->append(texts.UnknownComputer());
  } else {
    out->append(record.computer);
  }
  out->append(" ");
  // Each column is built whole and then padded from its own start. The widths 121, 65, 20 and 257
  // include the trailing space.
  PadFrom(out, start, 121);
  start = out->size();
  out->append(record.spywareName).append(" ");
  PadFrom(out, start, 65);
  start = out->size();
  out->append(DateText(record.detectionTime)).append(" ");
  PadFrom(out, start, 20);
  start = out->size();
  // This action text is fetched on every line through getResourceString, not through the list's
  // cache.
  out->append(getResourceString(SpywareActionTextId(record.actionResult))).append(" ");
  PadFrom(out, start, 257);
  // The scan type is cut or padded to exactly 33 bytes, with no trailing space before the line
  // end.
  if (showScanType) AppendFitted(out, texts.ScanType(record.scanType), 33);
  out->append(kLineEnd);
}

}  // namespace

// Each call consumes exactly 14 fields, in answer order, skipping the fourth, tenth and
// fourteenth. VirusListBuilder's record count depends on this. Names are read up to 120 units, the
// virus name up to 128, and the file parts up to 260.
VirusLogRecord ParseVirusRecord(CCmdProtocol& answer, uint32_t codePage) {
  VirusLogRecord r;
  r.computer = NextText(answer, 120, codePage);
  r.shownName = NextText(answer, 120, codePage);
  r.scanType = answer.ExtractNumber();
  SkipFields(answer, 1);
  r.detectionTime = answer.ExtractNumber();
  r.virusName = NextText(answer, 128, codePage);
  r.fileName = NextText(answer, 260, codePage);
  r.detail = NextText(answer, 260, codePage);
  r.folder = NextText(answer, 260, codePage);
  SkipFields(answer, 1);
  r.firstAction = answer.ExtractNumber();
  r.secondAction = answer.ExtractNumber();
  r.resultFlags = answer.ExtractNumber();
  SkipFields(answer, 1);
  return r;
}

// Each call consumes 17 fields: five read, the sixth skipped, the shown name seventh, and ten more
// skipped.
SpywareLogRecord ParseSpywareRecord(CCmdProtocol& answer, uint32_t codePage) {
  SpywareLogRecord r;
  r.detectionTime = answer.ExtractNumber();
  r.computer = NextText(answer, 120, codePage);
  r.spywareName = NextText(answer, 128, codePage);
  r.scanType = answer.ExtractNumber();
  r.actionResult = answer.ExtractNumber();
  SkipFields(answer, 1);
  r.shownName = NextText(answer, 120, codePage);
  SkipFields(answer, 10);
  return r;
}

std::string& padField(std::string& dest, std::string_view text, size_t width) {
  size_t keep = FitBytes(text, width);
  // The same cut as AppendFitted, but it replaces dest instead of appending to it.
  dest.assign(text.substr(0, keep));
  dest.append(width - keep, ' ');
  return dest;
}

std::string PadToWidth(std::string_view text, size_t width) {
  std::string out(text);
  if (out.size() < width) out.append(width - out.size(), ' ');
  return out;
}

int VirusActionTextId(int32_t a1, int32_t a2, int32_t r, int32_t scanType) {
  // The choice goes by precedence. An action of 25 in either place wins first. Otherwise flag 1
  // picks by the first action, flag 2 picks by the second action (and by the first when the second
  // is 0), and neither flag picks by the second alone. Flag 4 changes the choice for action 4, and
  // unlisted values fall to 6510. For example, a1 4, a2 0 and r 6: flag 1 is clear, flags 2 and 4
  // are set, so the result is 6527.
  int id = 6510;
  if (a1 == 25 || a2 == 25) {
    id = 6529;
  } else if ((r & 1) != 0) {
    switch (a1) {
      case 1: id = 6514; break;
      case 2: id = 6512; break;
      case 3: id = 6513; break;
      case 4: id = 6511; break;
      default: id = 6510; break;
    }
  } else if ((r & 2) != 0) {
    switch (a2) {
      case 0:
        switch (a1) {
          case 2: id = 6517; break;
          case 3: id = 6518; break;
          case 4: id = (r & 4) != 0 ? 6527 : 6516; break;
          case 5: id = 6515; break;
          default: id = 6510; break;
        }
        break;
      case 1: id = 6522; break;
      case 2: id = 6520; break;
      case 3: id = 6521; break;
      case 4: id = 6519; break;
      default: id = 6510; break;
    }
  } else {
    switch (a2) {
      case 2: id = 6524; break;
      case 3: id = 6525; break;
      case 4: id = (r & 4) != 0 ? 6528 : 6523; break;
      default: id = 6510; break;
    }
  }
  // Applied after the choice. For example, a1 1 with r 1 gives 6514, and scan type 1 turns it into
  // 6530.
  if (scanType == 1 && (id == 6514 || id == 6522)) id = 6530;
  return id;
}

int SpywareActionTextId(int32_t actionResult) {
  // Only exact values match, so a combination such as 3 falls to 6020.
  switch (actionResult) {
    case 1: return 6021;
    case 2: return 6022;
    case 4: return 6023;
    case 6: return 6027;
    case 8: return 6024;
    case 10: return 6028;
    case 12: return 6029;
    case 14: return 6030;
    case 16: return 6025;
    case 32: return 6026;
    default: return 6020;
  }
}

std::string VirusListHeader(uint32_t actionLength, bool showScanType) {
  std::string line;
  AppendColumn(&line, getResourceString(5091), 120);
  AppendColumn(&line, getResourceString(5092), 64);
  AppendColumn(&line, getResourceString(5093), 19);
  AppendColumn(&line, getResourceString(5094), actionLength);
  if (showScanType) AppendColumn(&line, getResourceString(3023), 32);
  std::string last;
  // The last header column goes through padField, so it is exactly 120 bytes, unlike the unpadded
  // location on each line.
  line.append(padField(last, getResourceString(5095), 120));
  line.append(kLineEnd);
  return line;
}

std::string SpywareListHeader(bool showScanType) {
  std::string line;
  AppendColumn(&line, getResourceString(6000), 120);
  AppendColumn(&line, getResourceString(6001), 64);
  AppendColumn(&line, getResourceString(6002), 19);
  AppendColumn(&line, getResourceString(6003), 256);
  if (showScanType) AppendColumn(&line, getResourceString(3023), 32);
  line.append(kLineEnd);
  return line;
}

void ExportLogVirus(std::string* out, uint32_t actionLength, bool showScanType,
                    const VirusLogRecord& record) {
  // A fresh ListTexts is made for each call, so one line fetches its texts anew and shares no
  // list's cache.
  ListTexts texts;
  AppendVirusLine(out, actionLength, showScanType, record, texts);
}

void ExportLogSpyware(std::string* out, const SpywareLogRecord& record, bool showScanType) {
  ListTexts texts;
  AppendSpywareLine(out, record, showScanType, texts);
}

namespace {

// Builds the virus list's lines from the answer's bytes as they arrive. A
// record is read once all its 14 fields have arrived (each ends at a TAB
// or a LF), so records fall exactly where one reader of the whole answer
// would find them; what is left (a record short of fields) is read when
// the answer is complete. Reading stops at a record without a detection
// time, and nothing after it is read.
class VirusListBuilder {
 public:
  VirusListBuilder(std::string* out, uint32_t width, bool showScanType)
      : out_(out), width_(width), showScanType_(showScanType),
        codePage_(zel::platform::AnsiCodePage()) {}

  void Add(std::string_view bytes) {
    // After a stop, later bytes are ignored, so nothing past the ending record is read.
    if (stopped_ || bytes.empty()) return;
    units_.AppendTo(&pending_, bytes);
    // Only units that form whole records are read now; a partial record waits in pending_.
    Read(WholeRecordUnits());
  }

  void Finish() {
    if (!stopped_) Read(pending_.size());
  }

 private:
  static constexpr int kFields = 14;

  // How many units from the start of pending_ hold whole records.
  size_t WholeRecordUnits() const {
    // Counts separators and remembers the position after each 14th. For example, 30 separators end
    // two records: end falls after the 28th, and the last 2 fields wait.
    size_t end = 0;
    int fields = 0;
    for (size_t i = 0; i < pending_.size(); ++i) {
      if (pending_[i] != u'\t' && pending_[i] != u'\n') continue;
      if (++fields == kFields) {
        fields = 0;
        end = i + 1;
      }
    }
    return end;
  }

  // Reads the records of the first n units and drops those units.
  void Read(size_t n) {
    if (n == 0) return;
    // CCmdProtocol takes a byte count, hence n * 2 for UTF-16 units.
    CCmdProtocol reader(pending_.data(), static_cast<int>(n * 2));
    reader.SetSeparator(u"\t\n");
    while (!reader.AtEnd()) {
      VirusLogRecord r = ParseVirusRecord(reader, codePage_);
      if (r.detectionTime == 0) {
        // stopped_ keeps later Add and Finish calls from reading anything.
        stopped_ = true;
        break;
      }
      AppendVirusLine(out_, width_, showScanType_, r, texts_);
    }
    // The n units are dropped even after a stop, including those past the ending record.
    pending_.erase(0, n);
  }

  std::string* out_;
  const uint32_t width_;
  const bool showScanType_;
  const uint32_t codePage_;
  ListTexts texts_;
  Utf16Pieces units_;
  std::u16string pending_;  // units not read yet
  bool stopped_ = false;
};

}  // namespace

bool CSVLogVirus(std::string* out, const char* startDate, const char* startTime, bool actFailed,
                 int64_t windowStart, int64_t windowEnd, bool showScanType,
                 uint32_t* actionLength, BesideTask* recordFiles) {
  const uint32_t width = zel::outbreak::getActionLength();
  // The width is reported before the query, so the caller has it even when the query fails.
  if (actionLength != nullptr) *actionLength = width;
  out->append(VirusListHeader(width, showScanType));
  ZEL_TRACE(8, "[CSVLogVirus] Get virus log info(%d)", actFailed ? 1 : 0);
  // The lines and the record file's text are made while the answer
  // arrives, and the answer itself is not kept; the record file is written
  // beside the last lines, or beside what the caller does next.
  const size_t headerEnd = out->size();
  VirusListBuilder lines(out, width, showScanType);
  RecordText records;
  auto onBytes = [&lines, &records](std::string_view bytes) {
    lines.Add(bytes);
    records.Add(bytes);
  };
  bool ok = actFailed
                ? dbGetActFailedVirusLogInfo(nullptr, windowStart, windowEnd, 6, 0, onBytes)
                : dbExportVirus(nullptr, startDate, startTime, onBytes);
  if (!ok) {
    // Lines streamed in before the failure are removed, leaving only the header.
    out->resize(headerEnd);
    return false;
  }
  BesideTask here;
  // Without recordFiles, the local task waits for the writing in its destructor when this returns.
  // With it, the caller's task holds the writing, and Start first waits for that task's earlier
  // work.
  BesideTask& task = recordFiles != nullptr ? *recordFiles : here;
  // The lambda owns the text by value, so the thread never refers to this function's locals.
  task.Start([text = records.Take()] { LogOutbreakEventText(text); });
  // Leftover units, such as a record short of fields, are read here while the record files are
  // being written.
  lines.Finish();
  return true;
}

void AppendAnswer(std::string* joined, const std::string& answer) {
  // Only an even byte count is kept, so no UTF-16 unit is split; for example, 11 bytes add 10.
  size_t even = answer.size() & ~static_cast<size_t>(1);
  if (even == 0) return;
  size_t n = joined->size();
  // The check looks for a UTF-16 LF (bytes '\n' then '\0') at the end. When joined holds fewer
  // than 2 bytes, nothing is put between the answers.
  if (n >= 2 && !((*joined)[n - 2] == '\n' && (*joined)[n - 1] == '\0')) {
    joined->append("\n\0", 2);
  }
  joined->append(answer, 0, even);
}

bool CSVLogSpyware(std::string* out, int64_t windowStart, int64_t windowEnd, bool showScanType) {
  out->append(SpywareListHeader(showScanType));
  ZEL_TRACE(8, "[CSVLogSpyware] Get virus log info");
  std::string joined;
  // The four selectors are queried in order, and a failed query adds nothing to joined.
  for (uint32_t selector = 0; selector < 4; ++selector) {
    std::string answer;
    uint32_t total = 0;
    if (!dbQuerySpywareLog(&answer, &total, windowStart, windowEnd, selector,
                           "ROOT\t00000000-0000-0000-0000-000000000000", -1, "", 0)) {
      ZEL_TRACE(87, "%s - dbQuerySpywareLog Failed. start : %d , end : %d", "CSVLogSpyware",
                static_cast<int>(windowStart), static_cast<int>(windowEnd));
      continue;
    }
    AppendAnswer(&joined, answer);
  }
  CCmdProtocol reader(joined.data(), static_cast<int>(joined.size()));
  std::string().swap(joined);  // the reader holds its own copy
  reader.SetSeparator(u"\t\n");
  const std::u16string& text = reader.GetText();
  // The record files are written from the reader's text on a thread while the lines are parsed.
  // Because records is declared after reader, its destructor waits for the thread before that text
  // goes away.
  BesideTask records([&text] { LogSpywareOutbreakEvent(text); });
  ListTexts texts;
  const uint32_t codePage = zel::platform::AnsiCodePage();  // once, not once per field
  // The loop ends at the first record with detection time 0, which is also how a read past the end
  // comes back.
  for (SpywareLogRecord r = ParseSpywareRecord(reader, codePage); r.detectionTime != 0;
       r = ParseSpywareRecord(reader, codePage)) {
    ZEL_TRACE(8, "[CSVLogSpyware] szComputerName [%s], szSpywareName [%s], nScanType [%d]",
              r.computer.c_str(), r.spywareName.c_str(), r.scanType);
    AppendSpywareLine(out, r, showScanType, texts);
  }
  return true;
}
