/*
 * Tests the Windows-style profile functions that read and write an INI file by path, here a file
 * under the test root. The fixture creates the file's folder and pins LC_ALL to C, making the
 * narrow code page UTF-8; Get reads through a buffer with a sentinel byte past its end to catch
 * overruns and a missing terminator. Table cases cover parsing (names that ignore case, trimming,
 * one pair of quotes, comments, the first section and key winning), name lists, integer parsing,
 * and edits that keep every other byte of the file. Further tests check refused inputs, file
 * modes, injected store faults, huge or random input, and concurrent writers and readers.
 */
#include "platform/profile.h"

#include <errno.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "platform/file_util.h"
#include "platform/root.h"
#include "support/profile_doubles.h"
#include "support/test_root.h"

namespace zel::platform {
namespace {

using test::FaultyProfileStore;
using test::ScopedProfileStore;

class Profile : public ::testing::Test {
 protected:
  // The folder must exist beforehand, because a write never creates a missing folder, as
  // FailsOnFilesItCannotReadOrPlace shows.
  void SetUp() override { ASSERT_TRUE(MakeDirs(DirName(path_), 0755)); }
  void Write(std::string_view content) { root_.WriteFile(kAbs, content); }
  std::string Content() const { return root_.ReadFile(kAbs); }
  std::string Get(const char* section, const char* key, const char* def = "<default>",
                  uint32_t size = 4096) {
    // size + 1 bytes filled with '#': the function may use only the first size bytes, so buf[size]
    // must still be '#', and the count it returns must point at the terminating NUL.
    std::vector<char> buf(size + 1, '#');
    uint32_t n = GetPrivateProfileStringA(section, key, def, buf.data(), size, path_.c_str());
    EXPECT_EQ(buf[n], '\0');
    EXPECT_EQ(buf[size], '#') << "wrote past the buffer";
    // The string holds everything up to the count, embedded NULs included, so a name list can be
    // compared as one string.
    return std::string(buf.data(), n);
  }

