// zelctl ccca: starts one C&C callback outbreak alert through
// SendOutbreakAlertForCCCA of libzelnotify.so and keeps the process alive a
// bounded time, so that the library's worker thread can gather the logs
// and send (the export returns at once and reports nothing).
#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <time.h>

#include <cstdint>
#include <string>

#include "cmd_options.h"
#include "command.h"
#include "notify_library.h"

namespace zelctl {
namespace {

constexpr char kCccaUsage[] =
    "usage: zelctl ccca [--channels MASK] [--end T] [--period S] [--trigger T]\n"
    "                   [--wait S] [--library FILE]\n"
    "  Starts a C&C callback outbreak alert for the window [T - S, T].\n"
    "  --channels  1 mail, 4 event log, 8 SNMP trap (default 13: all three)\n"
    "  --end       end of the window, seconds since 1970 (default: now)\n"
    "  --period    length of the window in seconds (default 3600)\n"
    "  --trigger   log time of the log that raised the alert (default: --end);\n"
    "              the worker waits up to a minute for it to reach the database,\n"
    "              unless the server's stop and shutdown events do not exist\n"
    "  --wait      seconds to keep running for the worker (default 75, at most\n"
    "              3600); SIGINT or SIGTERM ends the wait early\n"
    "  --library   load this libzelnotify.so (absolute path)\n"
    "  The worker's progress and each channel's result are in the trace.\n"
    "  exit codes: 0 the alert was started and the wait ended, 1 the library\n"
    "  could not be loaded, 2 usage error\n";

// Prints the full usage to stderr and returns 2 through Fail, which adds the error message.
int Usage(const std::string& message) {
  fputs(kCccaUsage, stderr);
  return Fail(kUsage, message);
}

int RunCcca(const Args& args) {
  if (!args.empty() && args[0] == "--help") {
    fputs(kCccaUsage, stdout);
    return kOk;
  }
  ParsedOptions o;
  std::string error;
  if (!ReadOptions(args, 0, {"--channels", "--end", "--period", "--trigger", "--wait", "--library"},
                   {}, &o, &error))
    return Usage(error);
  // 13 is 1 | 4 | 8, so mail, the event log and SNMP traps are on and the pager is off. The window
  // ends now unless --end is given.
  int64_t channels = 13, end = static_cast<int64_t>(time(nullptr)), period = 3600, wait = 75;
  if (!NumberOption(o, "--channels", 0, UINT32_MAX, &channels, &error) ||
      !NumberOption(o, "--end", 0, INT64_MAX, &end, &error) ||
      !NumberOption(o, "--period", 0, UINT32_MAX, &period, &error) ||
      !NumberOption(o, "--wait", 0, 3600, &wait, &error))
    return Usage(error);
  // The trigger default is taken after --end is read, so giving --end also moves the default
  // trigger.
  int64_t trigger = end;
  if (!NumberOption(o, "--trigger", 0, INT64_MAX, &trigger, &error)) return Usage(error);
  std::string library = o.Get("--library");
  // An empty value leaves the choice of library to NotifyLibrary::Load.
  if (!library.empty() && library[0] != '/') return Usage("--library needs an absolute path");

  zel::host::NotifyLibrary lib;
  // A load failure exits 1, before any signal mask is changed or any alert is started.
  if (lib.Load(library, &error) != 0) return Fail(kFailed, error);

  // Block the stop signals before the worker thread exists, so that it
  // inherits the mask and the wait below receives them.
  sigset_t stops;
  sigemptyset(&stops);
  sigaddset(&stops, SIGINT);
  sigaddset(&stops, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stops, nullptr);

  // --channels and --period are limited to UINT32_MAX above, so these casts keep the full value.
  lib.exports().sendOutbreakAlertForCcca(static_cast<uint32_t>(channels), end,
                                         static_cast<uint32_t>(period), trigger);
  // The window printed is [end - period, end]. For example, --end 7200 with the default period
  // gives [3600, 7200].
  printf("C&C alert started: channels %lld, window [%lld, %lld], trigger %lld\n",
         static_cast<long long>(channels), static_cast<long long>(end - period),
         static_cast<long long>(end), static_cast<long long>(trigger));
  printf("waiting %lld s for the worker (its results are in the trace)\n",
         static_cast<long long>(wait));
  fflush(stdout);
  struct timespec left = {static_cast<time_t>(wait), 0};
  // sigtimedwait returns the signal number when SIGINT or SIGTERM arrives, and -1 when the time
  // runs out. --wait 0 returns at once.
  int sig = sigtimedwait(&stops, nullptr, &left);
  if (sig > 0) printf("wait ended by %s\n", strsignal(sig));
  // Exits 0 in both cases, even if the worker has not finished. Its outcome is only in the trace.
  return kOk;
}

Command ccca{"ccca", "start a C&C callback outbreak alert through the library", RunCcca};

}  // namespace
}  // namespace zelctl
