/*
 * Checks the loader that opens a shared library only after vetting its path: it must be absolute
 * and name an existing regular file rather than a link, directory or pipe, and neither the file
 * nor its folder may be owned by another user or be writable by group or others, unless the folder
 * is sticky. The fixture makes a 0755 lib folder under a fresh test root, and CopyModule places
 * copies of the test library there with chosen modes. Loaded handles are probed through functions
 * the test library exports; failed loads are checked for their errno, for words in the detail
 * string and for an empty handle.
 */
#include "platform/module.h"

#include <errno.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "support/test_root.h"

namespace zel::platform {
namespace {

namespace fs = std::filesystem;

using AnswerFn = int (*)();

// A folder "lib" (0755) in a fresh machine root, where the tests put copies
// of the test library with the modes and owners they need.
class ModuleTest : public ::testing::Test {
 protected:
  ModuleTest() : dir_(root_.Path("/lib")) {
    fs::create_directories(dir_);
    // create_directories applies the umask, so the mode is set explicitly to fix the folder at
    // 0755 whatever the umask is.
    chmod(dir_.c_str(), 0755);
  }

  // Copies the test library to `dir`/`name` with `mode`; returns its path.
  static std::string CopyModule(const std::string& dir, const std::string& name,
                                mode_t mode = 0755) {
    std::string path = dir + "/" + name;
    // overwrite_existing lets a case copy over a name already used in the same folder.
    fs::copy_file(test::BinDir() + "/libzel_testmodule.so", path,
                  fs::copy_options::overwrite_existing);
    // The copy's mode follows the source file, so the wanted mode is applied afterwards.
    chmod(path.c_str(), mode);
    return path;
  }