  static constexpr const char* kAbs = "/opt/zel/zelscan.ini";
  // Members are built in declaration order, so locale_ and root_ exist before path_ resolves kAbs
  // through root_.
  test::ScopedEnv locale_{"LC_ALL", "C"};  // UTF-8
  test::TestRoot root_;
  std::string path_ = root_.Path(kAbs);
};

struct ReadCase {
  const char* name;
  const char* content;  // nullptr: no file
  const char* section;
  const char* key;
  const char* expected;
};

TEST_F(Profile, ReadsValuesAsWindowsDoes) {
  // Quotes are stripped only as one matching pair at both ends, so ""v"" keeps its inner quotes
  // and mismatched or lone quotes stay as written.
  const ReadCase cases[] = {
      {"plain", "[S]\nk=v\n", "S", "k", "v"},
      {"names ignore case", "[Sec]\nKey=v\n", "sEC", "kEY", "v"},
      {"blanks trimmed", "[S]\n  k \t=   v w  \t\n", "S", "k", "v w"},
      {"names trimmed", "[ S ]\nk=v\n", " S", "k ", "v"},
      {"double quotes", "[S]\nk=\"  v  \"\n", "S", "k", "  v  "},
      {"single quotes", "[S]\nk='v'\n", "S", "k", "v"},
      {"one pair only", "[S]\nk=\"\"v\"\"\n", "S", "k", "\"v\""},
      {"mismatched quotes", "[S]\nk=\"v'\n", "S", "k", "\"v'"},
      {"lone quote", "[S]\nk=\"\n", "S", "k", "\""},
      {"CRLF", "[S]\r\nk=v\r\n", "S", "k", "v"},
      {"no final newline", "[S]\nk=v", "S", "k", "v"},
      {"byte order mark", "\xEF\xBB\xBF[S]\nk=v\n", "S", "k", "v"},
      {"comment skipped", "[S]\n;k=x\n  ; k=y\nk=v\n", "S", "k", "v"},
      {"comment is no key", "[S]\n;k=x\n", "S", ";k", "<default>"},
      {"equals in value", "[S]\nk=a=b\n", "S", "k", "a=b"},
      {"empty value", "[S]\nk=\n", "S", "k", ""},
      {"key without value", "[S]\nk\n", "S", "k", "<default>"},
      {"text after header", "[S] ; note\nk=v\n", "S", "k", "v"},
      {"first section wins", "[S]\nk=1\n[s]\nk=2\nj=3\n", "S", "k", "1"},
      {"later section not searched", "[S]\nk=1\n[s]\nj=3\n", "S", "j", "<default>"},
      {"first key wins", "[S]\nk=1\nK=2\n", "S", "k", "1"},
      {"key of another section", "[A]\nk=1\n[B]\nj=2\n", "B", "k", "<default>"},
      {"lines before any section", "k=1\n[S]\n", "S", "k", "<default>"},
      {"broken header", "[S]\n[T\nk=v\n", "S", "k", "v"},
      {"binary bytes", "[S]\nk=\x01\x02\xFF\x80\n", "S", "k", "\x01\x02\xFF\x80"},
      {"lone CR kept inside", "[S]\nk=a\rb\n", "S", "k", "a\rb"},
      {"missing section", "[S]\nk=v\n", "T", "k", "<default>"},
      {"missing key", "[S]\nk=v\n", "S", "x", "<default>"},
      {"missing file", nullptr, "S", "k", "<default>"},
  };
  // The same file is rewritten or removed for each case, so no case depends on the one before it.
  for (const ReadCase& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.content != nullptr) Write(c.content);
    else std::remove(path_.c_str());
    EXPECT_EQ(Get(c.section, c.key), c.expected);
  }
}

TEST_F(Profile, DefaultLosesTrailingBlanksAndNullIsEmpty) {
  Write("[S]\n");
  // Trailing blanks of the default are dropped but leading ones are kept, and a null default reads
  // as empty.
  EXPECT_EQ(Get("S", "k", "dflt  \t"), "dflt");
  EXPECT_EQ(Get("S", "k", "  dflt"), "  dflt");
  EXPECT_EQ(Get("S", "k", nullptr), "");
  std::remove(path_.c_str());
  EXPECT_EQ(Get("S", "k", "d"), "d");
  // A missing file still gives the default, and the error that caused it is left in
  // ProfileLastError.
  EXPECT_EQ(ProfileLastError(), ENOENT);
}

TEST_F(Profile, StringIsCutToTheBufferAtACharacterBoundary) {
  Write("[S]\nk=abcdef\nu=a\xC3\xA9z\n");
  // Size 4 leaves room for three characters beside the NUL.
  EXPECT_EQ(Get("S", "k", "", 4), "abc");
  EXPECT_EQ(Get("S", "k", "", 7), "abcdef");
  EXPECT_EQ(Get("S", "k", "", 1), "");
  // Size 3 leaves room for two bytes, but the second would be the first half of é, so only "a" is
  // returned.
  EXPECT_EQ(Get("S", "u", "", 3), "a");  // é would be split: left out
  EXPECT_EQ(Get("S", "u", "", 4), "a\xC3\xA9");
  EXPECT_EQ(Get("S", "missing", "long default", 5), "long");
  {
    test::ScopedEnv sjis("LC_ALL", "ja_JP.SJIS");  // code page 932
    Write("[S]\nk=\x82\xA0\x82\xA2\n");
    // Each of these characters takes two bytes in code page 932; size 4 holds three bytes, one
    // whole character and half of the next, so only the first is kept.
    EXPECT_EQ(Get("S", "k", "", 4), "\x82\xA0");
  }
  char untouched = '#';
  // A zero size writes nothing, not even the NUL, and returns 0; a null buffer or a null path also
  // gives 0.
  EXPECT_EQ(GetPrivateProfileStringA("S", "k", "", &untouched, 0, path_.c_str()), 0u);
  EXPECT_EQ(untouched, '#');
  EXPECT_EQ(GetPrivateProfileStringA("S", "k", "", nullptr, 10, path_.c_str()), 0u);
  char buf[8];
  EXPECT_EQ(GetPrivateProfileStringA("S", "k", "", buf, sizeof buf, nullptr), 0u);
}

TEST_F(Profile, ListsSectionAndKeyNames) {
  Write("[A]\nx=1\ny=2\nX=3\n; c=4\n[b]\n[a]\nz=1\n");
  // A null section lists section names, each NUL-terminated; [a] is the same section as [A], so it
  // is listed once under its first spelling, and the key argument is ignored.
  std::string all = Get(nullptr, "ignored", "dflt", 64);
  EXPECT_EQ(all, std::string("A\0b\0", 4));
  // Keys come from the first section named a, which is [A]; X repeats x and "; c" is a comment, so
  // neither is listed.
  EXPECT_EQ(Get("a", nullptr, "dflt", 64), std::string("x\0y\0", 4));
  // A section without keys, or a missing one, gives the default.
  EXPECT_EQ(Get("b", nullptr, "dflt", 64), "dflt");
  EXPECT_EQ(Get("none", nullptr, "dflt", 64), "dflt");

  // A list that does not fit ends in two NULs.
  char buf[5];
  memset(buf, '#', sizeof buf);
  // The list x, y does not fit in 4 bytes: only "x" is kept, NULs fill the rest, the count 2 is
  // the size minus 2, and the byte past the buffer stays '#'.
  EXPECT_EQ(GetPrivateProfileStringA("A", nullptr, "", buf, 4, path_.c_str()), 2u);
  EXPECT_EQ(std::string(buf, 5), std::string("x\0\0\0#", 5));
  std::remove(path_.c_str());
  memset(buf, '#', sizeof buf);
  // With no file the list is empty: the first byte is NUL and the count is 0.
  EXPECT_EQ(GetPrivateProfileStringA(nullptr, nullptr, "", buf, 4, path_.c_str()), 0u);
  EXPECT_EQ(buf[0], '\0');
}

TEST_F(Profile, ReadsIntegersAsWindowsDoes) {
  struct Case {
    const char* value;  // nullptr: no such key
    uint32_t expected;
  } cases[] = {
      {"12", 12u},
      {"12abc", 12u},
      {"0x10", 0u},
      {"abc", 0u},
      {"-5", static_cast<uint32_t>(-5)},
      {"+7", 7u},
      {"- 5", 0u},
      {"--5", 0u},
      {"  42  ", 42u},
      {"\"42\"", 42u},
      {"99999999999", 1215752191u},  // wraps modulo 2^32
      {"", 77u},                     // empty value: the default
      {nullptr, 77u},
  };
  // Only decimal digits after one optional sign count: "0x10" stops at the x and gives 0, "- 5"
  // and "--5" give 0, blanks and one pair of quotes are stripped first, and an empty value gives
  // the default rather than 0. 99999999999 minus 23 times 2^32 is 1215752191.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value != nullptr ? c.value : "(missing)");
    Write(c.value != nullptr ? std::string("[S]\nn=") + c.value + "\n" : "[S]\n");
    // Section and key are given in other case than in the file, so each lookup also checks that
    // names ignore case.
    EXPECT_EQ(GetPrivateProfileIntA("s", "N", 77, path_.c_str()), c.expected);
  }
  std::remove(path_.c_str());
  // The default -1 comes back as 0xFFFFFFFF because the result is unsigned.
  EXPECT_EQ(GetPrivateProfileIntA("S", "n", -1, path_.c_str()), 0xFFFFFFFFu);
  // A null section names no key, so the default is returned.
  EXPECT_EQ(GetPrivateProfileIntA(nullptr, "n", 3, path_.c_str()), 3u);
}

