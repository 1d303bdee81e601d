// Test helpers for the console libraries: an installation directory under a
// test's machine root, and the resource ids the notification library uses.
// Not thread-safe: make the objects before the test starts threads.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/registry.h"
#include "support/test_root.h"

namespace zel::test {

// Installs an in-memory registry for the process while the object lives and
// gives it a Local_Path (REG_SZ) naming <root>/opt/zel/, which is created.
// At the end the process goes back to the file registry.
class TestInstallation {
 public:
  explicit TestInstallation(const TestRoot& root);
  ~TestInstallation();
  TestInstallation(const TestInstallation&) = delete;
  TestInstallation& operator=(const TestInstallation&) = delete;

  // The installation directory, ending in '/'.
  const std::string& home() const { return home_; }
  platform::Registry& registry() { return *registry_; }
  // Replaces Local_Path with `value` (REG_SZ), or removes it when null.
  void SetLocalPath(const char* value);

 private:
  std::unique_ptr<platform::Registry> registry_;
  std::string home_;
};

// Every resource id whose text the notification library shows: the list
// headers, action results, scan types and labels of the detection and C&C
// callback listings.
std::vector<int> UsedResourceIds();

}  // namespace zel::test
