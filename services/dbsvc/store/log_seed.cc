/*
 * Generates synthetic detection rows for one log kind from a seeded xorshift generator.
 * MakeSeedRows seeds one Rng from the options and the kind, then calls FillRow once per row,
 * reusing one LogRow, and hands each row to the sink. FillRow draws the fields every kind shares,
 * then the kind's own fields, and stores each one through Set, which looks the column up in the
 * spec's field list. The same options and kind give the same rows because the draws always happen
 * in the same order.
 */
#include "store/log_seed.h"

#include <cstdio>
#include <string>

namespace zel::dbsvc {
namespace {

class Rng {
 public:
  // The seed is multiplied and offset before use, so seed 0 still starts from a non-zero state; a
  // zero xorshift state would only ever yield zero.
  explicit Rng(uint64_t seed) : s_(seed * 0x9E3779B97F4A7C15ull + 0x2545F4914F6CDD1Dull) {}
  uint64_t Next() {  // xorshift64*
    s_ ^= s_ >> 12;
    s_ ^= s_ << 25;
    s_ ^= s_ >> 27;
    return s_ * 0x2545F4914F6CDD1Dull;
  }
  // A zero bound returns 0 without advancing the state.
  uint64_t Below(uint64_t n) { return n == 0 ? 0 : Next() % n; }
  template <size_t N>
  const char* Pick(const char* const (&items)[N]) { return items[Below(N)]; }

