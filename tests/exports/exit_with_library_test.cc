// A host that exits with libzelnotify.so still loaded: the library's state
// is put away among the exit handlers, before the static objects it uses
// are destroyed, so the exit is clean (under the sanitizers, a use after
// free there aborts the process).
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "support/test_root.h"

namespace {

TEST(ExitWithLibrary, ExitWithoutUnloadIsClean) {
  zel::test::TestRoot root;
  const std::string library = zel::test::BinDir() + "/libzelnotify.so";
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    void* handle = dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) _exit(3);
    // The library traces and keeps a key table from its load on; exit()
    // runs the exit handlers and then the library's ELF destructor.
    std::exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status)) << "the child ended by signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
