/*
 * Tests CINICache against a file in a TestRoot. Profile access goes through a FaultyProfileStore
 * that counts reads and replaces and can fail or hold them, and time comes from FakeClock. Int and
 * string reads are cached separately per section and key until their age passes the expiry. Writes
 * and deletes go to the file and drop the entries they touch, while bypass reads go to the file
 * alone. The store counters tell cached answers from file reads, the clock lets age, wrap-around
 * and retry sleeps be checked without waiting, and the last tests mix readers, writers and
 * rebinding on several threads.
 */
#include "common/ini_cache.h"

#include <errno.h>
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "support/profile_doubles.h"
#include "support/test_root.h"

namespace {

using zel::test::FaultyProfileStore;
using zel::test::ScopedProfileStore;

// A tick counter moved by hand; sleeps are recorded, not slept.
class FakeClock : public CINICacheClock {
 public:
  // Read without a lock from any thread; tests move now with += or =.
  uint32_t ticks() const override { return now.load(); }
  // Nothing sleeps, so retry loops finish at once and their waits can be compared afterwards.
  void sleep(uint32_t ms) const override {
    std::lock_guard<std::mutex> l(mu);
    sleeps.push_back(ms);
  }
  std::vector<uint32_t> Sleeps() const {
    std::lock_guard<std::mutex> l(mu);
    return sleeps;
  }
  std::atomic<uint32_t> now{1000};

 private:
  // Mutable so the const sleep can record.
  mutable std::mutex mu;
  mutable std::vector<uint32_t> sleeps;
};

constexpr const char* kSec = "INI_NOTIFICATION_SECTION";

class IniCache : public ::testing::Test {
 protected:
  void SetUp() override {
    root_.WriteFile(kAbs, "[INI_NOTIFICATION_SECTION]\nESMTP_Auth=1\nESMTP_Name=alice\n");
    ASSERT_TRUE(cache_.setINIFile(path_.c_str(), 0));
  }
  // Changes the file behind the cache's back, as another process would.
  void Rewrite(std::string_view content) { root_.WriteFile(kAbs, content); }
  // Fills size+1 bytes with '#', so a missing terminator at the returned length or any write at
  // index size fails the test; returns the text read.
  std::string ReadString(const char* key, const char* def = "", uint32_t size = 256, int bypass = 0) {
    std::vector<char> buf(size + 1, '#');
    uint32_t n = cache_.readINIString(buf.data(), kSec, key, def, size, bypass);
    EXPECT_EQ(buf[n], '\0');
    EXPECT_EQ(buf[size], '#') << "wrote past the buffer";
    return std::string(buf.data(), n);
  }