 private:
  uint64_t s_;
};

const char* const kVirusNames[] = {"TROJ_GENERIC.A", "WORM_NETSKY.P", "PE_SALITY.RL",
                                   "HTML_IFRAME.SM", "JS_DOWNLOADER.B", "RANSOM_LOCKY.C",
                                   "BKDR_AGENT.XYZ", "Eicar_test_file"};
const char* const kSpywareNames[] = {"TSPY_ZBOT.A", "ADW_OPENCANDY", "SPYW_KEYLOG.B",
                                     "HKTL_PWDUMP", "TROJ_SPYEYE.C"};
const char* const kFolders[] = {"C:\\Users\\user\\Downloads\\", "C:\\Windows\\Temp\\",
                                "D:\\share\\", "C:\\Program Files\\App\\"};
const char* const kFiles[] = {"setup.exe", "invoice.pdf.exe", "readme.js", "update.dll",
                              "photo.scr"};
const char* const kDomains[] = {"Sales", "Engineering", "Office", ""};
const char* const kCallbacks[] = {"198.51.100.7:443", "evil.example.net", "203.0.113.9:8080",
                                  "c2.example.org/gate.php"};
const char* const kProcesses[] = {"C:\\Windows\\System32\\svchost.exe",
                                  "C:\\Users\\user\\AppData\\Roaming\\x.exe",
                                  "C:\\Program Files\\Browser\\browser.exe"};

// Formats two draws as 8-4-4-4-12 upper-case hex digits. The first draw supplies its high 32,
// middle 16 and low 16 bits, and the second its top 16 and low 48 bits. The 36 characters and the
// NUL fit in buf.
std::string Guid(Rng& rng) {
  char buf[40];
  uint64_t a = rng.Next(), b = rng.Next();
  snprintf(buf, sizeof buf, "%08X-%04X-%04X-%04X-%012llX", static_cast<unsigned>(a >> 32),
           static_cast<unsigned>((a >> 16) & 0xFFFF), static_cast<unsigned>(a & 0xFFFF),
           static_cast<unsigned>(b >> 48), static_cast<unsigned long long>(b & 0xFFFFFFFFFFFFull));
  return buf;
}

// Numbers run from 1 to computers, and a zero count is taken as 1, so every row then names
// PC-0001. With computers 50, a draw of 49 gives PC-0050.
std::string Computer(Rng& rng, uint32_t computers) {
  char buf[24];
  snprintf(buf, sizeof buf, "PC-%04u", static_cast<unsigned>(rng.Below(computers ? computers : 1) + 1));
  return buf;
}

// A column the spec lacks is ignored, so the shared fields can be set for every kind. The draw in
// the argument is still made, so the sequence does not depend on which columns a kind has.
void Set(LogRow* row, const LogSpec& spec, const char* column, int64_t number) {
  for (size_t i = 0; i < spec.fields.size(); ++i)
    if (std::string_view(spec.fields[i].column) == column) row->values[i].number = number;
}
void Set(LogRow* row, const LogSpec& spec, const char* column, std::string text) {
  for (size_t i = 0; i < spec.fields.size(); ++i)
    if (std::string_view(spec.fields[i].column) == column) row->values[i].text = text;
}

void FillRow(const LogSpec& spec, const SeedOptions& o, Rng& rng, LogRow* row) {
  // Every slot starts empty, so a reused row keeps nothing from the previous row.
  row->values.assign(spec.fields.size(), {});
  // A span of zero or less is taken as 1, so every log time is then start itself. recvTime lies 0
  // to 4 seconds after the log time.
  int64_t span = o.span > 0 ? o.span : 1;
  int64_t logTime = o.start + static_cast<int64_t>(rng.Below(static_cast<uint64_t>(span)));
  Set(row, spec, "log_time", logTime);
  row->recvTime = logTime + static_cast<int64_t>(rng.Below(5));
  Set(row, spec, "computer", Computer(rng, o.computers));
  Set(row, spec, "domain", kDomains[rng.Below(4)]);
  Set(row, spec, "agent_guid", Guid(rng));
  Set(row, spec, "log_guid", Guid(rng));
  Set(row, spec, "scan_type", static_cast<int64_t>(rng.Below(5)));
  switch (spec.kind) {
    case LogKind::kVirus:
      Set(row, spec, "virus_name", rng.Pick(kVirusNames));
      Set(row, spec, "file_name", rng.Pick(kFiles));
      Set(row, spec, "folder", rng.Pick(kFolders));
      Set(row, spec, "detail", rng.Below(4) == 0 ? "in archive" : "");
      Set(row, spec, "infection_source", rng.Below(2) ? "192.0.2.10" : "");
      Set(row, spec, "action1", static_cast<int64_t>(rng.Below(5) + 1));
      Set(row, spec, "action2", static_cast<int64_t>(rng.Below(5)));
      Set(row, spec, "result_flags", static_cast<int64_t>(rng.Below(8)));
      break;
    case LogKind::kSpyware: {
      // Eleven result codes, matching the Below(11) draw below.
      static const int64_t kResults[] = {1, 2, 4, 6, 8, 10, 12, 14, 16, 32, 3};
      Set(row, spec, "spyware_name", rng.Pick(kSpywareNames));
      Set(row, spec, "action_result", kResults[rng.Below(11)]);
      Set(row, spec, "category", rng.Below(2) ? "adware" : "spyware");
      Set(row, spec, "object_path", std::string(rng.Pick(kFolders)) + rng.Pick(kFiles));
      Set(row, spec, "object_type", static_cast<int64_t>(rng.Below(3)));
      Set(row, spec, "user_name", "user");
      Set(row, spec, "risk_level", static_cast<int64_t>(rng.Below(3) + 1));
      Set(row, spec, "engine_version", "12.0.1001");
      Set(row, spec, "pattern_version", "18.555.00");
      Set(row, spec, "client_ip", "192.0.2." + std::to_string(rng.Below(250) + 1));
      Set(row, spec, "second_action", static_cast<int64_t>(rng.Below(3)));
      break;
    }
    case LogKind::kCcca:
      Set(row, spec, "client_ip", "192.0.2." + std::to_string(rng.Below(250) + 1));
      Set(row, spec, "callback_address", rng.Pick(kCallbacks));
      Set(row, spec, "process_path", rng.Pick(kProcesses));
      Set(row, spec, "callback_type", static_cast<int64_t>(rng.Below(3) + 1));
      Set(row, spec, "risk_level", static_cast<int64_t>(rng.Below(2) + 2));
      Set(row, spec, "direction", static_cast<int64_t>(rng.Below(2)));
      Set(row, spec, "description", "Callback to a known C&C server");
      Set(row, spec, "action", static_cast<int64_t>(rng.Below(3) + 1));
      Set(row, spec, "log_source", static_cast<int64_t>(rng.Below(2) + 1));
      Set(row, spec, "sub_type", static_cast<int64_t>(rng.Below(7)));
      break;
  }
}

}  // namespace

bool MakeSeedRows(const LogSpec& spec, const SeedOptions& options,
                  const std::function<bool(const LogRow&)>& sink) {
  // The seed times 4 plus the kind gives each kind its own sequence. For example, seed 1 uses 4
  // for virus, 5 for spyware and 6 for ccca.
  Rng rng(options.seed * 4 + static_cast<uint64_t>(spec.kind));
  LogRow row;
  for (uint64_t i = 0; i < options.count; ++i) {
    FillRow(spec, options, rng, &row);
    if (!sink(row)) return false;
  }
  return true;
}

}  // namespace zel::dbsvc
