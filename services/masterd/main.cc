// zel-masterd: the host that drives libzelnotify.so as the server's master
// service does. See README.md in this folder and --help.
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>

#include "ccca_watch.h"
#include "common/trace.h"
#include "common/trace_levels.h"
#include "instance_lock.h"
#include "master_loop.h"
#include "notify_library.h"
#include "server_events.h"
#include "settings.h"
#include "state_file.h"

namespace zel::masterd {
namespace {

// These values match the exit codes printed from kExitCodes.
constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;

constexpr char kUsage[] =
    "usage: zel-masterd [--once] [--daemon] [--config FILE] [--library FILE]\n"
    "\n"
    "Loads libzelnotify.so (next to this program, else in the install library\n"
    "directory) and drives it like the server's master service: an outbreak\n"
    "check (zelNO_doProcess) every check interval, and a C&C outbreak alert\n"
    "(SendOutbreakAlertForCCCA) when the C&C logs of the last period reach\n"
    "the threshold, at most once per period.\n"
    "\n"
    "  --once          run one round (outbreak check and C&C watch) and exit\n"
    "  --daemon        detach from the terminal; the parent exits once the\n"
    "                  service has started (0) or failed to start (1)\n"
    "  --config FILE   settings file instead of $ZEL_ROOT/etc/zel/masterd.conf\n"
    "  --library FILE  load this library instead of searching libzelnotify.so\n"
    "                  (an absolute path; the integrity check still applies)\n"
    "  --help          this text\n"
    "\n"
    "Signals: SIGTERM and SIGINT set the event Quillon_Corvane_Server_Stop_Event,\n"
    "SIGPWR (system shutdown) sets Quillon_Corvane_Server_Shutdown_Event; either\n"
    "ends the service once a running round is done. Both events are created\n"
    "and reset at start. SIGHUP is ignored.\n"
    "\n"
    "State: the last-alert times in $ZEL_ROOT/var/lib/zel/masterd.state,\n"
    "written after each call. Lock and process id: $ZEL_ROOT/run/zel/masterd.pid.\n"
    "\n"
    "Settings (\"key = value\" lines; '#' or ';' starts a comment):\n";

constexpr char kExitCodes[] =
    "\nexit codes: 0 stopped cleanly, 1 failed to start or run, 2 usage error or\n"
    "invalid settings\n";

struct Options {
  bool once = false;
  bool daemon = false;
  std::string config;
  std::string library;
};

void PrintUsage(FILE* out) {
  fputs(kUsage, out);
  fputs(SettingsHelp().c_str(), out);
  fputs(kExitCodes, out);
}

// 0 to go on, else the exit code (-1: --help was printed).
int ParseOptions(int argc, char** argv, Options* o) {
  // A later --config or --library replaces an earlier one. A --config or --library given as the
  // last argument, without its value, falls to the unknown-option branch.
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--help" || a == "-h") {
      PrintUsage(stdout);
      // The -1 tells Main that help was printed; Main turns it into exit code 0.
      return -1;
    } else if (a == "--once") {
      o->once = true;
    } else if (a == "--daemon") {
      o->daemon = true;
    } else if ((a == "--config" || a == "--library") && i + 1 < argc) {
      (a == "--config" ? o->config : o->library) = argv[++i];
    } else {
      fprintf(stderr, "zel-masterd: unknown or incomplete option '%s'\n", a.c_str());
      PrintUsage(stderr);
      return kExitUsage;
    }
  }
  // Only the first character is checked: the path must start with '/'.
  if (!o->library.empty() && o->library[0] != '/') {
    fprintf(stderr, "zel-masterd: --library needs an absolute path\n");
    return kExitUsage;
  }
  return 0;
}

// Writes the message both to stderr and to the trace, and returns `code` so callers can return it
// directly.
int Fail(int code, const std::string& message) {
  fprintf(stderr, "zel-masterd: %s\n", message.c_str());
  ZEL_TRACE(trace::kLevelError, "[masterd] %s", message.c_str());
  return code;
}

// Detaches (fork, setsid, fork). Returns in the service process with the
// write end of a pipe whose first byte tells the waiting parent the start
// result; the parent and the middle process never return.
int Daemonize() {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return -1;
  // The parent waits for one byte from the service process. '0' gives exit 0; any other byte, or
  // end of file because the service ended without reporting, gives 1.
  pid_t pid = fork();
  if (pid < 0) return -1;
  if (pid > 0) {
    close(fds[1]);
    char result = '1';
    ssize_t n;
    do {
      n = read(fds[0], &result, 1);
    } while (n < 0 && errno == EINTR);
    _exit(n == 1 && result == '0' ? kExitOk : kExitFailed);
  }
  close(fds[0]);
  // setsid starts a new session without a controlling terminal. The second fork leaves the service
  // as a non-leader of that session, so it cannot gain a terminal by opening one, and the middle
  // process exits 0 at once.
  setsid();
  pid = fork();
  if (pid < 0) _exit(kExitFailed);
  if (pid > 0) _exit(kExitOk);
  // Moving to / keeps no directory busy. Umask 027 removes group write and all access for others
  // on files the service creates.
  if (chdir("/") != 0) _exit(kExitFailed);
  umask(027);
  return fds[1];
}

