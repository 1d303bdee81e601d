#include "common/srw_lock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <shared_mutex>
#include <thread>
#include <vector>

namespace {

// Writers keep two plain counters equal; readers must never see them differ.
// More reader threads than the lock has owned slots, so the shared counter
// is in use beside the slots.
// Readers pause between reads so that, on a busy machine, few of them are
// preempted inside the lock (a writer would wait for each).
TEST(CZelSRWLock, ReadersNeverSeeAWriterHalfWay) {
  UTIL::CZelSRWLock lock;
  long a = 0, b = 0;
  std::atomic<bool> done{false};
  std::atomic<long> torn{0}, reads{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < UTIL::CZelSRWLock::kOwnedSlots + 8; ++t)
    threads.emplace_back([&] {
      while (!done.load()) {
        {
          std::shared_lock<UTIL::CZelSRWLock> l(lock);
          if (a != b) torn.fetch_add(1);
          reads.fetch_add(1);
        }
        std::this_thread::sleep_for(std::chrono::microseconds(20));
      }
    });
  std::vector<std::thread> writers;
  for (int w = 0; w < 2; ++w)
    writers.emplace_back([&] {
      for (int i = 0; i < 300; ++i) {
        std::unique_lock<UTIL::CZelSRWLock> l(lock);
        ++a;
        std::this_thread::yield();
        ++b;
      }
    });
  for (auto& w : writers) w.join();
  done.store(true);
  for (auto& t : threads) t.join();
  EXPECT_EQ(torn.load(), 0);
  EXPECT_EQ(a, 600);
  EXPECT_EQ(b, 600);
  EXPECT_GT(reads.load(), 0);
}

TEST(CZelSRWLock, ReadersShareAndAWriterWaitsForThem) {
  UTIL::CZelSRWLock lock;
  std::atomic<int> inside{0};
  std::atomic<bool> bothSeen{false};
  auto reader = [&] {
    std::shared_lock<UTIL::CZelSRWLock> l(lock);
    inside.fetch_add(1);
    while (inside.load() < 2) std::this_thread::yield();  // hangs if readers exclude each other
    bothSeen.store(true);
  };
  std::thread r1(reader), r2(reader);
  r1.join();
  r2.join();
  EXPECT_TRUE(bothSeen.load());

  std::atomic<bool> written{false};
  std::thread writer;
  {
    std::shared_lock<UTIL::CZelSRWLock> l(lock);
    writer = std::thread([&] {
      std::unique_lock<UTIL::CZelSRWLock> w(lock);
      written.store(true);
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(written.load());
  }
  writer.join();
  EXPECT_TRUE(written.load());
}

}  // namespace
