#include "ccca/ccca_log_cache.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <new>
#include <string_view>

#include "common/config_caches.h"
#include "common/trace.h"
#include "consoleres/consoleres.h"
#include "datetext/datetext.h"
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

// The fields of one record as read from its UTF-16 line. Field 1 and
// field 10 are read and dropped.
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
constexpr size_t kField1Keep = 35;

// Reads one record line; appends its kept text fields, each followed by
// TAB, to `texts`.
RecordNumbers ReadRecord(std::u16string_view line, std::u16string* texts) {
  CCmdProtocol fields(line.data(), static_cast<int>(line.size() * sizeof(char16_t)));
  fields.SetSeparator(u"\t");
  RecordNumbers r;
  char16_t buf[776];
  size_t next = 0;
  for (int f = 1; f <= kFieldCount; ++f) {
    if (next < kTextFields.size() && kTextFields[next].field == f) {
      fields.Extract(buf, kTextFields[next].keep + 1);
      if (texts != nullptr) {
        texts->append(buf);
        texts->push_back(u'\t');
      }
      ++next;
      continue;
    }
    switch (f) {
      case 1: fields.Extract(buf, kField1Keep + 1); break;
      case 2: r.logTime = fields.ExtractNumber(); break;
      case 8: r.field8 = fields.ExtractNumber(); break;
      case 9: r.field9 = fields.ExtractNumber(); break;
      case 10: fields.ExtractNumber(); break;
      case 12: r.field12 = fields.ExtractNumber(); break;
      case 13: r.logSource = fields.ExtractNumber(); break;
      case 14: r.subType = fields.ExtractNumber(); break;
      default: break;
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

// The next TAB-ended piece of `rest`, cut to `bytes` - 1 bytes.
std::string TakeText(std::string_view* rest, size_t bytes) {
  size_t tab = rest->find('\t');
  std::string_view piece = rest->substr(0, tab);
  *rest = tab == std::string_view::npos ? std::string_view() : rest->substr(tab + 1);
  return std::string(piece.substr(0, CutAtCharBoundary(piece.data(), piece.size(), bytes - 1)));
}

std::string DateTimeText(int64_t time) {
  char buf[64] = {};
  _qxGetDateTimeStringA(time, buf, 63, kDateTextDateYmd, kDateTextTimeHms);
  return buf;
}

void Collect(CCCAOutAlertLogCache& cache, const std::vector<RecordNumbers>& records,
             const std::string& texts, int32_t limit, int32_t* count) {
  Labels labels;
  std::string_view rest(texts);
  for (const RecordNumbers& r : records) {
    std::array<std::string, kTextFields.size()> fieldTexts;
    for (size_t i = 0; i < kTextFields.size(); ++i) fieldTexts[i] = TakeText(&rest, kTextFields[i].bytes);
    ++*count;
    CCCAOutAlertLogItem& item = cache.emplace_back();
    item.reserve(11);
    item[kKeyDateTime] = DateTimeText(r.logTime);
    for (size_t i = 0; i < kTextFields.size(); ++i)
      if (kTextFields[i].key < kKeyTypeLabel) item[kTextFields[i].key] = std::move(fieldTexts[i]);
    item[kKeyTypeLabel] = labels.Text(TypeLabelId(r.logSource, r.subType, r.field8));
    item[kKeyField9Label] = labels.Text(Field9LabelId(r.field9));
    item[kKeyEmpty] = std::string();
    item[kKeyField11] = std::move(fieldTexts.back());
    item[kKeyField12Label] = labels.Text(Field12LabelId(r.field12));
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
    CCmdProtocol lines(answer);
    lines.SetSeparator(u"\n");
    int32_t detections =
        zel::CallbackIniCache().readINIInt(kSection, "Outbreak_Alert_CCCA_Detections", 10, 0);
    int32_t limit = std::min(detections, kMaxDetections) + 1;
    ZEL_TRACE(8, "ParseAndWriteCCCALogResult: nDetecions[%d]", limit);

    // The lines are read in UTF-16 and their kept texts gathered, so that
    // all of them reach the ANSI code page in one conversion.
    std::vector<RecordNumbers> records;
    std::u16string texts;
    while (!lines.AtEnd()) {
      std::u16string line = lines.Extract();
      if (line.empty()) break;
      if (triggerLogTime != 0) {
        *count = ReadRecord(line, nullptr).logTime == triggerLogTime ? 1 : 0;
        break;
      }
      records.push_back(ReadRecord(line, &texts));
    }
    if (triggerLogTime == 0 && !records.empty()) {
      std::string narrow;
      FromWide(kCodePageAnsi, texts, &narrow);
      Collect(cache, records, narrow, limit, count);
    }
  } catch (const std::bad_alloc&) {
    ZEL_TRACE(5, "%s - out of memory", "ParseAndWriteCCCALogResult");
  }
  TraceANoPos(8, "CCCAOutAlertLogCache:ParseCCCALogResult:Totally insert %d log cache rec",
              *count);
}