void ReportStart(int fd, bool ok) {
  // The fd is -1 when not running as a daemon, so the call does nothing.
  if (fd < 0) return;
  char c = ok ? '0' : '1';
  ssize_t n;
  do {
    n = write(fd, &c, 1);
  } while (n < 0 && errno == EINTR);
  // Closing after the single byte also ends the parent's read.
  close(fd);
}

void DetachStdio() {
  // Runs only after the start has been reported, pointing stdin, stdout and stderr at /dev/null.
  int null = open("/dev/null", O_RDWR | O_CLOEXEC);
  if (null < 0) return;
  dup2(null, 0);
  dup2(null, 1);
  dup2(null, 2);
  close(null);
}

int Main(int argc, char** argv) {
  Options opt;
  if (int rc = ParseOptions(argc, argv, &opt); rc != 0) return rc < 0 ? kExitOk : rc;
  TraceInit(nullptr, nullptr, "ZelMasterd", true);

  Settings settings;
  std::string error;
  std::string configPath = opt.config.empty() ? SettingsPath() : opt.config;
  // Settings are read before detaching, so an invalid file is reported on the terminal with exit
  // code 2.
  if (!LoadSettings(configPath, &settings, &error)) return Fail(kExitUsage, error);

  int readyFd = -1;
  // Detaching comes before any thread starts and before the lock is taken. Fork copies only the
  // calling thread, and this way the lock's descriptor is opened in the process that keeps
  // running.
  if (opt.daemon && (readyFd = Daemonize()) < 0)
    return Fail(kExitFailed, std::string("cannot detach: ") + strerror(errno));

  // Signals are taken by one thread with sigwait; every other thread,
  // including the library's workers, inherits the blocked mask.
  sigset_t signals;
  sigemptyset(&signals);
  for (int s : {SIGTERM, SIGINT, SIGPWR, SIGHUP, SIGUSR1}) {
    // An ignored signal is discarded before sigwait could see it, and a
    // parent may have left one ignored.
    signal(s, SIG_DFL);
    sigaddset(&signals, s);
  }
  // The mask is blocked before the library is loaded, so threads started later inherit it.
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);

  // Tells a waiting parent that the start failed before the error is reported and returned.
  auto startFailed = [&](int code, const std::string& message) {
    ReportStart(readyFd, false);
    return Fail(code, message);
  };
  InstanceLock lock;
  std::string detail;
  // The lock comes before the events are created and reset, so a second instance stops before
  // touching them.
  if (lock.Acquire(&detail) != 0) return startFailed(kExitFailed, detail);
  if (lock.WritePid() != 0) return startFailed(kExitFailed, "cannot write " + PidFilePath());
  ServerEvents events;
  if (events.Create(&detail) != 0) return startFailed(kExitFailed, detail);
  host::NotifyLibrary library;
  if (library.Load(opt.library, &detail) != 0)
    return startFailed(kExitFailed, "cannot load the notification library: " + detail);
  DbCccaLogSource cccaSource;
  MasterLoop loop(settings, library.exports(), cccaSource, StatePath());
  if (!loop.LoadState(&error)) return startFailed(kExitFailed, "cannot read the state: " + error);

  ZEL_TRACE(trace::kLevelInfo, "[masterd] started with %s, settings %s", library.path().c_str(),
            configPath.c_str());
  if (!opt.daemon) fprintf(stderr, "zel-masterd: running with %s\n", library.path().c_str());
  // Success is reported only after the lock, the pid, the events, the library and the state are
  // all in place.
  ReportStart(readyFd, true);
  if (opt.daemon) DetachStdio();

  std::atomic<bool> quitting{false};  // set by the main thread before its SIGUSR1
  std::thread signalThread([&] {
    for (;;) {
      int sig = 0;
      if (sigwait(&signals, &sig) != 0) continue;
      if (sig == SIGUSR1) {
        // SIGUSR1 ends the thread only once quitting is set. A SIGUSR1 from outside before then is
        // taken and ignored, as is SIGHUP.
        if (quitting) return;
      } else if (sig == SIGTERM || sig == SIGINT || sig == SIGPWR) {
        bool shutdown = sig == SIGPWR;
        int rc = shutdown ? events.SignalShutdown() : events.SignalStop();
        ZEL_TRACE(trace::kLevelInfo, "[masterd] %s: %s event set (%d), stopping",
                  strsignal(sig), shutdown ? "shutdown" : "stop", rc);
        // Each stop signal also wakes the loop; a round that is already running finishes first.
        loop.RequestStop();
      }
    }
  });

  // The exit code shows whether the final state write succeeded.
  bool saved = opt.once ? loop.RunRound() : loop.Run();
  quitting = true;
  // Because quitting is set before this signal, the thread returns once sigwait wakes it.
  pthread_kill(signalThread.native_handle(), SIGUSR1);
  signalThread.join();
  ZEL_TRACE(trace::kLevelInfo, "[masterd] stopped");
  return saved ? kExitOk : kExitFailed;
}

}  // namespace
}  // namespace zel::masterd

int main(int argc, char** argv) { return zel::masterd::Main(argc, argv); }
