/*
 * Checks BesideTask, which runs work on a thread of its own. The lambda's captures must reach that
 * thread without a copy. A second Start must wait until the first work has ended. The destructor
 * must wait for the last work. Wait with nothing started must return at once.
 */
#include "outbreak/beside_task.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace {

// Counts its copies: what a task captured must reach its thread without one.
struct CopyCounter {
  explicit CopyCounter(std::atomic<int>* copies) : copies(copies) {}
  // Only copies count, since the move constructor is defaulted and leaves the counter alone; a
  // zero therefore shows every hand-over was a move.
  CopyCounter(const CopyCounter& other) : copies(other.copies) { ++*copies; }
  CopyCounter(CopyCounter&&) = default;
  std::atomic<int>* copies;
};

TEST(BesideTask, RunsTheWorkWithoutCopyingWhatItCaptured) {
  std::atomic<int> copies{0};
  std::atomic<bool> ran{false};
  {
    BesideTask task([held = CopyCounter(&copies), &ran] {
      (void)held;
      ran = true;
    });
    task.Wait();
    EXPECT_TRUE(ran);
  }
  EXPECT_EQ(copies, 0);
}

TEST(BesideTask, StartWaitsForTheWorkBeforeAndTheDestructorForTheLast) {
  std::atomic<int> step{0};
  std::atomic<int> seenBySecond{-1};
  {
    BesideTask task;
    task.Wait();  // nothing started: returns at once
    task.Start([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      step = 1;
    });
    task.Start([&] {
      seenBySecond = step.load();
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      step = 2;
    });
  }
  // A value of 1 shows the second work began only after the first had slept its 50 ms and set
  // step.
  EXPECT_EQ(seenBySecond, 1);
  EXPECT_EQ(step, 2);
}

}  // namespace
