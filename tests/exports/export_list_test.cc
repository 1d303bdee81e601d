// libzelnotify.so exports exactly its C entry points and the console
// stream operations, nothing else.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <sstream>
#include <string>

#include "support/test_root.h"

namespace {

// Plain C names, looked up unmangled by dlsym below and compared with nm's output as they stand.
const char* const kCExports[] = {
    "zelNO_doProcess", "SendOutbreakAlertForCCCA", "NotifyByESMTP",
    "NodifyByEmail",   "NodifyByEventLog",         "NodifyBySNMP",
};

// Demangled name and mangled name of each C++ export.
const std::pair<const char*, const char*> kCppExports[] = {
    {"OutputStreamConverter::operator=(OutputStreamConverter&&)",
     "_ZN21OutputStreamConverteraSEOS_"},
    {"OutputStreamConverter::operator=(OutputStreamConverter const&)",
     "_ZN21OutputStreamConverteraSERKS_"},
    {"OutputStreamConverter::operator<<(OutputStreamConverter& (*)(OutputStreamConverter&))",
     "_ZN21OutputStreamConverterlsEPFRS_S0_E"},
    {"endl(OutputStreamConverter&)", "_Z4endlR21OutputStreamConverter"},
    {"flush(OutputStreamConverter&)", "_Z5flushR21OutputStreamConverter"},
};

std::string LibraryPath() { return zel::test::BinDir() + "/libzelnotify.so"; }

// The defined dynamic symbols of the library as nm shows them demangled.
std::set<std::string> DefinedDynamicSymbols(bool* ok) {
  // -D lists the dynamic symbol table, --defined-only drops the imports, and -C demangles so C++
  // names match the first members of kCppExports; 2>&1 sends nm's error text into the same output.
  std::string command = "nm -D --defined-only -C '" + LibraryPath() + "' 2>&1";
  FILE* pipe = popen(command.c_str(), "r");
  std::set<std::string> names;
  *ok = pipe != nullptr;
  if (pipe == nullptr) return names;
  std::string output;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, pipe)) > 0) output.append(buf, n);
  *ok = pclose(pipe) == 0;
  std::istringstream lines(output);
  for (std::string line; std::getline(lines, line);) {
    // "<address> <type> <name>"; demangled names contain spaces.
    size_t first = line.find(' ');
    // The name is all text after the second space, so "0000000000012340 T
    // endl(OutputStreamConverter&)" yields "endl(OutputStreamConverter&)" with its inner spaces
    // kept.
    size_t second = first == std::string::npos ? first : line.find(' ', first + 1);
    if (second == std::string::npos) {
      ADD_FAILURE() << "unexpected nm line: " << line;
      continue;
    }
    names.insert(line.substr(second + 1));
  }
  return names;
}

TEST(ExportList, ExactlyTheEntryPointsAndStreamOperations) {
  bool ok = false;
  std::set<std::string> got = DefinedDynamicSymbols(&ok);
  ASSERT_TRUE(ok) << "nm -D failed on " << LibraryPath();
  std::set<std::string> want(std::begin(kCExports), std::end(kCExports));
  for (const auto& cpp : kCppExports) want.insert(cpp.first);
  // Set equality fails on both an extra export and a missing one.
  EXPECT_EQ(got, want);
}

TEST(ExportList, EveryExportResolves) {
  zel::test::TestRoot root;
  // RTLD_NOW binds every undefined symbol at load, so a library with an unresolved reference fails
  // here rather than on first call.
  void* lib = dlopen(LibraryPath().c_str(), RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(lib, nullptr) << dlerror();
  for (const char* name : kCExports) EXPECT_NE(dlsym(lib, name), nullptr) << name;
  // dlsym matches raw symbol names, so C++ exports are found by their mangled form.
  for (const auto& cpp : kCppExports) EXPECT_NE(dlsym(lib, cpp.second), nullptr) << cpp.first;
  dlclose(lib);
}

}  // namespace
