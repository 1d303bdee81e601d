// zel-logsvc: the server's log service. Writes every trace that the server's
// processes send as "LOG_WRITE" messages to $ZEL_ROOT/var/log/zel/trace.log.
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "common/trace_state.h"
#include "log_file.h"
#include "platform/root.h"
#include "platform/unique_fd.h"
#include "server.h"
#include "settings.h"

namespace {

using namespace zel::logsvc;

// Exit code 2 is for a bad argument or settings file; 1 is for any other start-up failure.
constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;

constexpr char kUsage[] =
    "usage: zel-logsvc [--daemon] [--help]\n"
    "\n"
    "The log service: accepts \"LOG_WRITE\" messages on the pipe Log_ServerNamePipe\n"
    "($ZEL_ROOT/run/zel/pipe/Log_ServerNamePipe) and writes one line per trace to\n"
    "$ZEL_ROOT/var/log/zel/trace.log, rotating it by size.\n"
    "\n"
    "  --daemon  detach from the terminal after start-up (the parent exits once\n"
    "            the service listens); the pid goes to $ZEL_ROOT/run/zel/logsvc.pid.\n"
    "            Without it the service stays in the foreground, as systemd expects.\n"
    "  --help    this text\n"
    "\n"
    "Settings in $ZEL_ROOT/etc/zel/logsvc.conf (\"name = value\" lines,\n"
    "'#' or ';' comments):\n"
    "  max_bytes = 10485760  rotate trace.log before a line takes it past this size\n"
    "                        (0: never; else at least 4096)\n"
    "  keep = 5              rotated files kept, trace.log.1 (newest) .. trace.log.<keep>\n"
    "                        (0..1000)\n"
    "\n"
    "Signals: SIGTERM or SIGINT stop (queued messages are written first, the\n"
    "socket is removed), SIGHUP reopens trace.log, SIGUSR1 prints a stats line.\n"
    "Problems and the stats go to stderr.\n";

std::string PidFilePath() { return zel::platform::RootedPath("/run/zel/logsvc.pid"); }

// Blocks the signals the loop reads and returns a signalfd for them.
zel::platform::UniqueFd BlockSignals() {
  sigset_t set;
  sigemptyset(&set);
  for (int sig : {SIGTERM, SIGINT, SIGHUP, SIGUSR1}) sigaddset(&set, sig);
  // Blocked, so these signals reach the process only through the signalfd that the loop reads.
  if (sigprocmask(SIG_BLOCK, &set, nullptr) != 0) return {};
  // Ignoring SIGPIPE makes a write to a closed peer return an error instead of ending the service.
  signal(SIGPIPE, SIG_IGN);
  // Non-blocking, so a read with nothing pending returns at once.
  return zel::platform::UniqueFd(signalfd(-1, &set, SFD_CLOEXEC | SFD_NONBLOCK));
}

bool WritePidFile(pid_t pid) {
  std::string path = PidFilePath();
  // The result is not checked; if the directory is missing, open fails and false is returned.
  zel::platform::MakeDirs(path.substr(0, path.rfind('/')), 0755);
  zel::platform::UniqueFd fd(
      open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0644));
  if (!fd.valid()) return false;
  std::string text = std::to_string(pid) + "\n";
  return write(fd.get(), text.data(), text.size()) == static_cast<ssize_t>(text.size());
}

// Detaches: the parent writes the child's pid file and leaves without
// running any destructor (the listening socket now belongs to the child).
// Returns in the child only; false when fork or setsid failed.
bool Daemonize() {
  // Flushes stdio so text buffered before the fork is not written twice, once by each process.
  fflush(nullptr);
  pid_t pid = fork();
  if (pid < 0) return false;
  if (pid > 0) {
    if (!WritePidFile(pid)) {
      fprintf(stderr, "zel-logsvc: cannot write %s: %s\n", PidFilePath().c_str(), strerror(errno));
      // The parent stops the child whose pid it cannot record, then exits 1.
      kill(pid, SIGTERM);
      _exit(kExitFailed);
    }
    _exit(kExitOk);
  }
  // A new session takes the child off the controlling terminal, and chdir keeps it from holding a
  // directory in use.
  if (setsid() < 0) return false;
  if (chdir("/") != 0) return false;
  // stdin and stdout go to /dev/null, while stderr is kept so reports still go where they did.
  // dup2 clears close-on-exec on the copies.
  int null = open("/dev/null", O_RDWR | O_CLOEXEC);
  if (null >= 0) {
    dup2(null, STDIN_FILENO);
    dup2(null, STDOUT_FILENO);
    // If open returned one of 0 to 2, that descriptor is now a standard one and stays open.
    if (null > STDERR_FILENO) close(null);
  }
  return true;
}

int Run(bool daemon) {
  // Any trace made by library code on this thread is dropped: it would be
  // sent to this very service.
  zel::trace::SendGuard noTraces;

  // Set up first, so a stop arriving during start-up waits in the signalfd.
  zel::platform::UniqueFd signals = BlockSignals();
  if (!signals.valid()) {
    fprintf(stderr, "zel-logsvc: cannot set up signals: %s\n", strerror(errno));
    return kExitFailed;
  }
  Settings settings;
  std::string error;
  if (!LoadSettings(SettingsPath(), &settings, &error)) {
    fprintf(stderr, "zel-logsvc: %s\n", error.c_str());
    return kExitUsage;
  }
  // Opened before listening, so a log file problem stops start-up before any client can connect.
  RotatingLogFile file(LogDir(), settings);
  if (!file.Open(&error)) {
    fprintf(stderr, "zel-logsvc: %s\n", error.c_str());
    return kExitFailed;
  }
  LogServer server(&file, stderr);
  // Listen returns 0 on success and otherwise an error code. The code reports 231 as another
  // service holding the name.
  if (uint32_t r = server.Listen(); r != 0) {
    if (r == 231)
      fprintf(stderr, "zel-logsvc: another log service is listening on %s\n",
              zel::platform::PipePath("Log_ServerNamePipe").c_str());
    else
      fprintf(stderr, "zel-logsvc: cannot listen on %s (error %u)\n",
              zel::platform::PipePath("Log_ServerNamePipe").c_str(), r);
    return kExitFailed;
  }
  fprintf(stderr, "zel-logsvc: listening on %s, writing %s (max_bytes %llu, keep %u)\n",
          server.socketPath().c_str(), file.path().c_str(),
          static_cast<unsigned long long>(settings.maxBytes), settings.keep);
  // Detaching after Listen means the parent exits only once the socket listens, and earlier
  // failures still reach the terminal.
  if (daemon && !Daemonize()) {
    fprintf(stderr, "zel-logsvc: cannot detach: %s\n", strerror(errno));
    return kExitFailed;
  }
  server.Run(signals.get());
  fprintf(stderr, "zel-logsvc: stopped; stats %s\n", FormatStats(server.stats()).c_str());
  // Only the daemon wrote a pid file, so only the daemon removes it.
  if (daemon) unlink(PidFilePath().c_str());
  return kExitOk;
}

}  // namespace

int main(int argc, char** argv) {
  bool daemon = false;
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      fputs(kUsage, stdout);
      return kExitOk;
    }
    if (arg == "--daemon") {
      daemon = true;
      continue;
    }
    fprintf(stderr, "zel-logsvc: unknown argument '%s'\n\n%s", argv[i], kUsage);
    return kExitUsage;
  }
  // Line buffering sends each report out as soon as its newline is written.
  setvbuf(stderr, nullptr, _IOLBF, 0);
  return Run(daemon);
}