struct WriteCase {
  const char* name;
  const char* before;  // nullptr: no file
  const char* section;
  const char* key;
  const char* value;
  const char* after;  // nullptr: still no file
};

TEST_F(Profile, WritesKeepEveryOtherLine) {
  // A changed value replaces everything after the = on its line, keeping the old blanks there only
  // if the new value brings none of its own; an equal value leaves the file untouched. A new key
  // goes after the section's last non-blank line with the file's line ending; a null value deletes
  // the key and its duplicates in that section, and a null key deletes every section of that name.
  const WriteCase cases[] = {
      {"set in place", "[S]\nk=1\n", "S", "k", "2", "[S]\nk=2\n"},
      {"names ignore case, spelling kept", "[Sec]\nKey=1\n", "SEC", "KEY", "2", "[Sec]\nKey=2\n"},
      {"formatting before the value kept", "[S]\r\n  Key = 1 \r\nz=0\r\n", "S", "key", "9",
       "[S]\r\n  Key = 9\r\nz=0\r\n"},
      {"same value leaves the file", "[S]\nk = 1\n", "S", "k", "1", "[S]\nk = 1\n"},
      {"empty value", "[S]\nk=1\n", "S", "k", "", "[S]\nk=\n"},
      {"value with its own blanks replaces the old ones", "[S]\nk= spaced \n", "S", "k",
       " spaced ", "[S]\nk= spaced \n"},
      {"blanks do not pile up", "[S]\nk =  old\n", "S", "k", " new", "[S]\nk = new\n"},
      {"form feeds do not pile up either", "[S]\nk =\f\fold\n", "S", "k", "\fnew",
       "[S]\nk =\fnew\n"},
      {"comments and garbage kept", ";c1\njunk\n[S]\n;c2\n[broken\nname only\nk=1\n", "S", "k", "2",
       ";c1\njunk\n[S]\n;c2\n[broken\nname only\nk=2\n"},
      {"new key after the section's last line", "[A]\na=1\n; note\n\n[B]\nb=1\n", "A", "x", "5",
       "[A]\na=1\n; note\nx=5\n\n[B]\nb=1\n"},
      {"new key in an empty section", "[A]\n[B]\n", "A", "x", "5", "[A]\nx=5\n[B]\n"},
      {"new key, CRLF file", "[A]\r\na=1\r\n", "A", "b", "2", "[A]\r\na=1\r\nb=2\r\n"},
      {"new key, no final newline", "[A]\na=1", "A", "b", "2", "[A]\na=1\nb=2\n"},
      {"new section", "[A]\na=1\n", "B", "b", "2", "[A]\na=1\n[B]\nb=2\n"},
      {"new section, no final newline", "[A]\na=1", "B", "b", "2", "[A]\na=1\n[B]\nb=2\n"},
      {"new section, CRLF file", "[A]\r\n", "B", "b", "2", "[A]\r\n[B]\r\nb=2\r\n"},
      {"empty file", "", "A", "a", "1", "[A]\na=1\n"},
      {"new file", nullptr, "A", "a", "1", "[A]\na=1\n"},
      {"first section of a name", "[A]\na=1\n[a]\na=2\n", "A", "a", "3", "[A]\na=3\n[a]\na=2\n"},
      {"delete key", "[A]\na=1\nb=2\n;c\n", "A", "a", nullptr, "[A]\nb=2\n;c\n"},
      {"delete key and its duplicates", "[A]\na=1\nA = 2\n[B]\na=3\n", "A", "a", nullptr,
       "[A]\n[B]\na=3\n"},
      {"delete missing key", "[A]\na=1\n", "A", "x", nullptr, "[A]\na=1\n"},
      {"delete key of missing file", nullptr, "A", "x", nullptr, nullptr},
      {"delete section", "; top\n[A]\na=1\n[B]\nb=2\n[a]\nx=1\n", "A", nullptr, nullptr,
       "; top\n[B]\nb=2\n"},
      {"delete missing section", "[A]\na=1\n", "B", nullptr, nullptr, "[A]\na=1\n"},
      {"delete section of missing file", nullptr, "A", nullptr, "ignored", nullptr},
  };
  for (const WriteCase& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.before != nullptr) Write(c.before);
    else std::remove(path_.c_str());
    // Every case reports success, including deletes of missing keys, sections or files.
    EXPECT_NE(WritePrivateProfileStringA(c.section, c.key, c.value, path_.c_str()), 0);
    struct stat st;
    bool exists = stat(path_.c_str(), &st) == 0;
    EXPECT_EQ(exists, c.after != nullptr);
    if (c.after != nullptr) {
      EXPECT_EQ(Content(), c.after);
    }
  }
}

