// zelctl event: create, set, reset, delete, show and wait on the named
// events that the server's services share (the stop and shutdown events).
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>

#include <string>
#include <system_error>
#include <vector>

#include "command.h"
#include "platform/named_event.h"

namespace zelctl {
namespace {

using zel::platform::NamedEvent;

// Usage text; Usage sends it to stderr and --help sends it to stdout.
constexpr char kEventUsage[] =
    "usage: zelctl event create NAME [--set]\n"
    "       zelctl event set|reset|delete|state NAME\n"
    "       zelctl event wait NAME... [--timeout MS]\n"
    "  create  makes the event, not set unless --set is given; an existing\n"
    "          event keeps its state\n"
    "  state   prints \"set\" or \"not set\"\n"
    "  wait    waits until one of the events is set and prints its name;\n"
    "          without --timeout it waits for ever; a time-out exits with 1\n";

// Prints the usage text, then returns Fail's kUsage code.
int Usage(const std::string& message) {
  fputs(kEventUsage, stderr);
  return Fail(kUsage, message);
}

// Exit code and message for an errno value from the event calls.
int EventFailure(const std::string& name, int rc) {
  // A missing event gives kMissing. An invalid name gives a usage error, since the argument itself
  // is wrong. Any other errno gives kFailed with the system's message for it.
  if (rc == ENOENT) return Fail(kMissing, "no event named '" + name + "'");
  if (rc == EINVAL) return Fail(kUsage, "'" + name + "' is not a valid event name");
  return Fail(kFailed, "event '" + name + "': " + std::generic_category().message(rc));
}

// Digits only, parsed with strtoull; errno catches overflow. kInfinite itself is accepted, so
// giving it explicitly is the same as giving no --timeout.
bool ParseTimeout(const std::string& text, uint32_t* ms) {
  if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos) return false;
  errno = 0;
  unsigned long long v = strtoull(text.c_str(), nullptr, 10);
  if (errno != 0 || v > zel::platform::kInfinite) return false;
  *ms = static_cast<uint32_t>(v);
  return true;
}

// --timeout may appear anywhere among the names, and a later one overrides an earlier one. Every
// other argument is taken as an event name.
int Wait(const Args& args) {
  std::vector<std::string> names;
  uint32_t timeoutMs = zel::platform::kInfinite;
  for (size_t i = 1; i < args.size(); ++i) {
    if (args[i] == "--timeout") {
      if (i + 1 >= args.size() || !ParseTimeout(args[i + 1], &timeoutMs))
        return Usage("--timeout needs a number of milliseconds");
      ++i;
    } else {
      names.push_back(args[i]);
    }
  }
  if (names.empty()) return Usage("wait needs at least one event name");
  if (names.size() > zel::platform::kMaxWaitEvents) return Usage("too many events to wait on");
  // events is sized before any pointer is taken, so it never reallocates and the pointers in
  // handles stay valid.
  std::vector<NamedEvent> events(names.size());
  std::vector<const NamedEvent*> handles;
  for (size_t i = 0; i < names.size(); ++i) {
    // The first name that fails to open ends the command; nothing is waited on.
    if (int rc = NamedEvent::Open(names[i], &events[i]); rc != 0) return EventFailure(names[i], rc);
    handles.push_back(&events[i]);
  }
  int error = 0;
  uint32_t r = zel::platform::WaitForAnyEvent(handles, timeoutMs, &error);
  // A time-out exits with kFailed, which is the exit code 1 the usage text promises.
  if (r == zel::platform::kWaitTimeout) return Fail(kFailed, "timed out");
  if (r == zel::platform::kWaitFailed) {
    if (error == ENOENT) return Fail(kMissing, "an event was deleted during the wait");
    return Fail(kFailed, "wait failed: " + std::generic_category().message(error));
  }
  // A successful result is kWaitObject0 plus the index of the set event in handles. handles
  // follows the order of names, so subtracting kWaitObject0 gives the name to print.
  printf("%s\n", names[r - zel::platform::kWaitObject0].c_str());
  return kOk;
}

int RunEvent(const Args& args) {
  if (args.empty()) return Usage("event needs an action");
  const std::string& action = args[0];
  if (action == "--help") {
    fputs(kEventUsage, stdout);
    return kOk;
  }
  // wait parses its own argument list, so it is handled before the one-name check below.
  if (action == "wait") return Wait(args);

  bool initialSet = false;
  // --set is accepted only as the third argument of create. Every other form must be exactly
  // action plus name, so "set NAME --set" is rejected.
  if (action == "create" && args.size() == 3 && args[2] == "--set") {
    initialSet = true;
  } else if (args.size() != 2) {
    return Usage(action + " takes one event name");
  }
  const std::string& name = args[1];

  if (action == "create") {
    NamedEvent ev;
    bool existed = false;
    if (int rc = NamedEvent::Create(name, initialSet, &ev, &existed); rc != 0)
      return EventFailure(name, rc);
    // An existing event keeps its state and is not changed; the notice goes to stderr and the
    // command still succeeds.
    if (existed)
      fprintf(stderr, "zelctl: event '%s' exists already; its state is kept\n", name.c_str());
    return kOk;
  }
  if (action == "delete") {
    int rc = NamedEvent::Delete(name);
    return rc == 0 ? kOk : EventFailure(name, rc);
  }
  // Unknown actions are rejected before the event is opened, so a bad action is never reported as
  // a missing event.
  if (action != "set" && action != "reset" && action != "state")
    return Usage("unknown action '" + action + "'");

  NamedEvent ev;
  if (int rc = NamedEvent::Open(name, &ev); rc != 0) return EventFailure(name, rc);
  int rc = 0;
  if (action == "set") {
    rc = ev.Set();
  } else if (action == "reset") {
    rc = ev.Reset();
  } else {
    bool set = false;
    rc = ev.IsSet(&set);
    if (rc == 0) printf("%s\n", set ? "set" : "not set");
  }
  // Errors from Set, Reset and IsSet go through the same errno mapping as Open's.
  return rc == 0 ? kOk : EventFailure(name, rc);
}

Command event{"event", "create, set, reset, delete and wait on named events", RunEvent};

}  // namespace
}  // namespace zelctl
