// The stream operations libzelnotify.so exports for the console library,
// called through the loaded library as an integrator calls them. Only the
// header's inline parts of the class are used in this program; everything
// else runs inside the library.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "consoleshare/output_stream_converter.h"
#include "support/test_root.h"

namespace {

using Converter = OutputStreamConverter;
using Manipulator = Converter::Manipulator;
// Member functions take the object as their first argument (Itanium C++ ABI).
using MoveAssignFn = Converter& (*)(Converter*, Converter&&);
using CopyAssignFn = Converter& (*)(Converter*, const Converter&);
using ManipulateFn = Converter& (*)(Converter*, Manipulator);

// A string stream that counts how often it is flushed.
class CountingBuf : public std::stringbuf {
 public:
  int syncs = 0;

 protected:
  int sync() override {
    ++syncs;
    return std::stringbuf::sync();
  }
};

class ConsoleExportsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    lib_ = dlopen((zel::test::BinDir() + "/libzelnotify.so").c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(lib_, nullptr) << dlerror();
    moveAssign_ = Resolve<MoveAssignFn>("_ZN21OutputStreamConverteraSEOS_");
    copyAssign_ = Resolve<CopyAssignFn>("_ZN21OutputStreamConverteraSERKS_");
    manipulate_ = Resolve<ManipulateFn>("_ZN21OutputStreamConverterlsEPFRS_S0_E");
    endl_ = Resolve<Manipulator>("_Z4endlR21OutputStreamConverter");
    flush_ = Resolve<Manipulator>("_Z5flushR21OutputStreamConverter");
  }
  void TearDown() override {
    if (lib_ != nullptr) dlclose(lib_);
  }

  template <typename Fn>
  Fn Resolve(const char* name) {
    void* sym = dlsym(lib_, name);
    EXPECT_NE(sym, nullptr) << name;
    return reinterpret_cast<Fn>(sym);
  }

  zel::test::TestRoot root_;
  void* lib_ = nullptr;
  MoveAssignFn moveAssign_ = nullptr;
  CopyAssignFn copyAssign_ = nullptr;
  ManipulateFn manipulate_ = nullptr;
  Manipulator endl_ = nullptr;
  Manipulator flush_ = nullptr;
};

TEST_F(ConsoleExportsTest, AssignmentsCopyTheThreeMembers) {
  std::ostringstream first, second, third;
  Converter target(first, 1252, 932);
  Converter moved(second, 65001, 0);
  EXPECT_EQ(&moveAssign_(&target, std::move(moved)), &target);
  EXPECT_EQ(target.targetCodePage(), 65001u);
  EXPECT_EQ(target.sourceCodePage(), 0u);
  EXPECT_EQ(&target.stream(), &second);
  EXPECT_EQ(&moved.stream(), &second) << "the source keeps its members";

  const Converter copied(third, 50220, 1252);
  EXPECT_EQ(&copyAssign_(&target, copied), &target);
  EXPECT_EQ(target.targetCodePage(), 50220u);
  EXPECT_EQ(target.sourceCodePage(), 1252u);
  EXPECT_EQ(&target.stream(), &third);
  EXPECT_EQ(&copyAssign_(&target, target), &target);  // self-assignment
  EXPECT_EQ(&target.stream(), &third);
}

Converter* g_calledWith = nullptr;
Converter* g_other = nullptr;
Converter& RecordingManipulator(Converter& c) {
  g_calledWith = &c;
  return *g_other;  // a different converter: the operator ignores it
}

TEST_F(ConsoleExportsTest, ManipulatorOperatorCallsItAndReturnsTheConverter) {
  std::ostringstream out;
  Converter conv(out, 65001), other(out, 65001);
  g_other = &other;
  g_calledWith = nullptr;
  EXPECT_EQ(&manipulate_(&conv, RecordingManipulator), &conv);
  EXPECT_EQ(g_calledWith, &conv);
  EXPECT_EQ(&manipulate_(&conv, nullptr), &conv);  // nothing to call
}

TEST_F(ConsoleExportsTest, EndlAppendsALineEndAndFlushes) {
  CountingBuf buf;
  std::ostream out(&buf);
  Converter conv(out, 65001);
  out << "line";
  EXPECT_EQ(&endl_(conv), &conv);
  EXPECT_EQ(buf.str(), "line\n");
  EXPECT_EQ(buf.syncs, 1);

  EXPECT_EQ(&manipulate_(&conv, endl_), &conv);  // conv << endl
  EXPECT_EQ(buf.str(), "line\n\n");
  EXPECT_EQ(buf.syncs, 2);

  EXPECT_EQ(&flush_(conv), &conv);
  EXPECT_EQ(buf.str(), "line\n\n");
  EXPECT_EQ(buf.syncs, 3);
}

}  // namespace
