// Named events: the cost of a set with its reset, of checking a set event,
// and of waking a waiter in another thread.
#include <benchmark/benchmark.h>

#include <thread>

#include "platform/named_event.h"
#include "support/test_root.h"

namespace {

using namespace zel::platform;

void BM_SetAndReset(benchmark::State& state) {
  zel::test::TestRoot root;
  NamedEvent ev;
  NamedEvent::Create("Stop", false, &ev);
  for (auto _ : state) {
    ev.Set();
    ev.Reset();
  }
}
BENCHMARK(BM_SetAndReset);

void BM_WaitOnSetEvent(benchmark::State& state) {
  zel::test::TestRoot root;
  NamedEvent stop, shutdown;
  NamedEvent::Create("Stop", false, &stop);
  NamedEvent::Create("Shutdown", true, &shutdown);
  for (auto _ : state) benchmark::DoNotOptimize(WaitForAnyEvent({&stop, &shutdown}, 1000));
}
BENCHMARK(BM_WaitOnSetEvent);

// From Set in one thread to the return of a wait in another, and back.
void BM_WakeRoundTrip(benchmark::State& state) {
  zel::test::TestRoot root;
  NamedEvent ping, pong, quit;
  NamedEvent::Create("Ping", false, &ping);
  NamedEvent::Create("Pong", false, &pong);
  NamedEvent::Create("Quit", false, &quit);
  std::thread echo([&] {
    while (WaitForAnyEvent({&quit, &ping}, kInfinite) == kWaitObject0 + 1) {
      ping.Reset();
      pong.Set();
    }
  });
  for (auto _ : state) {
    ping.Set();
    WaitForAnyEvent({&pong}, kInfinite);
    pong.Reset();
  }
  quit.Set();
  echo.join();
}
BENCHMARK(BM_WakeRoundTrip)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
