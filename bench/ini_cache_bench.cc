// CINICache against the profile functions, on a zelscan.ini of 200 keys:
// a fresh cache hit versus a direct read of the file, and fresh hits from
// one and from two reader threads sharing the cache. The cache holds 12
// keys, as many as the callback cache reads. BM_CacheHitCoarseClock shows
// what the hit costs with a tick source as coarse as GetTickCount's
// (CLOCK_MONOTONIC_COARSE) instead of zel::platform::TickCount.
#include <benchmark/benchmark.h>
#include <time.h>

#include <string>

#include "common/ini_cache.h"
#include "platform/profile.h"
#include "support/test_root.h"

namespace {

constexpr const char* kSection = "INI_NOTIFICATION_SECTION";
constexpr const char* kKey = "Key_100";

class CoarseClock : public CINICacheClock {
 public:
  uint32_t ticks() const override {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC_COARSE, &ts);
    return static_cast<uint32_t>(static_cast<uint64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000);
  }
  void sleep(uint32_t) const override {}
};

// A machine root with the file, and caches that have read 12 of its keys.
struct Setup {
  Setup() {
    std::string ini = "; generated\r\n[INI_OUTBREAK_ALERT_SECTION]\r\n";
    for (int i = 0; i < 100; ++i)
      ini += "Other_" + std::to_string(i) + "=value number " + std::to_string(i) + "\r\n";
    ini += "[INI_NOTIFICATION_SECTION]\r\n";
    for (int i = 0; i < 100; ++i)
      ini += "Key_" + std::to_string(100 + i) + " = \"mail.example.org:" + std::to_string(i) + "\"\r\n";
    root.WriteFile("/opt/zel/zelscan.ini", ini);
    path = root.Path("/opt/zel/zelscan.ini");
    for (CINICache* c : {&cache, &coarseCache}) {
      c->setINIFile(path.c_str(), 0);
      char buf[64];
      for (int i = 95; i < 107; ++i)
        c->readINIString(buf, kSection, ("Key_" + std::to_string(i)).c_str(), "", sizeof buf, 0);
    }
  }
  zel::test::TestRoot root;
  std::string path;
  CINICache cache;
  CoarseClock coarse;
  CINICache coarseCache{coarse};
};

Setup& Shared() {
  static Setup setup;
  return setup;
}

void Hits(benchmark::State& state, CINICache& cache) {
  char buf[64];
  for (auto _ : state) {
    uint32_t n = cache.readINIString(buf, kSection, kKey, "", sizeof buf, 0);
    benchmark::DoNotOptimize(n);
    benchmark::DoNotOptimize(buf);
  }
  state.SetItemsProcessed(state.iterations());
}

void BM_CacheHit(benchmark::State& state) { Hits(state, Shared().cache); }
BENCHMARK(BM_CacheHit)->Threads(1)->Threads(2)->UseRealTime();

void BM_CacheHitCoarseClock(benchmark::State& state) { Hits(state, Shared().coarseCache); }
BENCHMARK(BM_CacheHitCoarseClock)->Threads(1)->Threads(2)->UseRealTime();

void BM_DirectProfileRead(benchmark::State& state) {
  Setup& s = Shared();
  char buf[64];
  for (auto _ : state) {
    uint32_t n =
        zel::platform::GetPrivateProfileStringA(kSection, kKey, "", buf, sizeof buf, s.path.c_str());
    benchmark::DoNotOptimize(n);
    benchmark::DoNotOptimize(buf);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_DirectProfileRead);

}  // namespace

BENCHMARK_MAIN();