  test::TestRoot root_;
  std::string dir_;
};

TEST_F(ModuleTest, LoadsATrustedLibraryAndFindsItsSymbols) {
  std::string path = CopyModule(dir_, "libqxnotify.so");
  Module module;
  std::string detail;
  ASSERT_EQ(LoadModuleChecked(path, &module, &detail), 0) << detail;
  ASSERT_TRUE(module.loaded());
  // The test library's function returns 42; a name the library does not export comes back as
  // nullptr rather than as an error.
  auto answer = reinterpret_cast<AnswerFn>(module.Symbol("zel_testmodule_answer"));
  ASSERT_NE(answer, nullptr);
  EXPECT_EQ(answer(), 42);
  EXPECT_EQ(module.Symbol("ReportEventLog"), nullptr);
  // Unload returns true only while a library is held; afterwards the handle is empty and Symbol
  // gives nullptr.
  EXPECT_TRUE(module.Unload());
  EXPECT_FALSE(module.loaded());
  EXPECT_FALSE(module.Unload());
  EXPECT_EQ(module.Symbol("zel_testmodule_answer"), nullptr);
}

TEST_F(ModuleTest, StickyDirectoryWritableByOthersIsAccepted) {
  std::string sticky = dir_ + "/shared";
  fs::create_directories(sticky);
  // 01777 is writable by everyone but sticky, and the sticky bit stops other users from removing
  // or renaming files they do not own, so the check lets it pass.
  chmod(sticky.c_str(), 01777);
  Module module;
  std::string detail;
  EXPECT_EQ(LoadModuleChecked(CopyModule(sticky, "libqxnotify.so"), &module, &detail), 0) << detail;
}

// Copies of one library at two paths are two libraries, each with its own
// state, even when the first stays loaded while the second is loaded.
TEST_F(ModuleTest, TwoFilesAreTwoModules) {
  Module first, second;
  ASSERT_EQ(LoadModuleChecked(CopyModule(dir_, "liba.so"), &first), 0);
  auto nextA = reinterpret_cast<AnswerFn>(first.Symbol("zel_testmodule_next"));
  ASSERT_NE(nextA, nullptr);
  // The counter lives in the library's own state, so it reads 1 and then 2 in the first copy.
  EXPECT_EQ(nextA(), 1);
  EXPECT_EQ(nextA(), 2);
  ASSERT_EQ(LoadModuleChecked(CopyModule(dir_, "libb.so"), &second), 0);
  auto nextB = reinterpret_cast<AnswerFn>(second.Symbol("zel_testmodule_next"));
  ASSERT_NE(nextB, nullptr);
  // A fresh 1 from the second copy shows it has its own state instead of sharing the library
  // already loaded from the first path.
  EXPECT_EQ(nextB(), 1) << "the second load returned the first library";
}

TEST_F(ModuleTest, RefusesWhatFailsTheCheck) {
  constexpr uid_t kOtherUser = 54321;
  struct Case {
    const char* what;
    std::function<std::string(const std::string& dir)> make;  // returns the path to load
    int expected;
    const char* detailMentions;
  };
  const Case cases[] = {
      {"group-writable file",
       [](const std::string& d) { return CopyModule(d, "libqxnotify.so", 0775); }, EPERM,
       "writable"},
      {"file writable by others",
       [](const std::string& d) { return CopyModule(d, "libqxnotify.so", 0757); }, EPERM,
       "writable"},
      {"symbolic link to a good library",
       [](const std::string& d) {
         std::string target = CopyModule(d, "libreal.so");
         std::string link = d + "/libqxnotify.so";
         EXPECT_EQ(symlink(target.c_str(), link.c_str()), 0);
         return link;
       },
       EPERM, "symbolic link"},
      {"file owned by another user",
       [](const std::string& d) {
         std::string path = CopyModule(d, "libqxnotify.so");
         EXPECT_EQ(chown(path.c_str(), kOtherUser, kOtherUser), 0);
         return path;
       },
       EPERM, "owned by another user"},
      {"directory writable by its group",
       [](const std::string& d) {
         chmod(d.c_str(), 0775);
         return CopyModule(d, "libqxnotify.so");
       },
       EPERM, "writable"},
      {"directory owned by another user",
       [](const std::string& d) {
         EXPECT_EQ(chown(d.c_str(), kOtherUser, kOtherUser), 0);
         return CopyModule(d, "libqxnotify.so");
       },
       EPERM, "owned by another user"},
      {"directory in place of the file",
       [](const std::string& d) {
         fs::create_directory(d + "/libqxnotify.so");
         return d + "/libqxnotify.so";
       },
       EPERM, "not a regular file"},
      {"named pipe in place of the file",
       [](const std::string& d) {
         EXPECT_EQ(mkfifo((d + "/libqxnotify.so").c_str(), 0644), 0);
         return d + "/libqxnotify.so";
       },
       EPERM, "not a regular file"},
      {"missing file", [](const std::string& d) { return d + "/libqxnotify.so"; }, ENOENT, ""},
      {"missing directory", [](const std::string& d) { return d + "/none/libqxnotify.so"; },
       ENOENT, ""},
      {"relative path", [](const std::string&) { return std::string("libqxnotify.so"); }, EINVAL,
       "absolute"},
      {"regular file that is no library",
       [](const std::string& d) {
         std::string path = d + "/libqxnotify.so";
         // Plain text with a proper mode passes every path check and fails only when loaded, which
         // gives ENOEXEC.
         std::ofstream(path) << "not an ELF file\n";
         chmod(path.c_str(), 0755);
         return path;
       },
       ENOEXEC, ""},
  };
  // Giving a file to another uid needs root, so the test stops here rather than report every
  // ownership case as a failure.
  ASSERT_EQ(geteuid(), 0u) << "the ownership cases chown files: run the tests as root";
  int n = 0;
  for (const Case& c : cases) {
    // Each case gets its own 0755 folder, so a mode or owner change made by one case cannot affect
    // another.
    std::string dir = dir_ + "/case" + std::to_string(n++);
    fs::create_directories(dir);
    chmod(dir.c_str(), 0755);
    std::string path = c.make(dir);
    Module module;
    std::string detail;
    EXPECT_EQ(LoadModuleChecked(path, &module, &detail), c.expected) << c.what << ": " << detail;
    EXPECT_FALSE(module.loaded()) << c.what;
    // An empty detailMentions is found in any string, so the ENOENT and ENOEXEC cases check only
    // the code and the empty handle.
    EXPECT_NE(detail.find(c.detailMentions), std::string::npos) << c.what << ": " << detail;
  }
}

TEST_F(ModuleTest, AFailedLoadEmptiesTheHandle) {
  Module module;
  ASSERT_EQ(LoadModuleChecked(CopyModule(dir_, "libqxnotify.so"), &module), 0);
  // A failing load into a handle that already holds a library must leave the handle empty, not
  // holding the old library.
  EXPECT_EQ(LoadModuleChecked(dir_ + "/missing.so", &module), ENOENT);
  EXPECT_FALSE(module.loaded());
}

}  // namespace
}  // namespace zel::platform
