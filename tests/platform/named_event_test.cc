/*
 * Tests named events stored as files under the test root's event folder: a flag that stays set
 * until Reset, which waits do not clear, and WaitForAnyEvent, which returns kWaitObject0 plus the
 * lowest set index, kWaitTimeout, or kWaitFailed with an errno. Create reports whether the event
 * already existed and then keeps its state; once the file is deleted, Open, Delete and every
 * operation on an old handle give ENOENT. Waiters run in threads and forked processes, and the
 * kernel thread id with WaitUntilInPoll makes sure a waiter is blocked before the event changes,
 * so the test checks a wake-up rather than a state seen on entry.
 */
#include "platform/named_event.h"

#include <errno.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "platform/root.h"
#include "support/sysfac_process.h"
#include "support/test_root.h"

namespace zel::platform {
namespace {

// Long enough never to end a test that works; a wait that should have been
// woken and was not shows up as kWaitTimeout instead of the expected index.
constexpr uint32_t kPatienceMs = 30000;

// The kernel thread id is needed because WaitUntilInPoll looks at one thread, and threads of this
// process share its process id.
pid_t CurrentTid() { return static_cast<pid_t>(syscall(SYS_gettid)); }

class NamedEventTest : public ::testing::Test {
 protected:
  NamedEvent Make(const std::string& name, bool initial = false) {
    NamedEvent ev;
    // A failed Create is recorded as a test failure but still returns the empty handle, so the
    // test carries on.
    EXPECT_EQ(NamedEvent::Create(name, initial, &ev), 0) << name;
    return ev;
  }
  static bool IsSet(const NamedEvent& ev) {
    bool set = false;
    EXPECT_EQ(ev.IsSet(&set), 0);
    return set;
  }

