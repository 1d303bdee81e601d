/*
 * Gives each test a private machine root: a fresh temporary directory named by ZEL_ROOT while the
 * object lives, under which paths, writes and reads are resolved. ScopedEnv sets or unsets one
 * variable and restores it afterwards.
 */
#include "support/test_root.h"

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace zel::test {

TestRoot::TestRoot() {
  const char* prev = getenv("ZEL_ROOT");
  if (prev != nullptr) {
    hadPrevious_ = true;
    previous_ = prev;
  }
  std::string tmpl = (std::filesystem::temp_directory_path() / "zelroot.XXXXXX").string();
  // mkdtemp fills the X's in place, so the template is a writable std::string.
  if (mkdtemp(tmpl.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = tmpl;
  setenv("ZEL_ROOT", path_.c_str(), 1);
}

TestRoot::~TestRoot() {
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
  // Restores ZEL_ROOT as it was, including its absence.
  if (hadPrevious_)
    setenv("ZEL_ROOT", previous_.c_str(), 1);
  else
    unsetenv("ZEL_ROOT");
}

std::string TestRoot::Path(std::string_view abs) const {
  std::string out = path_;
  // "etc/x" and "/etc/x" both become root + "/etc/x"; an empty path gives root + "/".
  if (abs.empty() || abs.front() != '/') out.push_back('/');
  out.append(abs);
  return out;
}

void TestRoot::WriteFile(std::string_view abs, std::string_view content) const {
  std::filesystem::path p(Path(abs));
  // Parents are created first, so a deep path under a new root can be written.
  std::filesystem::create_directories(p.parent_path());
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out.write(content.data(), static_cast<std::streamsize>(content.size()));
}

std::string TestRoot::ReadFile(std::string_view abs) const { return ReadWholeFile(Path(abs)); }

ScopedEnv::ScopedEnv(const char* name, const char* value) : name_(name) {
  const char* prev = getenv(name);
  hadPrevious_ = prev != nullptr;
  if (hadPrevious_) previous_ = prev;
  if (value != nullptr)
    setenv(name, value, 1);
  else
    unsetenv(name);
}

ScopedEnv::~ScopedEnv() {
  if (hadPrevious_)
    setenv(name_.c_str(), previous_.c_str(), 1);
  else
    unsetenv(name_.c_str());
}

// Directories fixed at build time through the ZEL_BIN_DIR and ZEL_SOURCE_DIR definitions.
std::string BinDir() { return ZEL_BIN_DIR; }
std::string SourceDir() { return ZEL_SOURCE_DIR; }

std::string ReadWholeFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  // A file that cannot be opened reads as empty, the same as an empty file.
  if (!in) return {};
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

}  // namespace zel::test
