// zelctl platform: what the platform layer finds on this machine.
#include <stdio.h>

#include <string>

#include "command.h"
#include "platform/codepage.h"
#include "platform/registry.h"
#include "platform/root.h"

namespace zelctl {
namespace {

// The installation directory as the library reads it (a REG_SZ in the ANSI
// code page), or "(not set)".
std::string LocalPath() {
  using namespace zel::platform;
  const char* key = "SOFTWARE\\Quillon\\Corvane\\service\\Information";
  uint32_t type = 0, size = 0;
  if (RegQueryValueA(key, "Local_Path", &type, nullptr, &size) != RegStatus::kOk ||
      type != kRegSz)
    return "(not set)";
  std::string buf(size, '\0');
  if (RegQueryValueA(key, "Local_Path", &type, buf.data(), &size) != RegStatus::kOk ||
      type != kRegSz)
    return "(not set)";
  buf.resize(size);
  return buf.substr(0, buf.find('\0'));
}

int RunPlatform(const Args& args) {
  if (!args.empty()) {
    if (args[0] == "--help") {
      printf(
          "usage: zelctl platform\n  prints the machine root, ANSI code page, language id "
          "and Local_Path\n");
      return kOk;
    }
    return Fail(kUsage, "platform takes no arguments");
  }
  using namespace zel::platform;
  std::string root = MachineRoot();
  printf("machine root:   %s\n", root.empty() ? "/ (system)" : root.c_str());
  printf("ANSI code page: %u (%s)\n", AnsiCodePage(), CodesetName(0).c_str());
  printf("language id:    %u\n", SystemLanguageId());
  printf("Local_Path:     %s\n", LocalPath().c_str());
  return kOk;
}

Command platform{"platform", "show what the platform layer finds", RunPlatform};

}  // namespace
}  // namespace zelctl