TEST_F(Profile, WrittenValuesReadBack) {
  ASSERT_NE(WritePrivateProfileStringA("INI_NOTIFICATION_SECTION", "ESMTP_Auth", "3", path_.c_str()), 0);
  // The outer blanks and quotes are written as given; a read strips the blanks and then the quote
  // pair, giving quoted.
  ASSERT_NE(WritePrivateProfileStringA("INI_NOTIFICATION_SECTION", "ESMTP_Name", " \"quoted\" ",
                                       path_.c_str()), 0);
  EXPECT_EQ(GetPrivateProfileIntA("ini_notification_section", "esmtp_auth", 0, path_.c_str()), 3u);
  EXPECT_EQ(Get("INI_NOTIFICATION_SECTION", "ESMTP_Name"), "quoted");
}

TEST_F(Profile, RefusesWritesThatWouldChangeTheFileStructure) {
  const char* before = "[S]\nk=1\n";
  // Each input would add a line, a section or a key: a line break or lone CR in any part, an = in
  // a key, or a key that starts, after blanks, with ; or [. These fail with EINVAL and leave the
  // file as it was, as do a null section and a null path.
  struct Case {
    const char* section;
    const char* key;
    const char* value;
    const char* path;
  } cases[] = {
      {nullptr, "k", "v", path_.c_str()},
      {"S", "k", "v", nullptr},
      {"S", "k", "1\nevil=2", path_.c_str()},
      {"S", "k", "1\r", path_.c_str()},
      {"S\n[T]", "k", "v", path_.c_str()},
      {"S", "a=b", "v", path_.c_str()},
      {"S", ";k", "v", path_.c_str()},
      {"S", " [k]", "v", path_.c_str()},
      {"S", "k\nx", nullptr, path_.c_str()},
  };
  Write(before);
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.section ? c.section : "(null)") + "/" + (c.key ? c.key : "(null)"));
    EXPECT_EQ(WritePrivateProfileStringA(c.section, c.key, c.value, c.path), 0);
    EXPECT_EQ(ProfileLastError(), EINVAL);
    EXPECT_EQ(Content(), before);
  }
}

