// zelctl: the administrator's tool. Dispatches to the registered commands.
#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <vector>

#include "command.h"

namespace zelctl {
namespace {
// A function-local static is built on first use, so Command globals in other files can register
// during static initialisation in any order.
std::vector<const Command*>& Table() {
  static std::vector<const Command*> table;
  return table;
}

void PrintUsage(FILE* out) {
  fprintf(out,
          "usage: zelctl COMMAND [ARGS...]\n"
          "       zelctl COMMAND --help\n\ncommands:\n");
  // Sorts a copy, so the order in Table is left as it is.
  std::vector<const Command*> sorted = Table();
  std::sort(sorted.begin(), sorted.end(),
            [](const Command* a, const Command* b) { return strcmp(a->name, b->name) < 0; });
  for (const Command* c : sorted) fprintf(out, "  %-12s %s\n", c->name, c->summary);
  fprintf(out,
          "\nexit codes: 0 success, 1 missing key/value/object or failed action, "
          "2 usage error\n"
          "The machine root is taken from ZEL_ROOT (unset: the real system).\n");
}
}  // namespace

// Table keeps the pointer, so each Command must outlive main; the commands are namespace-scope
// globals.
Command::Command(const char* n, const char* s, Handler h) : name(n), summary(s), handler(h) {
  Table().push_back(this);
}

// Prints the message and hands back the code, so a handler can write `return Fail(code, ...)`.
int Fail(int code, const std::string& message) {
  fprintf(stderr, "zelctl: %s\n", message.c_str());
  return code;
}

}  // namespace zelctl

int main(int argc, char** argv) {
  using namespace zelctl;
  if (argc < 2) {
    PrintUsage(stderr);
    return kUsage;
  }
  if (strcmp(argv[1], "--help") == 0 || strcmp(argv[1], "-h") == 0 ||
      strcmp(argv[1], "help") == 0) {
    PrintUsage(stdout);
    return kOk;
  }
  // Linear search; the first command with a matching name runs.
  for (const Command* c : Table()) {
    // Args holds the words after the command name, so the handler sees its own subcommand at
    // args[0].
    if (strcmp(c->name, argv[1]) == 0) return c->handler(Args(argv + 2, argv + argc));
  }
  fprintf(stderr, "zelctl: unknown command '%s'\n", argv[1]);
  PrintUsage(stderr);
  return kUsage;
}
