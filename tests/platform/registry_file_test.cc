/*
 * Tests the store that keeps the registry in a .reg text file. Values written through one store
 * object are read back by another. The file is parsed again only when its stamp changes, and
 * writers in separate processes take turns through a lock file beside it. Damaged files stay
 * readable and are copied aside before they are rewritten. A failed write or a failed Update
 * callback leaves both the file and the store's view unchanged, and names the text cannot hold are
 * refused. Each test gets a fresh machine root from test::TestRoot. Several tests fork so that
 * another process, or one with a file-size limit, works on the same file.
 */
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>

#include "platform/file_util.h"
#include "platform/reg_format.h"
#include "platform/registry.h"
#include "platform/root.h"
#include "support/test_root.h"

namespace zel::platform {
namespace {

constexpr const char* kKey = "SOFTWARE\\Quillon\\Corvane\\service\\Outbreak_Alert";
constexpr const char* kHeader = "Windows Registry Editor Version 5.00\n\n";

// Runs `fn` in a forked child and returns its result as the exit code
// (-1 when the child did not exit normally).
int InChild(const std::function<int()>& fn) {
  // In the child, _exit skips atexit handlers and gtest's own teardown, so only fn's result leaves
  // the child. A failed fork also gives -1.
  pid_t pid = fork();
  if (pid == 0) _exit(fn());
  int status = 0;
  if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

// Lists the entries of dir in readdir order. A directory that cannot be opened yields an empty
// list rather than an error.
std::vector<std::string> FilesStartingWith(const std::string& dir, const std::string& prefix) {
  std::vector<std::string> out;
  if (DIR* d = opendir(dir.c_str())) {
    while (dirent* e = readdir(d))
      if (std::string(e->d_name).starts_with(prefix)) out.push_back(e->d_name);
    closedir(d);
  }
  return out;
}

// root_ must stay declared before path_, because members are built in declaration order and path_
// is a file under the machine root.
class RegistryFile : public ::testing::Test {
 protected:
  // Each call builds a separate store object on the same file, so a second Open reads what the
  // first wrote instead of sharing its cache.
  std::unique_ptr<Registry> Open() { return NewFileRegistry(path_); }
  std::string FileText() { return test::ReadWholeFile(path_); }

  test::TestRoot root_;
  const std::string path_ = RegistryFilePath();
};

TEST_F(RegistryFile, EveryTypeRoundTripsThroughTheFile) {
  // The umask is fixed so the expected modes are exact: the store makes the file 0600 and its
  // directory 0755 under umask 022.
  mode_t oldMask = umask(022);
  const std::vector<std::pair<std::string, RegValue>> values = {
      {"SMTP_Server", RegValue::String(u"mail.example.org")},
      {"", RegValue::String(u"default")},
      {"SMTP_Message", RegValue::String(u"Outbreak \"%s\"\r\nC:\\temp é")},
      {"Expand", RegValue::String(u"%SystemRoot%", kRegExpandSz)},
      {"Multi", RegValue::MultiString({u"a", u"b c"})},
      {"Action_Length", RegValue::Dword(40)},
      {"Stamp_Last", RegValue::Qword(1718000000123ull)},
      {"Blob", RegValue::Binary(std::vector<uint8_t>(300, 0x5A))},
  };
  auto writer = Open();
  for (const auto& [name, value] : values)
    ASSERT_EQ(writer->SetValue(kKey, name, value), RegStatus::kOk) << name;
  // A differently cased name hits the existing SMTP_Server entry instead of adding a ninth value.
  ASSERT_EQ(writer->SetValue(kKey, "smtp_server", RegValue::String(u"mx.example.org")),
            RegStatus::kOk);

  // A second store object parses the file afresh, so the comparison checks the file text, not one
  // object's memory.
  auto reader = Open();
  std::vector<std::pair<std::string, RegValue>> got;
  // Key paths also match regardless of case. The list comes back in the order the values were
  // first set, with the default value "" in its place.
  ASSERT_EQ(reader->ListValues("software\\QUILLON\\corvane\\Service\\outbreak_alert", &got),
            RegStatus::kOk);
  auto want = values;
  want[0].second = RegValue::String(u"mx.example.org");  // replaced, first name kept
  EXPECT_EQ(got, want);
  std::vector<std::string> subkeys;
  // Subkey names are returned with the case they were created with.
  ASSERT_EQ(reader->ListSubkeys("SOFTWARE\\Quillon\\Corvane\\service", &subkeys), RegStatus::kOk);
  EXPECT_EQ(subkeys, std::vector<std::string>{"Outbreak_Alert"});

  struct stat st;
  ASSERT_EQ(stat(path_.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  ASSERT_EQ(stat(DirName(path_).c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0755u);
  umask(oldMask);
}

TEST_F(RegistryFile, ReadsTheFileAgainOnlyWhenItChanged) {
  auto reg = Open();
  ASSERT_EQ(reg->SetValue(kKey, "v", RegValue::String(u"1")), RegStatus::kOk);
  RegValue v;
  ASSERT_EQ(reg->GetValue(kKey, "v", &v), RegStatus::kOk);

  // Same size, same inode, modification time put back: the stamp is the
  // same, so the store must answer from what it parsed before.
  struct stat before;
  ASSERT_EQ(stat(path_.c_str(), &before), 0);
  std::string text = FileText();
  // In the text "v"="1" the digit sits at offset 5. Overwriting it with '2' keeps the file the
  // same size.
  size_t at = text.find("\"v\"=\"1\"");
  ASSERT_NE(at, std::string::npos);
  text[at + 5] = '2';
  // Truncating and rewriting the same path keeps the inode, unlike writing a new file and renaming
  // it.
  int fd = open(path_.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
  close(fd);
  // Putting back the old access and modification times leaves size, inode and mtime as they were
  // before the edit.
  struct timespec times[2] = {before.st_atim, before.st_mtim};
  ASSERT_EQ(utimensat(AT_FDCWD, path_.c_str(), times, 0), 0);
  ASSERT_EQ(reg->GetValue(kKey, "v", &v), RegStatus::kOk);
  EXPECT_EQ(v, RegValue::String(u"1"));

  // One second later the mtime differs, so the next GetValue parses the file again and sees the
  // edited "2".
  times[1].tv_sec += 1;  // now the file looks changed
  ASSERT_EQ(utimensat(AT_FDCWD, path_.c_str(), times, 0), 0);
  ASSERT_EQ(reg->GetValue(kKey, "v", &v), RegStatus::kOk);
  EXPECT_EQ(v, RegValue::String(u"2"));

  // A change made by another process is seen by the next read.
  ASSERT_EQ(InChild([&] {
              // The child builds its own store object. Exit code 0 means its write succeeded.
              return NewFileRegistry(path_)->SetValue(kKey, "v", RegValue::String(u"3")) ==
                             RegStatus::kOk
                         ? 0
                         : 1;
            }),
            0);
  ASSERT_EQ(reg->GetValue(kKey, "v", &v), RegStatus::kOk);
  EXPECT_EQ(v, RegValue::String(u"3"));
}

TEST_F(RegistryFile, TwoProcessesWritingOneKeyLoseNothing) {
  // Each child writes kEach distinct names and runs kEach read-modify-write increments. The final
  // count of 2 * 40 = 80 holds only if each Update reads and writes under the lock without another
  // writer in between.
  constexpr int kEach = 40;
  auto incrementCount = [](Registry& r) {
    RegValue v;
    uint32_t n = 0;
    // Reads the DWORD as 4 little-endian bytes, for example 28 00 00 00 is 40, and writes back 41.
    // A missing value, or one of another size, counts from 0.
    if (r.GetValue(kKey, "Count_Current", &v) == RegStatus::kOk && v.data.size() == 4)
      n = v.data[0] | (v.data[1] << 8) | (v.data[2] << 16) | (static_cast<uint32_t>(v.data[3]) << 24);
    return r.SetValue(kKey, "Count_Current", RegValue::Dword(n + 1));
  };
  std::vector<pid_t> pids;
  for (int child = 0; child < 2; ++child) {
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    // The child reports failure through its exit code: 1 for a failed SetValue and 2 for a failed
    // Update. It leaves by _exit so that it never runs the rest of the test.
    if (pid == 0) {
      auto reg = NewFileRegistry(path_);
      for (int i = 0; i < kEach; ++i) {
        std::string name = "p" + std::to_string(child) + "_" + std::to_string(i);
        if (reg->SetValue(kKey, name, RegValue::Dword(static_cast<uint32_t>(i))) != RegStatus::kOk)
          _exit(1);
        if (reg->Update(incrementCount) != RegStatus::kOk) _exit(2);
      }
      _exit(0);
    }
    pids.push_back(pid);
  }
  for (pid_t pid : pids) {
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  }
  // A fresh store object reads the final file, so every name and the count must be in the file
  // itself.
  auto reg = Open();
  for (int child = 0; child < 2; ++child) {
    for (int i = 0; i < kEach; ++i) {
      RegValue v;
      std::string name = "p" + std::to_string(child) + "_" + std::to_string(i);
      ASSERT_EQ(reg->GetValue(kKey, name, &v), RegStatus::kOk) << name;
      EXPECT_EQ(v, RegValue::Dword(static_cast<uint32_t>(i)));
    }
  }
  RegValue count;
  ASSERT_EQ(reg->GetValue(kKey, "Count_Current", &count), RegStatus::kOk);
  EXPECT_EQ(count, RegValue::Dword(2 * kEach));
}

// A damaged file: its readable values are served, the next write keeps
// them all, and the old bytes are copied aside once, before that write.
TEST_F(RegistryFile, DamagedFilesLoseNothingOnTheNextWrite) {
  // Two keys with one value each. Every case must still serve A\x and B\y, whatever damage sits
  // around them.
  const std::string good =
      "[HKEY_LOCAL_MACHINE\\A]\n\"x\"=\"1\"\n[HKEY_LOCAL_MACHINE\\B]\n\"y\"=dword:00000002\n";
  struct Case {
    const char* what;
    std::string text;
    bool damaged;
  } cases[] = {
      {"clean", kHeader + good, false},
      {"bad lines", kHeader + good + "garbage\n\"z\"=\"unterminated\n", true},
      {"cut inside continued hex data", kHeader + good + "\"blob\"=hex:01,02,\\", true},
      {"binary junk", kHeader + std::string("\0\xff\x01junk\n", 8) + good, true},
      {"1 MiB junk line, no final newline",
       kHeader + std::string(1 << 20, '#') + "\n" + good.substr(0, good.size() - 1), true},
      {"no header", good, false},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case gets its own directory, so corrupt copies from different cases cannot be mixed up.
    std::string dir = root_.Path("/case" + std::to_string(n++));
    ASSERT_TRUE(MakeDirs(dir, 0755));
    std::string path = dir + "/registry.reg";
    // WriteFile takes a path relative to the root, so the root prefix is stripped.
    root_.WriteFile(path.substr(root_.path().size()), c.text);
    auto reg = NewFileRegistry(path);
    RegValue v;
    // Keys are looked up without the HKEY_LOCAL_MACHINE prefix that the file carries.
    ASSERT_EQ(reg->GetValue("A", "x", &v), RegStatus::kOk);
    ASSERT_EQ(reg->GetValue("B", "y", &v), RegStatus::kOk);
    EXPECT_EQ(v, RegValue::Dword(2));

    // Two writes in a row: the first rewrites the damaged file, and the second finds it clean.
    // Exactly one copy afterwards shows that the copy is made only once.
    ASSERT_EQ(reg->SetValue("C", "new", RegValue::Dword(3)), RegStatus::kOk);
    ASSERT_EQ(reg->SetValue("C", "newer", RegValue::Dword(4)), RegStatus::kOk);
    // After the rewrite, the file must parse without a single error.
    RegParseResult parsed = ParseRegFile(test::ReadWholeFile(path));
    EXPECT_TRUE(parsed.errors.empty());
    auto reread = NewFileRegistry(path);
    const std::pair<const char*, const char*> kept[] = {
        {"A", "x"}, {"B", "y"}, {"C", "new"}, {"C", "newer"}};
    for (const auto& [key, name] : kept)
      EXPECT_EQ(reread->GetValue(key, name, &v), RegStatus::kOk) << key << "\\" << name;

    std::vector<std::string> copies = FilesStartingWith(dir, "registry.reg.corrupt-");
    ASSERT_EQ(copies.size(), c.damaged ? 1u : 0u);
    if (c.damaged) {
      // The copy holds the exact original bytes, including the damage.
      EXPECT_EQ(test::ReadWholeFile(dir + "/" + copies[0]), c.text);
    }
  }
}

TEST_F(RegistryFile, AFailedWriteChangesNothing) {
  auto reg = Open();
  ASSERT_EQ(reg->SetValue(kKey, "keep", RegValue::String(u"1")), RegStatus::kOk);
  const std::string before = FileText();
  // The file size limit makes the write of the new file fail part-way.
  int code = InChild([&] {
    // With SIGXFSZ ignored, writing past the limit makes the write call fail instead of killing
    // the child.
    signal(SIGXFSZ, SIG_IGN);
    // A 4096-byte limit cannot hold the 100000-byte value, so the write fails part-way.
    struct rlimit limit = {4096, 4096};
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0) return 10;
    RegValue big = RegValue::Binary(std::vector<uint8_t>(100000, 1));
    if (reg->SetValue(kKey, "big", big) != RegStatus::kIoFailed) return 11;
    RegValue v;
    // After the failed write, the store's view has no trace of "big" and still has "keep".
    if (reg->GetValue(kKey, "big", &v) != RegStatus::kNotFound) return 12;
    if (reg->GetValue(kKey, "keep", &v) != RegStatus::kOk) return 13;
    return 0;
  });
  EXPECT_EQ(code, 0);
  // The file must be byte-for-byte the same as before the failed write.
  EXPECT_EQ(FileText(), before);
  // No partial new file may be left beside the registry file.
  EXPECT_EQ(FilesStartingWith(DirName(path_), "registry.reg.").size(), 1u);  // the lock file
}

TEST_F(RegistryFile, AChangeThatFailsIsNotWrittenNorKept) {
  auto reg = Open();
  ASSERT_EQ(reg->SetValue(kKey, "a", RegValue::Dword(1)), RegStatus::kOk);
  const std::string before = FileText();
  // The callback changes two values and then reports failure. Both changes must be dropped, from
  // the file and from the store's view.
  RegStatus st = reg->Update([](Registry& r) {
    EXPECT_EQ(r.SetValue(kKey, "b", RegValue::Dword(2)), RegStatus::kOk);
    EXPECT_EQ(r.DeleteValue(kKey, "a"), RegStatus::kOk);
    return RegStatus::kInvalidParameter;
  });
  EXPECT_EQ(st, RegStatus::kInvalidParameter);
  // A name the file cannot hold, slipped past the checks through Update.
  st = reg->Update([](Registry& r) { return r.SetValue(kKey, "two\nlines", RegValue::Dword(1)); });
  // The failed SetValue becomes Update's result.
  EXPECT_EQ(st, RegStatus::kInvalidParameter);
  EXPECT_EQ(FileText(), before);
  RegValue v;
  EXPECT_EQ(reg->GetValue(kKey, "a", &v), RegStatus::kOk);
  EXPECT_EQ(reg->GetValue(kKey, "b", &v), RegStatus::kNotFound);
}

TEST_F(RegistryFile, RefusesNamesTheFileCannotHold) {
  // Built from 1 + 512 parts, this path is one part over the deepest path the format accepts.
  std::string deep = "k";
  for (int i = 0; i < 512; ++i) deep += "\\k";
  // In order: a newline in the key, an empty path part, a 256-character part, too many parts, a CR
  // in the name, an embedded NUL, and a 16384-character name.
  const std::pair<std::string, std::string> cases[] = {
      {"SOFTWARE\\a\nb", "v"},
      {"SOFTWARE\\\\x", "v"},
      {"SOFTWARE\\" + std::string(256, 'k'), "v"},
      {deep, "v"},
      {"SOFTWARE", "line\r"},
      {"SOFTWARE", std::string("nul\0", 4)},
      {"SOFTWARE", std::string(16384, 'n')},
  };
  auto reg = Open();
  for (const auto& [key, name] : cases) {
    EXPECT_EQ(reg->SetValue(key, name, RegValue::Dword(1)), RegStatus::kInvalidParameter)
        << key.substr(0, 40) << " / " << name.substr(0, 40);
  }
  EXPECT_EQ(reg->CreateKey(deep), RegStatus::kInvalidParameter);
  struct stat st;
  // Refused calls never write anything, so the registry file was never created.
  EXPECT_NE(stat(path_.c_str(), &st), 0);
}

TEST_F(RegistryFile, UnusableFilesGiveIoFailed) {
  auto reg = Open();
  RegValue v;
  // A directory standing where the lock file goes makes taking the lock fail.
  ASSERT_TRUE(MakeDirs(path_ + ".lock", 0755));  // the lock cannot be opened
  EXPECT_EQ(reg->SetValue(kKey, "v", RegValue::Dword(1)), RegStatus::kIoFailed);
  EXPECT_EQ(reg->GetValue(kKey, "v", &v), RegStatus::kNotFound);  // readers need no lock
  ASSERT_EQ(rmdir((path_ + ".lock").c_str()), 0);
  // The same store object works again once the lock can be opened, so the failure does not stick.
  EXPECT_EQ(reg->SetValue(kKey, "v", RegValue::Dword(1)), RegStatus::kOk);

  std::string other = root_.Path("/other/registry.reg");
  // MakeDirs creates a directory at the path where the registry file should be.
  ASSERT_TRUE(MakeDirs(other, 0755));  // a directory where the file should be
  auto broken = NewFileRegistry(other);
  // A path that cannot be read as a file gives kIoFailed. A file that does not exist yet gives
  // kNotFound instead, as the read above showed.
  EXPECT_EQ(broken->GetValue(kKey, "v", &v), RegStatus::kIoFailed);
  EXPECT_EQ(broken->SetValue(kKey, "v", RegValue::Dword(1)), RegStatus::kIoFailed);
}

TEST_F(RegistryFile, TheProcessRegistryIsTheFileUnderTheMachineRoot) {
  // This fixture installs no memory store, so the process registry is the file store at this path.
  EXPECT_EQ(path_, root_.Path("/var/lib/zel/registry.reg"));
  const char key[] = "SOFTWARE\\Quillon\\Corvane\\service\\Information";
  const char dir[] = "/opt/zel/";
  // sizeof dir counts the NUL, but the text line below holds only the characters before it.
  ASSERT_EQ(RegSetValueA(key, "Local_Path", kRegSz, dir, sizeof dir), RegStatus::kOk);
  EXPECT_NE(FileText().find("[HKEY_LOCAL_MACHINE\\SOFTWARE\\Quillon\\Corvane\\service\\"
                            "Information]\n\"Local_Path\"=\"/opt/zel/\"\n"),
            std::string::npos);

  // An administrator's edit of the file is seen by the next query.
  root_.WriteFile("/var/lib/zel/registry.reg",
                  std::string(kHeader) +
                      "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Quillon\\Corvane\\service\\Information]\n"
                      "\"local_path\"=\"/srv/zel/\"\n");
  char buf[64];
  uint32_t size = sizeof buf, type = 0;
  ASSERT_EQ(RegQueryValueA(key, "Local_Path", &type, buf, &size), RegStatus::kOk);
  EXPECT_STREQ(buf, "/srv/zel/");
}

}  // namespace
}  // namespace zel::platform
