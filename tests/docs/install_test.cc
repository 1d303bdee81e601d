// cmake --install into a staging directory installs exactly the files that
// docs/operations.md lists under "Installed files", and the systemd units
// start the installed programs.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "support/peers.h"
#include "support/test_root.h"

namespace zel {
namespace {

namespace fs = std::filesystem;

// The value of `name` in the build's CMakeCache.txt ("" when absent).
std::string CacheValue(const std::string& cache, const std::string& name) {
  size_t at = cache.find("\n" + name + ":");
  if (at == std::string::npos) return "";
  size_t eq = cache.find('=', at);
  return cache.substr(eq + 1, cache.find('\n', eq) - eq - 1);
}

// The first cell of each row of the table under "### Installed files".
std::vector<std::string> DocumentedFiles(const std::string& doc) {
  std::vector<std::string> out;
  size_t at = doc.find("### Installed files");
  if (at == std::string::npos) return out;
  size_t end = doc.find("\n#", at + 1);
  std::string section = doc.substr(at, end - at);
  for (size_t row = section.find("\n| `"); row != std::string::npos;
       row = section.find("\n| `", row + 1)) {
    size_t b = row + 4;
    out.push_back(section.substr(b, section.find('`', b) - b));
  }
  return out;
}

TEST(Install, InstallsWhatTheOperationsDocLists) {
  const std::string build = fs::path(test::BinDir()).parent_path().string();
  const std::string cache = test::ReadWholeFile(build + "/CMakeCache.txt");
  ASSERT_FALSE(cache.empty()) << build;
  const std::string prefix = CacheValue(cache, "CMAKE_INSTALL_PREFIX");
  const std::string libdir = CacheValue(cache, "CMAKE_INSTALL_LIBDIR");
  ASSERT_FALSE(prefix.empty());
  ASSERT_FALSE(libdir.empty());

  test::TestRoot stage;
  {
    test::ScopedEnv destdir("DESTDIR", stage.path().c_str());
    ASSERT_EQ(test::RunProgram({"cmake", "--install", build}, stage.Path("/install.log")), 0)
        << stage.ReadFile("/install.log");
  }
  const std::string top = stage.path() + prefix;

  std::vector<std::string> documented =
      DocumentedFiles(test::ReadWholeFile(test::SourceDir() + "/docs/operations.md"));
  ASSERT_GT(documented.size(), 5u);
  std::set<std::string> expected;
  for (std::string rel : documented) {
    if (rel.starts_with("LIBDIR/")) rel = libdir + rel.substr(6);
    std::string name = fs::path(rel).filename().string();
    // A program of another part that this tree does not build yet.
    bool program = rel.starts_with("sbin/") || rel.starts_with("bin/");
    if (program && !fs::exists(test::BinDir() + "/" + name)) continue;
    expected.insert(rel);
    struct stat st;
    std::string path = top + "/" + rel;
    ASSERT_EQ(lstat(path.c_str(), &st), 0) << rel << " is documented but not installed";
    EXPECT_TRUE(S_ISREG(st.st_mode)) << rel;
    EXPECT_EQ(st.st_mode & 022, 0u) << rel << " must not be writable by group or others";
    if (program) {
      EXPECT_NE(st.st_mode & 0100, 0u) << rel;
    }
  }

  std::set<std::string> installed;
  for (const auto& e : fs::recursive_directory_iterator(top))
    if (!e.is_directory()) installed.insert(fs::relative(e.path(), top).string());
  for (const std::string& rel : installed)
    EXPECT_TRUE(expected.count(rel)) << rel << " is installed but not in docs/operations.md";

  for (const char* unit : {"zel-masterd", "zel-dbsvc", "zel-logsvc"}) {
    std::string text =
        test::ReadWholeFile(top + "/lib/systemd/system/" + std::string(unit) + ".service");
    EXPECT_NE(text.find("ExecStart=" + prefix + "/sbin/" + unit + "\n"), std::string::npos)
        << unit << ":\n" << text;
    EXPECT_NE(text.find("NoNewPrivileges=yes"), std::string::npos) << unit;
    EXPECT_NE(text.find("ProtectSystem=strict"), std::string::npos) << unit;
  }

  // The installed tool reaches the installed libraries: libzelnotify.so,
  // and the transport library that the event log loads at run time, both
  // in the library directory rather than beside the program.
  test::TestRoot root;
  test::DatagramSink syslog(root.Path("/dev/log"));
  {
    test::ScopedEnv machine("ZEL_ROOT", root.path().c_str());
    ASSERT_EQ(test::RunProgram({top + "/bin/zelctl", "send", "event", "--text", "installed tree"},
                               root.Path("/send.log")),
              0)
        << root.ReadFile("/send.log");
  }
  std::string entry;
  ASSERT_TRUE(syslog.Receive(&entry)) << root.ReadFile("/send.log");
  EXPECT_NE(entry.find("installed tree"), std::string::npos) << entry;
}

}  // namespace
}  // namespace zel
