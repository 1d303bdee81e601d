// A machine root of its own for one test: a fresh temporary directory that
// ZEL_ROOT names while the object lives, removed with everything in it at
// the end. Not thread-safe: make it before the test starts threads.
#pragma once

#include <string>
#include <string_view>

namespace zel::test {

class TestRoot {
 public:
  TestRoot();
  ~TestRoot();
  TestRoot(const TestRoot&) = delete;
  TestRoot& operator=(const TestRoot&) = delete;

  const std::string& path() const { return path_; }
  // `abs` (a system path such as "/etc/zel/keys.conf") under this root.
  std::string Path(std::string_view abs) const;
  // Writes `content` to the rooted path, creating parent directories.
  void WriteFile(std::string_view abs, std::string_view content) const;
  // The rooted file's content, or "" when it cannot be read.
  std::string ReadFile(std::string_view abs) const;

 private:
  std::string path_;
  std::string previous_;
  bool hadPrevious_ = false;
};

// Sets an environment variable for the object's life.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value);  // value null: unset
  ~ScopedEnv();
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  std::string name_, previous_;
  bool hadPrevious_;
};

// Where the build put executables and shared libraries, and the source tree.
std::string BinDir();
std::string SourceDir();

// Reads a whole file (any path), "" when it cannot be read.
std::string ReadWholeFile(const std::string& path);

}  // namespace zel::test
