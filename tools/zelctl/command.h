// zelctl's command table. Each command lives in its own file and registers
// itself with a static Command object:
//
//   static zelctl::Command reg{"reg", "read and write the registry", RunReg};
//
// A command gets its arguments after its name and returns the process exit
// code: 0 success, 1 a key, value or object is missing (or the action
// failed), 2 a usage error. Usage errors print the command's usage to stderr.
#pragma once

#include <string>
#include <vector>

namespace zelctl {

enum ExitCode { kOk = 0, kMissing = 1, kFailed = 1, kUsage = 2 };

using Args = std::vector<std::string>;
using Handler = int (*)(const Args& args);

struct Command {
  Command(const char* name, const char* summary, Handler handler);
  const char* name;
  const char* summary;
  Handler handler;
};

// Prints "zelctl: <message>" to stderr and returns `code`.
int Fail(int code, const std::string& message);

}  // namespace zelctl
