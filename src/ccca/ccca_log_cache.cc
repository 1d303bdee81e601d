#include "ccca/ccca_log_cache.h"

#include <algorithm>
#include <array>
#include <new>
#include <string_view>
#include <type_traits>

#include "common/config_caches.h"
#include "common/trace.h"
#include "ccca/ccca_time_text.h"
#include "consoleres/consoleres.h"
#include "dbclient/cmd_protocol.h"
#include "platform/codepage.h"

namespace zel::ccca {

int TypeLabelId(int32_t logSource, int32_t subType, int32_t field8) {
  if (logSource == 1) {
    if (field8 == 1) return 7104;
    if (field8 == 2 || field8 == 3) return 7105;
    return 0;
  }
  if (logSource == 2) {
    switch (subType) {
      case 0: return 7103;
      case 1: return 7102;
      case 2: return 7101;
      case 3: return 7107;
      case 5: return 7106;
      case 6: return 7108;
      default: return 0;
    }
  }
  return 0;
}

int Field9LabelId(int32_t field9) {
  if (field9 == 2) return 11990;
  if (field9 == 3) return 11989;
  return 11991;
}

int Field12LabelId(int32_t field12) {
  switch (field12) {
    case 1: return 11992;
    case 2: return 11993;
    case 3: return 11994;
    default: return 11995;
  }
}

}  // namespace zel::ccca

namespace {

using namespace zel::ccca;
using zel::platform::CutAtCharBoundary;
using zel::platform::FromWide;
using zel::platform::kCodePageAnsi;

constexpr const char* kSection = "INI_OUTBREAK_ALERT_CCCA_SECTION";
constexpr int kFieldCount = 14;
constexpr size_t kLabelUnits = 1024;
constexpr size_t kLabelMaxBytes = 259;
constexpr int kMaxDetections = 1000;

// The numbers of one record. Field 1 and field 10 are read and dropped.
struct RecordNumbers {
  int64_t logTime = 0;  // field 2
  int32_t field8 = 0, field9 = 0, field12 = 0, logSource = 0, subType = 0;
};

// Kept text fields: record field number, characters kept, item key and the
// byte buffer of its ANSI form (with the NUL).
struct TextField {
  int field;
  size_t keep;
  int32_t key;
  size_t bytes;
};
constexpr std::array<TextField, 6> kTextFields = {{
    {3, 34, kKeyField3, 35},
    {4, 119, kKeyField4, 120},
    {5, 64, kKeyField5, 65},
    {6, 511, kKeyField6, 512},
    {7, 512, kKeyField7, 513},
    {11, 775, kKeyField11, 776},
}};

// One collected record: its numbers and its kept texts in the ANSI code
// page (views into the parse's text, each at most its field's bytes - 1).
struct Record {
  RecordNumbers numbers;
  std::array<std::string_view, kTextFields.size()> texts;
};

// The next piece of *rest up to `separator` (which is skipped), or the
// rest; past the end every piece is empty. The tokenizing of CCmdProtocol
// with a one-character separator, without copying.
template <typename CharT>
std::basic_string_view<CharT> NextPiece(std::basic_string_view<CharT>* rest, CharT separator) {
  size_t end = rest->find(separator);
  std::basic_string_view<CharT> piece = rest->substr(0, end);
  *rest = end == std::basic_string_view<CharT>::npos ? std::basic_string_view<CharT>()
                                                     : rest->substr(end + 1);
  return piece;
}

// Reads one record line: its numbers, and its kept texts (cut to their
// characters) into texts[i].
template <typename CharT>
RecordNumbers ReadRecord(std::basic_string_view<CharT> line,
                         std::array<std::basic_string_view<CharT>, kTextFields.size()>* texts) {
  using zel::dbclient::NumberFieldValue;
  RecordNumbers r;
  size_t next = 0;
  for (int f = 1; f <= kFieldCount; ++f) {
    std::basic_string_view<CharT> field = NextPiece(&line, CharT('\t'));
    if (next < kTextFields.size() && kTextFields[next].field == f) {
      if (texts != nullptr) (*texts)[next] = field.substr(0, kTextFields[next].keep);
      ++next;
      continue;
    }
    switch (f) {
      case 2: r.logTime = NumberFieldValue(field); break;
      case 8: r.field8 = NumberFieldValue(field); break;
      case 9: r.field9 = NumberFieldValue(field); break;
      case 12: r.field12 = NumberFieldValue(field); break;
      case 13: r.logSource = NumberFieldValue(field); break;
      case 14: r.subType = NumberFieldValue(field); break;
      default: break;  // fields 1 and 10
    }
  }
  return r;
}

// The label texts of one parse, fetched once in the ANSI code page.
class Labels {
 public:
  Labels() {
    for (int id = 7101; id <= 7108; ++id) Fetch(id);
    for (int id = 11989; id <= 11995; ++id) Fetch(id);
  }
  const std::string& Text(int id) const {
    for (const auto& [labelId, text] : texts_)
      if (labelId == id) return text;
    return empty_;
  }