TEST_F(Profile, NewFilesAre0640AndReplacedFilesKeepTheirMode) {
  ASSERT_NE(WritePrivateProfileStringA("S", "k", "1", path_.c_str()), 0);
  struct stat st;
  ASSERT_EQ(stat(path_.c_str(), &st), 0);
  // A new file is made 0640; the second write keeps the 0600 that chmod set instead of restoring
  // 0640.
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  ASSERT_EQ(chmod(path_.c_str(), 0600), 0);
  ASSERT_NE(WritePrivateProfileStringA("S", "k", "2", path_.c_str()), 0);
  ASSERT_EQ(stat(path_.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
}

TEST_F(Profile, FailedWritesLeaveTheFileAndReportTheError) {
  const std::string before = "[S]\nk=1\n";
  struct Case {
    const char* name;
    // Each case arms one failure of a single step of a write, with the errno that step should
    // report.
    void (*arm)(FaultyProfileStore&);
    int error;
  } cases[] = {
      {"lock", [](FaultyProfileStore& s) { s.FailLocks(1, EAGAIN); }, EAGAIN},
      {"read", [](FaultyProfileStore& s) { s.FailReads(1, EIO); }, EIO},
      {"replace", [](FaultyProfileStore& s) { s.FailReplaces(1, ENOSPC); }, ENOSPC},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Write(before);
    FaultyProfileStore store;
    // The double serves the profile functions only while installed is alive, so each case starts
    // with a fresh store.
    ScopedProfileStore installed(&store);
    c.arm(store);
    EXPECT_EQ(WritePrivateProfileStringA("S", "k", "2", path_.c_str()), 0);
    EXPECT_EQ(ProfileLastError(), c.error);
    EXPECT_EQ(Content(), before);
    // Only a failed replace gets as far as the replace step; a lock or read failure must stop
    // before it, so replaces() stays 0.
    if (c.error != ENOSPC) {
      EXPECT_EQ(store.replaces(), 0) << "rewrote a file it could not read";
    }
    // The fault was one-off: the next write goes through.
    EXPECT_NE(WritePrivateProfileStringA("S", "k", "2", path_.c_str()), 0);
    EXPECT_EQ(Content(), "[S]\nk=2\n");
  }
}

TEST_F(Profile, FailsOnFilesItCannotReadOrPlace) {
  // A directory where the file should be: read fails, nothing is replaced.
  ASSERT_EQ(mkdir(path_.c_str(), 0755), 0);
  EXPECT_EQ(WritePrivateProfileStringA("S", "k", "1", path_.c_str()), 0);
  EXPECT_EQ(ProfileLastError(), EISDIR);
  struct stat st;
  ASSERT_EQ(stat(path_.c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  // A directory in the file's place reads as if there were no file, so the default comes back.
  EXPECT_EQ(Get("S", "k", "d"), "d");
  // A missing folder is not created.
  std::string elsewhere = root_.Path("/no/such/dir/zelscan.ini");
  EXPECT_EQ(WritePrivateProfileStringA("S", "k", "1", elsewhere.c_str()), 0);
  EXPECT_EQ(ProfileLastError(), ENOENT);
}

TEST_F(Profile, SurvivesGarbageAndHugeLines) {
  // A fixed seed makes the junk the same on every run, so a failure can be repeated.
  std::mt19937 rng(20240611);
  std::string junk(256 * 1024, '\0');
  for (char& c : junk) c = static_cast<char>(rng());
  std::string huge(1 << 20, 'x');
  // Random bytes before and after the section, plus two values of a megabyte each, check that
  // parsing copes with binary data and very long lines.
  std::string content = junk + "\n[S]\nbig=" + huge + "\nnum=" + std::string(1 << 20, '9') + "\n" + junk;
  Write(content);
  // A 16-byte buffer gets the first 15 x's, while ReadProfileString returns the whole megabyte
  // value.
  EXPECT_EQ(Get("S", "big", "", 16), std::string(15, 'x'));
  EXPECT_EQ(ReadProfileString("S", "big", "", path_.c_str()), huge);
  (void)GetPrivateProfileIntA("S", "num", 0, path_.c_str());  // any value, no overflow
  (void)Get(nullptr, nullptr, "", 32);
  (void)Get("S", nullptr, "", 32);

  // A write keeps every byte it does not change.
  ASSERT_NE(WritePrivateProfileStringA("Zz_new", "k", "v", path_.c_str()), 0);
  // The new section is added at the end, so the old content must be an exact prefix of the new
  // file.
  std::string after = Content();
  ASSERT_GE(after.size(), content.size());
  EXPECT_EQ(after.compare(0, content.size(), content), 0);
  EXPECT_EQ(Get("Zz_new", "k"), "v");
}

TEST_F(Profile, ConcurrentWritersLoseNothing) {
  // Four threads each add 20 distinct keys to one section; if a writer's update were based on a
  // file read before another writer's change, that change would be lost, which the reads after the
  // joins would find.
  constexpr int kThreads = 4, kKeys = 20;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < kKeys; ++i) {
        std::string key = "k" + std::to_string(t) + "_" + std::to_string(i);
        EXPECT_NE(WritePrivateProfileStringA("S", key.c_str(), std::to_string(i).c_str(),
                                             path_.c_str()), 0);
      }
    });
  for (auto& th : threads) th.join();
  for (int t = 0; t < kThreads; ++t)
    for (int i = 0; i < kKeys; ++i) {
      std::string key = "k" + std::to_string(t) + "_" + std::to_string(i);
      EXPECT_EQ(GetPrivateProfileIntA("S", key.c_str(), -1, path_.c_str()), static_cast<uint32_t>(i));
    }
}

TEST_F(Profile, ReadersNeverSeeAHalfWrittenFile) {
  Write("[S]\nk=0\n");
  std::atomic<bool> done{false};
  std::atomic<int> bad{0};
  std::thread reader([&] {
    while (!done.load()) {
      // The default -1 reads as 0xFFFFFFFF, so a missing file or key seen during a write counts as
      // bad too, not only a wrong number.
      uint32_t v = GetPrivateProfileIntA("S", "k", -1, path_.c_str());
      if (v != 0 && v != 1) bad.fetch_add(1);
    }
  });
  // Values alternate between 1 and 0, so every write changes the file the reader is reading.
  for (int i = 0; i < 200; ++i)
    ASSERT_NE(WritePrivateProfileStringA("S", "k", (i % 2) ? "0" : "1", path_.c_str()), 0);
  done.store(true);
  reader.join();
  EXPECT_EQ(bad.load(), 0);
}

}  // namespace
}  // namespace zel::platform