  test::TestRoot root_;
};

TEST_F(NamedEventTest, StaysSetUntilResetAndCreateKeepsAnExistingState) {
  NamedEvent ev = Make("Quillon_Corvane_Server_Stop_Event");
  EXPECT_FALSE(IsSet(ev));
  EXPECT_EQ(ev.Set(), 0);
  // A second Set on an event that is already set still succeeds.
  EXPECT_EQ(ev.Set(), 0);
  EXPECT_TRUE(IsSet(ev));
  EXPECT_EQ(WaitForAnyEvent({&ev}, 0), kWaitObject0);
  EXPECT_EQ(WaitForAnyEvent({&ev}, 0), kWaitObject0) << "a wait does not reset the event";

  NamedEvent again;
  bool existed = false;
  // An existing event is opened as it is: existed comes back true and the state stays set,
  // regardless of the initial false passed here.
  ASSERT_EQ(NamedEvent::Create("Quillon_Corvane_Server_Stop_Event", false, &again, &existed), 0);
  EXPECT_TRUE(existed);
  EXPECT_TRUE(IsSet(again));

  EXPECT_EQ(again.Reset(), 0);
  // Both handles name the same file, so a reset through one is seen through the other.
  EXPECT_FALSE(IsSet(ev));
  EXPECT_EQ(WaitForAnyEvent({&ev}, 0), kWaitTimeout);

  NamedEvent initiallySet = Make("Started", true);
  EXPECT_TRUE(IsSet(initiallySet));
}

TEST_F(NamedEventTest, FilesAreWritableByTheirOwnerOnly) {
  NamedEvent ev = Make("Stop");
  struct stat st;
  ASSERT_EQ(stat(EventPath("Stop").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0644u);
  ASSERT_EQ(stat(root_.Path("/run/zel/event").c_str(), &st), 0);
  // Only the write bits of the folder are checked, so its read and search bits may be anything.
  EXPECT_EQ(st.st_mode & (S_IWGRP | S_IWOTH), 0u);
  ASSERT_EQ(stat(root_.Path("/run/zel/event/.event.lock").c_str(), &st), 0);
  // The lock file has no group or other bits at all, not even read.
  EXPECT_EQ(st.st_mode & 0077, 0u);
}

TEST_F(NamedEventTest, MissingEventsAreNotFound) {
  NamedEvent ev;
  EXPECT_EQ(NamedEvent::Open("Quillon_Corvane_Server_Shutdown_Event", &ev), ENOENT);
  EXPECT_FALSE(ev.valid());
  EXPECT_EQ(NamedEvent::Delete("Quillon_Corvane_Server_Shutdown_Event"), ENOENT);

  NamedEvent gone = Make("Gone");
  ASSERT_EQ(NamedEvent::Delete("Gone"), 0);
  EXPECT_EQ(NamedEvent::Open("Gone", &ev), ENOENT);
  // A set on a handle whose file was deleted must fail rather than create the file again, which
  // the Open after it confirms.
  EXPECT_EQ(gone.Set(), ENOENT) << "a set must not bring a deleted event back";
  EXPECT_EQ(NamedEvent::Open("Gone", &ev), ENOENT);
  EXPECT_EQ(gone.Reset(), ENOENT);
  bool set = false;
  EXPECT_EQ(gone.IsSet(&set), ENOENT);
  int error = 0;
  EXPECT_EQ(WaitForAnyEvent({&gone}, 0, &error), kWaitFailed);
  EXPECT_EQ(error, ENOENT);
}

TEST_F(NamedEventTest, RefusesBadNamesAndBadWaitLists) {
  // 200 characters is the longest name accepted; the 201-character name below is refused.
  const std::string longest(200, 'n');
  NamedEvent ev;
  EXPECT_EQ(NamedEvent::Create(longest, false, &ev), 0);
  for (const std::string& bad : {std::string(), std::string(".hidden"), std::string(".."),
                                 std::string("a/b"), std::string("../escape"),
                                 std::string(201, 'n'), std::string("nul\0in", 6)}) {
    NamedEvent out;
    EXPECT_EQ(NamedEvent::Create(bad, false, &out), EINVAL) << bad;
    EXPECT_EQ(NamedEvent::Open(bad, &out), EINVAL) << bad;
    EXPECT_EQ(NamedEvent::Delete(bad), EINVAL) << bad;
  }

  NamedEvent empty;
  EXPECT_EQ(empty.Set(), EINVAL);
  using List = std::vector<const NamedEvent*>;
  const List tooMany(kMaxWaitEvents + 1, &ev);
  // An empty list, a null entry, a handle that was never opened, and one entry more than
  // kMaxWaitEvents each fail with EINVAL.
  for (const List& list : {List{}, List{nullptr}, List{&ev, &empty}, tooMany}) {
    int error = 0;
    EXPECT_EQ(WaitForAnyEvent(list, 0, &error), kWaitFailed);
    EXPECT_EQ(error, EINVAL);
  }
}

TEST_F(NamedEventTest, WaitTimesOutAndReportsTheLowestSetIndex) {
  NamedEvent a = Make("A"), b = Make("B"), c = Make("C");
  EXPECT_EQ(WaitForAnyEvent({&a, &b}, 50), kWaitTimeout);
  ASSERT_EQ(c.Set(), 0);
  ASSERT_EQ(b.Set(), 0);
  // With b and c both set, the result is b's index, the lower of the two.
  EXPECT_EQ(WaitForAnyEvent({&a, &b, &c}, 0), kWaitObject0 + 1);
  // Here c comes first in the list, so index 0 wins even though b is set too.
  EXPECT_EQ(WaitForAnyEvent({&c, &b}, kPatienceMs), kWaitObject0);
}

TEST_F(NamedEventTest, WakesOnASetFromAnotherProcess) {
  NamedEvent stop = Make("Stop"), shutdown = Make("Shutdown");
  test::Child child = test::Child::Fork([] {
    // The delay lets the parent start its wait before the set arrives, so the set has to wake it.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    NamedEvent ev;
    if (NamedEvent::Open("Shutdown", &ev) != 0) return 1;
    return ev.Set() == 0 ? 0 : 2;
  });
  EXPECT_EQ(WaitForAnyEvent({&stop, &shutdown}, kPatienceMs), kWaitObject0 + 1);
  EXPECT_EQ(child.Wait(), 0);
}

TEST_F(NamedEventTest, ASetWakesEveryWaiter) {
  NamedEvent ev = Make("Stop");
  constexpr int kWaiters = 3;
  std::atomic<pid_t> tids[kWaiters] = {};
  std::atomic<uint32_t> results[kWaiters];
  std::vector<std::thread> threads;
  for (int i = 0; i < kWaiters; ++i) {
    results[i] = kWaitFailed;
    threads.emplace_back([&, i] {
      tids[i] = CurrentTid();
      results[i] = WaitForAnyEvent({&ev}, kPatienceMs);
    });
  }
  // Each waiter must be blocked in poll before the set, so every one of them is woken and none
  // simply finds the event set on entry.
  for (auto& tid : tids) {
    while (tid.load() == 0) std::this_thread::yield();
    EXPECT_TRUE(test::WaitUntilInPoll(tid.load()));
  }
  EXPECT_EQ(ev.Set(), 0);
  for (auto& t : threads) t.join();
  for (auto& r : results) EXPECT_EQ(r.load(), kWaitObject0);
  EXPECT_TRUE(IsSet(ev));
}

// The waiter is stopped while the event is set and reset, so it can only
// learn of the set afterwards, from the event's count of sets.
TEST_F(NamedEventTest, ASetUndoneAtOnceStillEndsAWaitInProgress) {
  NamedEvent ev = Make("Stop");
  test::Child waiter = test::Child::Fork([] {
    NamedEvent mine;
    if (NamedEvent::Open("Stop", &mine) != 0) return 2;
    // The child's exit code tells a failed Open (2) apart from a wait that did not end at index 0
    // (1).
    return WaitForAnyEvent({&mine}, kPatienceMs) == kWaitObject0 ? 0 : 1;
  });
  EXPECT_TRUE(test::WaitUntilInPoll(waiter.pid()));
  ASSERT_EQ(kill(waiter.pid(), SIGSTOP), 0);
  EXPECT_EQ(ev.Set(), 0);
  EXPECT_EQ(ev.Reset(), 0);
  ASSERT_EQ(kill(waiter.pid(), SIGCONT), 0);
  EXPECT_EQ(waiter.Wait(), 0);
}

TEST_F(NamedEventTest, DeletingAnEventEndsAWaitOnIt) {
  NamedEvent ev = Make("Stop");
  std::atomic<pid_t> tid{0};
  std::atomic<uint32_t> result{0};
  std::atomic<int> error{0};
  std::thread waiter([&] {
    tid = CurrentTid();
    int e = 0;
    result = WaitForAnyEvent({&ev}, kPatienceMs, &e);
    error = e;
  });
  while (tid.load() == 0) std::this_thread::yield();
  EXPECT_TRUE(test::WaitUntilInPoll(tid.load()));
  // Deleting the file while the thread waits must end the wait at once with kWaitFailed and ENOENT
  // instead of letting it run to kPatienceMs.
  EXPECT_EQ(NamedEvent::Delete("Stop"), 0);
  waiter.join();
  EXPECT_EQ(result.load(), kWaitFailed);
  EXPECT_EQ(error.load(), ENOENT);
}

TEST_F(NamedEventTest, AHandleKeepsTheRootItWasOpenedIn) {
  NamedEvent ev = Make("Stop");
  // The second TestRoot becomes the root for new lookups, so Open no longer finds the event, while
  // ev still works on the file of the root it was created in.
  test::TestRoot other;
  ASSERT_EQ(ev.Set(), 0);
  EXPECT_EQ(WaitForAnyEvent({&ev}, 0), kWaitObject0);
  NamedEvent none;
  EXPECT_EQ(NamedEvent::Open("Stop", &none), ENOENT);
}

}  // namespace
}  // namespace zel::platform