 private:
  void Fetch(int id) {
    std::u16string buffer(kLabelUnits, u'\0');
    const char16_t* wide = cgi_GetUnicodeString(id, buffer.data(), static_cast<int>(kLabelUnits));
    std::string text;
    FromWide(kCodePageAnsi, wide != nullptr ? wide : u"", &text);
    text.resize(CutAtCharBoundary(text.data(), text.size(), kLabelMaxBytes));
    texts_.emplace_back(id, std::move(text));
  }
  std::vector<std::pair<int, std::string>> texts_;
  std::string empty_;
};

// `text` cut to `bytes` - 1 bytes at a character boundary.
std::string_view CutText(std::string_view text, size_t bytes) {
  if (text.size() < bytes) return text;
  return text.substr(0, CutAtCharBoundary(text.data(), text.size(), bytes - 1));
}

// The lines of `text` up to the first empty one. In check mode, *count
// from the first line; in collect mode, the records into *records, their
// texts converted to the ANSI code page (kept in *narrow when a
// conversion is needed).
template <typename CharT>
void ReadLines(std::basic_string_view<CharT> text, int32_t* count, int64_t triggerLogTime,
               std::vector<Record>* records, std::string* narrow) {
  // Wide texts are gathered, TAB-separated, so that all of them reach the
  // ANSI code page in one conversion.
  std::u16string wideTexts;
  if (triggerLogTime == 0)
    records->reserve(static_cast<size_t>(std::count(text.begin(), text.end(), CharT('\n'))) + 1);
  while (!text.empty()) {
    std::basic_string_view<CharT> line = NextPiece(&text, CharT('\n'));
    if (line.empty()) break;
    if (triggerLogTime != 0) {
      *count = ReadRecord<CharT>(line, nullptr).logTime == triggerLogTime ? 1 : 0;
      return;
    }
    std::array<std::basic_string_view<CharT>, kTextFields.size()> texts;
    Record& r = records->emplace_back();
    r.numbers = ReadRecord(line, &texts);
    for (size_t i = 0; i < texts.size(); ++i) {
      if constexpr (std::is_same_v<CharT, char>) {
        r.texts[i] = CutText(texts[i], kTextFields[i].bytes);
      } else {
        wideTexts.append(texts[i]);
        wideTexts.push_back(u'\t');
      }
    }
  }
  if constexpr (!std::is_same_v<CharT, char>) {
    FromWide(kCodePageAnsi, wideTexts, narrow);
    std::string_view rest(*narrow);
    for (Record& r : *records)
      for (size_t i = 0; i < r.texts.size(); ++i)
        r.texts[i] = CutText(NextPiece(&rest, '\t'), kTextFields[i].bytes);
  }
}

void Collect(CCCAOutAlertLogCache& cache, const std::vector<Record>& records, int32_t limit,
             int32_t* count) {
  Labels labels;
  LocalTimeText times;
  std::string dateTime;
  cache.reserve(cache.size() + records.size());
  for (const Record& r : records) {
    ++*count;
    times.Format(r.numbers.logTime, &dateTime);
    CCCAOutAlertLogItem& item = cache.emplace_back();
    item.emplace(kKeyDateTime, dateTime);
    for (size_t i = 0; i < kTextFields.size(); ++i)
      if (kTextFields[i].key < kKeyTypeLabel) item.emplace(kTextFields[i].key, r.texts[i]);
    const RecordNumbers& n = r.numbers;
    item.emplace(kKeyTypeLabel, labels.Text(TypeLabelId(n.logSource, n.subType, n.field8)));
    item.emplace(kKeyField9Label, labels.Text(Field9LabelId(n.field9)));
    item.emplace(kKeyEmpty, std::string());
    item.emplace(kKeyField11, r.texts.back());
    item.emplace(kKeyField12Label, labels.Text(Field12LabelId(n.field12)));
    ZEL_TRACE(68, "%s - CCCAOutAlertLogCache::[%s] [%s] [%s] [%s] [%s] [%s] [%s] [%s]",
              "ParseAndWriteCCCALogResult", item[kKeyDateTime].c_str(), item[kKeyField4].c_str(),
              item[kKeyField5].c_str(), item[kKeyField6].c_str(), item[kKeyField7].c_str(),
              item[kKeyTypeLabel].c_str(), item[kKeyField9Label].c_str(),
              item[kKeyField12Label].c_str());
    if (*count == limit + 1)
      ZEL_TRACE(8, "ParseAndWriteCCCALogResult::Skip export log. log count is %d", *count);
  }
}

}  // namespace

void ParseAndWriteCCCALogResult(CCCAOutAlertLogCache& cache, const char* answer, int32_t* count,
                                int64_t triggerLogTime) {
  if (answer == nullptr || count == nullptr) return;
  try {
    int32_t detections =
        zel::CallbackIniCache().readINIInt(kSection, "Outbreak_Alert_CCCA_Detections", 10, 0);
    int32_t limit = std::min(detections, kMaxDetections) + 1;
    ZEL_TRACE(8, "ParseAndWriteCCCALogResult: nDetecions[%d]", limit);

    // The answer is read as UTF-16 (its ANSI text converted, as CCmdProtocol
    // does), unless it is ASCII in a code page where that changes nothing.
    std::vector<Record> records;
    std::string narrow;
    std::string_view text(answer);
    if (zel::platform::IsAscii(text) && zel::platform::KeepsAscii(zel::platform::AnsiCodePage())) {
      ReadLines(text, count, triggerLogTime, &records, &narrow);
    } else {
      CCmdProtocol wide(answer);
      ReadLines(std::u16string_view(wide.GetText()), count, triggerLogTime, &records, &narrow);
    }
    if (triggerLogTime == 0 && !records.empty()) Collect(cache, records, limit, count);
  } catch (const std::bad_alloc&) {
    ZEL_TRACE(5, "%s - out of memory", "ParseAndWriteCCCALogResult");
  }
  TraceANoPos(8, "CCCAOutAlertLogCache:ParseCCCALogResult:Totally insert %d log cache rec",
              *count);
}
