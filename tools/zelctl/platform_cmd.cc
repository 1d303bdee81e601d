// zelctl platform: what the platform layer finds on this machine.
#include <stdio.h>

#include "command.h"
#include "platform/codepage.h"
#include "platform/root.h"

namespace zelctl {
namespace {

int RunPlatform(const Args& args) {
  if (!args.empty()) {
    if (args[0] == "--help") {
      printf("usage: zelctl platform\n  prints the machine root, ANSI code page and language id\n");
      return kOk;
    }
    return Fail(kUsage, "platform takes no arguments");
  }
  using namespace zel::platform;
  std::string root = MachineRoot();
  printf("machine root:   %s\n", root.empty() ? "/ (system)" : root.c_str());
  printf("ANSI code page: %u (%s)\n", AnsiCodePage(), CodesetName(0).c_str());
  printf("language id:    %u\n", SystemLanguageId());
  return kOk;
}

Command platform{"platform", "show what the platform layer finds", RunPlatform};

}  // namespace
}  // namespace zelctl
