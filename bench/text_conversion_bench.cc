// Conversions on the mail and trap paths: a mail body of a few kilobytes
// widened from the ANSI code page and encoded as UTF-8, the cached resource
// texts of the detection list, the short fields a detection list converts
// per record (7-bit and not, in UTF-8 and CP932), and one list line.
#include <benchmark/benchmark.h>

#include <string>

#include "common/console.h"
#include "common/mbwc.h"
#include "common/text_conversion.h"
#include "outbreak/detection_list.h"
#include "platform/codepage.h"
#include "support/test_root.h"

namespace {

std::string MailBody(size_t bytes) {
  std::string body;
  while (body.size() < bytes) body += "Outbreak alert: 12 detections on caf\xC3\xA9-01.\r\n";
  return body;
}

void BM_MBToWString(benchmark::State& state) {
  zel::test::ScopedEnv lang("LANG", "en_US.UTF-8");
  std::string body = MailBody(static_cast<size_t>(state.range(0)));
  for (auto _ : state) {
    std::u16string wide;
    benchmark::DoNotOptimize(MBWC::MBToWString(body.c_str(), wide, 0, 0));
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * body.size()));
}
BENCHMARK(BM_MBToWString)->Arg(256)->Arg(4096)->Arg(65536);

void BM_WideToUtf8(benchmark::State& state) {
  std::u16string wide = MBWC::MBToWString(
      MailBody(static_cast<size_t>(state.range(0))).c_str(), nullptr, 65001, 0);
  for (auto _ : state) {
    zel::MallocPtr<char> utf8(WideToUtf8(wide.c_str()));
    benchmark::DoNotOptimize(utf8.get());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * wide.size() * 2));
}
BENCHMARK(BM_WideToUtf8)->Arg(256)->Arg(4096)->Arg(65536);

void BM_GetResourceString(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(getResourceString(6599));
}
BENCHMARK(BM_GetResourceString)->Threads(1)->Threads(2);

// A record field: range(0) 0 = 7-bit text, 1 = one Japanese character in
// it; range(1) = the locale's code page (65001 or 932).
std::u16string Field(int64_t kind) {
  return kind == 0 ? u"PC-000123 EICAR-Test-File" : u"PC-000123 \u65E5 EICAR-Test-File";
}
const char* Locale(int64_t codePage) { return codePage == 932 ? "ja_JP.SJIS" : "en_US.UTF-8"; }

void BM_FieldFromWide(benchmark::State& state) {
  zel::test::ScopedEnv lcAll("LC_ALL", Locale(state.range(1)));
  std::u16string field = Field(state.range(0));
  for (auto _ : state) {
    std::string narrow;
    benchmark::DoNotOptimize(zel::platform::FromWide(zel::platform::kCodePageAnsi, field, &narrow));
  }
}
BENCHMARK(BM_FieldFromWide)->Args({0, 65001})->Args({1, 65001})->Args({0, 932})->Args({1, 932});

void BM_FieldToWide(benchmark::State& state) {
  zel::test::ScopedEnv lcAll("LC_ALL", Locale(state.range(1)));
  std::string narrow;
  zel::platform::FromWide(zel::platform::kCodePageAnsi, Field(state.range(0)), &narrow);
  for (auto _ : state) {
    std::u16string wide;
    benchmark::DoNotOptimize(zel::platform::ToWide(zel::platform::kCodePageAnsi, narrow, &wide));
  }
}
BENCHMARK(BM_FieldToWide)->Args({0, 65001})->Args({1, 65001})->Args({0, 932})->Args({1, 932});

// One virus line of the detection list, resource and date texts included.
void BM_ExportLogVirusLine(benchmark::State& state) {
  zel::test::ScopedEnv lcAll("LC_ALL", "en_US.UTF-8");
  VirusLogRecord record;
  record.computer = "PC-000123";
  record.shownName = "Domain";
  record.scanType = 1;
  record.detectionTime = 1797151530;
  record.virusName = "EICAR-Test-File";
  record.fileName = "eicar.com";
  record.folder = "/srv/share/";
  record.firstAction = 1;
  record.resultFlags = 1;
  std::string out;
  for (auto _ : state) {
    out.clear();
    ExportLogVirus(&out, 40, true, record);
    benchmark::DoNotOptimize(out.data());
  }
}
BENCHMARK(BM_ExportLogVirusLine);

}  // namespace

BENCHMARK_MAIN();
