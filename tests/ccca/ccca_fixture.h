// A machine of its own for the C&C alert tests: a test root, an in-memory
// registry with Local_Path, the library loaded, and helpers to build
// CccaLogRecord lines.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/lifecycle.h"
#include "support/console_support.h"
#include "support/test_root.h"

namespace zel::test {

class CccaTest : public ::testing::Test {
 protected:
  void SetUp() override { LibraryLoad(); }
  void TearDown() override { LibraryUnload(); }

  TestRoot root_;
  TestInstallation install_{root_};
};

// One record line: the fields joined by TAB (no LF).
inline std::string Record(const std::vector<std::string>& fields) {
  std::string line;
  for (size_t i = 0; i < fields.size(); ++i) {
    if (i > 0) line += '\t';
    line += fields[i];
  }
  return line;
}

// A full record of 14 fields with the given log time and label codes.
inline std::string FullRecord(long long logTime, const std::string& text = "x", int f8 = 1,
                              int f9 = 2, int f12 = 1, int f13 = 1, int f14 = 0) {
  return Record({"id", std::to_string(logTime), text + "3", text + "4", text + "5", text + "6",
                 text + "7", std::to_string(f8), std::to_string(f9), "0", text + "11",
                 std::to_string(f12), std::to_string(f13), std::to_string(f14)});
}

}  // namespace zel::test