  static constexpr const char* kAbs = "/opt/zel/zelscan.ini";
  zel::test::ScopedEnv locale_{"LC_ALL", "C"};
  zel::test::TestRoot root_;
  std::string path_ = root_.Path(kAbs);
  // Declared before cache_, so the store is installed before the cache exists and outlives it, and
  // every profile access of cache_ goes through it.
  FaultyProfileStore store_;
  ScopedProfileStore installed_{&store_};
  FakeClock clock_;
  CINICache cache_{clock_};
};

// A key missing from the file caches its first default: a later call with another default still
// gets 5 or "first", and only the first read of each kind reaches the store.
TEST_F(IniCache, SecondDefaultWithinTheExpiryGetsTheFirstResult) {
  EXPECT_EQ(cache_.readINIInt(kSec, "Enable_ESMTP", 5, 0), 5);
  EXPECT_EQ(cache_.readINIInt(kSec, "Enable_ESMTP", 9, 0), 5);
  EXPECT_EQ(ReadString("ESMTP_Pwd", "first"), "first");
  EXPECT_EQ(ReadString("ESMTP_Pwd", "second"), "first");
  EXPECT_EQ(store_.reads(), 2);  // once per kind
}

TEST_F(IniCache, ChangeByAnotherProcessIsSeenAfterTheExpiry) {
  EXPECT_EQ(cache_.readINIInt(kSec, "ESMTP_Auth", 0, 0), 1);
  EXPECT_EQ(ReadString("ESMTP_Name"), "alice");
  Rewrite("[INI_NOTIFICATION_SECTION]\nESMTP_Auth=2\nESMTP_Name=bob\n");
  clock_.now += CINICache::kDefaultExpiryMs;  // exactly the expiry: still fresh
  EXPECT_EQ(cache_.readINIInt(kSec, "ESMTP_Auth", 0, 0), 1);
  EXPECT_EQ(ReadString("ESMTP_Name"), "alice");
  clock_.now += 1;
  EXPECT_EQ(cache_.readINIInt(kSec, "ESMTP_Auth", 0, 0), 2);
  EXPECT_EQ(ReadString("ESMTP_Name"), "bob");

  // A bound expiry in seconds replaces the default; 0 keeps it.
  cache_.setINIFile(path_.c_str(), 5);
  cache_.setINIFile(path_.c_str(), 0);
  Rewrite("[INI_NOTIFICATION_SECTION]\nESMTP_Auth=3\n");
  clock_.now += 5000;
  // 5000 ms after the rewrite the entry is not yet stale; one more tick makes it so.
  EXPECT_EQ(cache_.readINIInt(kSec, "ESMTP_Auth", 0, 0), 2);
  clock_.now += 1;
  EXPECT_EQ(cache_.readINIInt(kSec, "ESMTP_Auth", 0, 0), 3);
}

TEST_F(IniCache, AgeSurvivesTheTickCounterWrapping) {
  clock_.now = 0xFFFFF000u;
  EXPECT_EQ(cache_.readINIInt(kSec, "ESMTP_Auth", 0, 0), 1);
  Rewrite("[INI_NOTIFICATION_SECTION]\nESMTP_Auth=2\n");
  clock_.now = 0x00000FFFu;  // 8191 ms later, across the wrap
  EXPECT_EQ(cache_.readINIInt(kSec, "ESMTP_Auth", 0, 0), 1);
  // Ticks are subtracted as unsigned, so the age is right across the wrap, and only a true age
  // past the expiry refreshes.
  clock_.now = 0xFFFFF000u + CINICache::kDefaultExpiryMs + 1;  // wraps to a small number
  EXPECT_EQ(cache_.readINIInt(kSec, "ESMTP_Auth", 0, 0), 2);
}

TEST_F(IniCache, WriteForgetsBothEntriesOfTheKeyOnly) {
  EXPECT_EQ(cache_.readINIInt(kSec, "ESMTP_Auth", 0, 0), 1);
  EXPECT_EQ(ReadString("ESMTP_Auth"), "1");
  EXPECT_EQ(ReadString("ESMTP_Name"), "alice");
  Rewrite("[INI_NOTIFICATION_SECTION]\nESMTP_Auth=1\nESMTP_Name=bob\n");

  // Writing the key drops both its int and string entries, which then read the new 4 from the
  // file.
  cache_.writeINIInt(kSec, "ESMTP_Auth", 4);
  EXPECT_EQ(cache_.readINIInt(kSec, "ESMTP_Auth", 0, 0), 4);
  EXPECT_EQ(ReadString("ESMTP_Auth"), "4");
  EXPECT_EQ(ReadString("ESMTP_Name"), "alice");  // another key stays cached

  // A null value deletes the key from the file, so the int read falls back to its default.
  EXPECT_NE(cache_.writeINIString(kSec, "ESMTP_Auth", nullptr), 0);
  EXPECT_EQ(cache_.readINIInt(kSec, "ESMTP_Auth", -1, 0), -1);
  EXPECT_EQ(root_.ReadFile(kAbs), "[INI_NOTIFICATION_SECTION]\nESMTP_Name=bob\n");
}

TEST_F(IniCache, DeletingASectionForgetsItsEntries) {
  Rewrite("[A]\nx=1\n[B]\nx=2\n");
  EXPECT_EQ(cache_.readINIInt("A", "x", 0, 0), 1);
  EXPECT_EQ(cache_.readINIInt("B", "x", 0, 0), 2);
  Rewrite("[A]\nx=1\n[B]\nx=3\n");
  // A null key and value delete section A: A's key reads as missing, while B keeps its cached 2
  // though the file says 3.
  EXPECT_NE(cache_.writeINIString("A", nullptr, nullptr), 0);
  EXPECT_EQ(cache_.readINIInt("A", "x", 0, 0), 0);
  EXPECT_EQ(cache_.readINIInt("B", "x", 0, 0), 2);  // still cached
}

// Names may hold ':' : section "A:B" key "x" and section "A" key "B:x"
// are two entries, and deleting section "A" leaves "A:B" cached.
TEST_F(IniCache, NamesWithAColonStayApart) {
  Rewrite("[A:B]\nx=1\n[A]\nB:x=2\n");
  EXPECT_EQ(cache_.readINIInt("A:B", "x", 0, 0), 1);
  EXPECT_EQ(cache_.readINIInt("A", "B:x", 0, 0), 2);
  Rewrite("[A:B]\nx=5\n[A]\nB:x=6\n");
  EXPECT_NE(cache_.writeINIString("A", nullptr, nullptr), 0);
  EXPECT_EQ(cache_.readINIInt("A:B", "x", 0, 0), 1);  // still cached
  EXPECT_EQ(cache_.readINIInt("A", "B:x", 0, 0), 0);
}

TEST_F(IniCache, BypassReadsTheFileAndLeavesTheCacheAlone) {
  EXPECT_EQ(cache_.readINIInt(kSec, "ESMTP_Auth", 0, 0), 1);
  EXPECT_EQ(ReadString("ESMTP_Name"), "alice");
  Rewrite("[INI_NOTIFICATION_SECTION]\nESMTP_Auth=2\nESMTP_Name=bob\nESMTP_Pwd=x\n");
  int before = store_.reads();
  // Bypass reads go to the store every time: three reads for three keys.
  EXPECT_EQ(cache_.readINIInt(kSec, "ESMTP_Auth", 0, 1), 2);
  EXPECT_EQ(ReadString("ESMTP_Name", "", 256, 1), "bob");
  EXPECT_EQ(ReadString("ESMTP_Pwd", "", 256, 1), "x");
  EXPECT_EQ(store_.reads(), before + 3);
  // The cached values were neither replaced nor refreshed...
  EXPECT_EQ(cache_.readINIInt(kSec, "ESMTP_Auth", 0, 0), 1);
  EXPECT_EQ(ReadString("ESMTP_Name"), "alice");
  // ...and nothing was added.
  EXPECT_EQ(store_.reads(), before + 3);
  // ESMTP_Pwd was not cached by the bypass read, so this normal read costs a store read.
  EXPECT_EQ(ReadString("ESMTP_Pwd"), "x");
  EXPECT_EQ(store_.reads(), before + 4);
}

TEST_F(IniCache, CachedStringIsCutToEachCallersBuffer) {
  Rewrite("[INI_NOTIFICATION_SECTION]\nESMTP_Name=abcdefgh\nU=a\xC3\xA9z\n");
  // The cached text is cut per call: a 4-byte buffer keeps 3 characters plus the terminator, and a
  // 1-byte buffer keeps only the terminator.
  EXPECT_EQ(ReadString("ESMTP_Name", "", 4), "abc");
  EXPECT_EQ(ReadString("ESMTP_Name", "", 64), "abcdefgh");
  EXPECT_EQ(ReadString("ESMTP_Name", "", 1), "");
  EXPECT_EQ(ReadString("U", "", 3), "a");  // never half a character
  // Size 4 fits "a", the two bytes of é and the terminator.
  EXPECT_EQ(ReadString("U", "", 4), "a\xC3\xA9");
  // Each key was read from the store once, however many buffer sizes followed.
  EXPECT_EQ(store_.reads(), 2);
  char c = '#';
  // Size 0 returns 0 and leaves even the first byte alone.
  EXPECT_EQ(cache_.readINIString(&c, kSec, "ESMTP_Name", "", 0, 0), 0u);
  EXPECT_EQ(c, '#');
}

TEST_F(IniCache, FailedWriteIsRetriedSixTimesAndStillForgetsTheKey) {
  EXPECT_EQ(cache_.readINIInt(kSec, "ESMTP_Auth", 0, 0), 1);
  Rewrite("[INI_NOTIFICATION_SECTION]\nESMTP_Auth=2\n");
  // With every replace failing, the write makes six tries, each followed by a 100 ms sleep,
  // returns 0, and still drops the cached 1, so the next read finds 2 in the file.
  store_.FailReplaces(-1, ENOSPC);
  EXPECT_EQ(cache_.writeINIString(kSec, "ESMTP_Auth", "3"), 0);
  EXPECT_EQ(store_.replaces(), 6);
  EXPECT_EQ(clock_.Sleeps(), std::vector<uint32_t>(6, 100));
  EXPECT_EQ(cache_.readINIInt(kSec, "ESMTP_Auth", 0, 0), 2);  // forgotten: read from the file

  // Two failures and then a success: three replaces, two sleeps, a nonzero result, and the new 3
  // read back.
  store_.FailReplaces(2, EIO);
  EXPECT_NE(cache_.writeINIString(kSec, "ESMTP_Auth", "3"), 0);
  EXPECT_EQ(store_.replaces(), 6 + 3);
  EXPECT_EQ(clock_.Sleeps().size(), 6u + 2u);
  EXPECT_EQ(cache_.readINIInt(kSec, "ESMTP_Auth", 0, 0), 3);
}

TEST_F(IniCache, UnboundOrMissingFileGivesDefaults) {
  // A cache that was never bound has an empty path, returns defaults, and writes nothing,
  // reporting 0.
  CINICache unbound(clock_);
  EXPECT_EQ(unbound.path(), "");
  EXPECT_EQ(unbound.readINIInt(kSec, "ESMTP_Auth", 7, 0), 7);
  EXPECT_EQ(unbound.writeINIString(kSec, "ESMTP_Auth", "1"), 0);

  std::string missing = root_.Path("/opt/zel/Private/zelserver.ini");
  CINICache later(clock_);
  // Binding a missing file reports false but keeps the path, so a file created there later is
  // found.
  EXPECT_FALSE(later.setINIFile(missing.c_str(), 0));
  EXPECT_EQ(later.path(), missing);
  EXPECT_EQ(later.readINIInt("INI_OUTBREAK_ALERT_CCCA_SECTION", "Outbreak_Alert_CCCA_Type", 0, 0), 0);
  root_.WriteFile("/opt/zel/Private/zelserver.ini",
                  "[INI_OUTBREAK_ALERT_CCCA_SECTION]\nOutbreak_Alert_CCCA_Type=2\n");
  EXPECT_TRUE(later.setINIFile(missing.c_str(), 0));
  // The clock passes the expiry first, so the read does not depend on whether rebinding drops the
  // cached 0.
  clock_.now += CINICache::kDefaultExpiryMs + 1;
  EXPECT_EQ(later.readINIInt("INI_OUTBREAK_ALERT_CCCA_SECTION", "Outbreak_Alert_CCCA_Type", 0, 0), 2);
}

TEST_F(IniCache, ConcurrentReadersOfAStaleKeyRefreshItOnce) {
  EXPECT_EQ(cache_.readINIInt(kSec, "ESMTP_Auth", 0, 0), 1);
  clock_.now += CINICache::kDefaultExpiryMs + 1;
  const int before = store_.reads();
  std::atomic<bool> go{false};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([&] {
      while (!go.load()) std::this_thread::yield();
      for (int i = 0; i < 100; ++i) EXPECT_EQ(cache_.readINIInt(kSec, "ESMTP_Auth", 0, 0), 1);
    });
  go.store(true);
  for (auto& th : threads) th.join();
  // Eight threads of 100 reads cause a single store read: one caller refreshes the stale entry and
  // every read still gets 1.
  EXPECT_EQ(store_.reads(), before + 1);
}

TEST_F(IniCache, ReadersGoOnWhileAWriteWaitsForTheFile) {
  EXPECT_EQ(ReadString("ESMTP_Name"), "alice");
  // Holding the store's lock makes the writer block inside the file I/O.
  store_.HoldLock();
  std::thread writer([&] { EXPECT_NE(cache_.writeINIString(kSec, "ESMTP_Name", "carol"), 0); });
  store_.WaitForLockWaiters(1);
  // The writer is stuck in the file I/O; it holds no cache lock.
  EXPECT_EQ(ReadString("ESMTP_Name"), "alice");
  EXPECT_EQ(cache_.readINIInt(kSec, "ESMTP_Auth", 0, 0), 1);
  store_.ReleaseLock();
  writer.join();
  // Once the write lands, its key is dropped, so the next read sees carol.
  EXPECT_EQ(ReadString("ESMTP_Name"), "carol");
}

TEST_F(IniCache, ConcurrentReadersWritersAndBindingsStayConsistent) {
  std::atomic<bool> done{false};
  std::atomic<int> bad{0};
  std::vector<std::thread> readers;
  for (int t = 0; t < 4; ++t)
    readers.emplace_back([&] {
      char buf[32];
      while (!done.load()) {
        // Writes cycle ESMTP_Auth through 1, 2 and 3 and never touch ESMTP_Name, so any other
        // value read counts as bad.
        int32_t v = cache_.readINIInt(kSec, "ESMTP_Auth", 0, 0);
        if (v < 1 || v > 3) bad.fetch_add(1);
        std::string s(buf, cache_.readINIString(buf, kSec, "ESMTP_Name", "", sizeof buf, 0));
        if (s != "alice") bad.fetch_add(1);
      }
    });
  for (int i = 0; i < 30; ++i) {
    // Each pass writes, rebinds the same file and moves the clock 10 s, so readers also hit
    // expired entries.
    cache_.writeINIInt(kSec, "ESMTP_Auth", 1 + i % 3);
    cache_.setINIFile(path_.c_str(), 0);
    clock_.now += 10000;
  }
  done.store(true);
  for (auto& th : readers) th.join();
  EXPECT_EQ(bad.load(), 0);
}

}  // namespace
