// Reads of one registry value from the file store when the file has not
// changed (one stat, no parse), beside a baseline that reads and parses the
// file for every read, and the cost of one change (lock, rewrite, fsync).
// The argument is the number of keys, each with twelve values of all types.
#include <benchmark/benchmark.h>

#include "platform/file_util.h"
#include "platform/reg_format.h"
#include "platform/registry.h"
#include "support/test_root.h"

namespace {

using namespace zel::platform;

constexpr const char* kKey = "SOFTWARE\\Quillon\\Corvane\\service\\Outbreak_Alert";

// A registry of `keys` keys (the outbreak key among them) in the file.
void FillRegistry(int keys) {
  auto reg = NewFileRegistry(RegistryFilePath());
  reg->Update([keys](Registry& r) {
    for (int k = 0; k < keys; ++k) {
      std::string key = k == 0 ? kKey : "SOFTWARE\\Quillon\\Corvane\\bench\\Key" + std::to_string(k);
      r.SetValue(key, "SMTP_Server", RegValue::String(u"mail.example.org"));
      r.SetValue(key, "SMTP_Send_To", RegValue::String(u"admin@example.org;ops@example.org"));
      r.SetValue(key, "SMTP_Subject", RegValue::String(u"Outbreak alert on %s"));
      r.SetValue(key, "SMTP_Message",
                 RegValue::String(u"%d detections of %s within %d hours.\r\nAction: %s"));
      r.SetValue(key, "Path", RegValue::String(u"%ProgramFiles%\\Quillon", kRegExpandSz));
      r.SetValue(key, "Servers", RegValue::MultiString({u"a.example.org", u"b.example.org"}));
      r.SetValue(key, "SMTP_Port", RegValue::Dword(25));
      r.SetValue(key, "Action_Length", RegValue::Dword(40));
      r.SetValue(key, "Count_Current", RegValue::Dword(7));
      r.SetValue(key, "Stamp_Current", RegValue::Qword(1718000000));
      r.SetValue(key, "Stamp_Last", RegValue::Qword(1717990000));
      r.SetValue(key, "skos", RegValue::Binary(std::vector<uint8_t>(48, 0xA5)));
    }
    return RegStatus::kOk;
  });
}

void BM_ReadUnchangedFile(benchmark::State& state) {
  zel::test::TestRoot root;
  FillRegistry(static_cast<int>(state.range(0)));
  auto reg = NewFileRegistry(RegistryFilePath());
  RegValue v;
  for (auto _ : state) {
    if (reg->GetValue(kKey, "SMTP_Server", &v) != RegStatus::kOk) state.SkipWithError("read");
    benchmark::DoNotOptimize(v);
  }
  state.SetItemsProcessed(state.iterations());
  state.counters["file_bytes"] = static_cast<double>(StampOf(RegistryFilePath()).size);
}
BENCHMARK(BM_ReadUnchangedFile)->Arg(4)->Arg(40);

// What a store without the stamp check would do for every read.
void BM_ReadParsingEveryTime(benchmark::State& state) {
  zel::test::TestRoot root;
  FillRegistry(static_cast<int>(state.range(0)));
  const std::string path = RegistryFilePath();
  RegValue v;
  for (auto _ : state) {
    std::string bytes;
    if (!ReadWholeFile(path, &bytes)) state.SkipWithError("read");
    auto tree = NewMemRegistry();
    ApplyRegEntries(ParseRegFile(bytes).entries, tree.get());
    if (tree->GetValue(kKey, "SMTP_Server", &v) != RegStatus::kOk) state.SkipWithError("lookup");
    benchmark::DoNotOptimize(v);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ReadParsingEveryTime)->Arg(4)->Arg(40);

// One change: lock, re-check, rewrite and fsync the whole file, rename.
void BM_SetValue(benchmark::State& state) {
  zel::test::TestRoot root;
  FillRegistry(static_cast<int>(state.range(0)));
  auto reg = NewFileRegistry(RegistryFilePath());
  uint32_t n = 0;
  for (auto _ : state) {
    if (reg->SetValue(kKey, "Count_Current", RegValue::Dword(++n)) != RegStatus::kOk)
      state.SkipWithError("write");
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SetValue)->Arg(4)->Arg(40)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
